#!/usr/bin/python3
"""Draws the program's artwork into resources/ and writes the resource lists.

    tools/make_images.py

Needs Debian's python3-pil and fonts-ipafont-gothic (the labels are set in
IPA P Gothic, the font the screens use). Every picture is drawn at four times
its size and reduced, so edges and letters are smooth. The PNGs are committed:
the build does not need Python. Run it again after changing a picture here.

    resources/images/<NAME>.png      PNG resources  (":/png/<NAME>", images.qrc)
    resources/images/bmp/<NAME>.png  skin bitmaps   (":/bmp/<NAME>", skin.qrc)
"""
import math
import os
import subprocess

from PIL import Image, ImageDraw, ImageFilter, ImageFont

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources")
PNG_DIR = os.path.join(ROOT, "images")
BMP_DIR = os.path.join(ROOT, "images", "bmp")
S = 4  # supersampling factor

# One palette for everything (RGBA).
BACKGROUND = (0x28, 0x29, 0x2A, 255)  # the forms' background colour
HEADER = (0x1B, 0x1C, 0x1D, 255)
PANEL = (0x31, 0x33, 0x35, 255)
PANEL_EDGE = (0x46, 0x49, 0x4C, 255)
DIALOG = (0x24, 0x25, 0x27, 246)
DIALOG_EDGE = (0x5A, 0x5E, 0x63, 255)
ACCENT = (0xFF, 0xCC, 0x00, 255)  # the progress bar's orange yellow
ACCENT_LIGHT = (0xFF, 0xDB, 0x4D, 255)
ACCENT_DEEP = (0xF0, 0xB4, 0x00, 255)
INK = (0x22, 0x23, 0x24, 255)  # text on accent
GREY = (0x5A, 0x5E, 0x63, 255)
GREY_LIGHT = (0x6A, 0x6E, 0x73, 255)
GREY_DEEP = (0x48, 0x4B, 0x4F, 255)
GREY_EDGE = (0x80, 0x84, 0x89, 255)
MUTED = (0x3A, 0x3C, 0x3E, 255)
MUTED_TEXT = (0x75, 0x78, 0x7B, 255)
WHITE = (0xFF, 0xFF, 0xFF, 255)
GROOVE = (0x17, 0x18, 0x19, 255)
RED = (0xE0, 0x3C, 0x31, 255)

# Board colours by letter (G green, W white, B jet black, Y yellow).
BOARDS = {"G": (0x1F, 0x4E, 0x3A), "W": (0xF4, 0xF4, 0xF0), "B": (0x14, 0x16, 0x18), "Y": (0xF2, 0xD3, 0x3C)}

written = {"png": [], "bmp": []}


def font_file():
    try:
        path = subprocess.run(["fc-match", "-f", "%{file}", "IPAPGothic"], capture_output=True, text=True,
                              check=True).stdout.strip()
        if path.lower().endswith(("ipagp.ttf", "ipagp.otf")):
            return path
    except (OSError, subprocess.CalledProcessError):
        pass
    return "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf"


FONT = font_file()


def font(pixels):
    return ImageFont.truetype(FONT, pixels * S)


class Canvas:
    """A picture drawn at S times its size; coordinates are in final pixels."""

    def __init__(self, width, height, fill=(0, 0, 0, 0)):
        self.width, self.height = width, height
        self.image = Image.new("RGBA", (width * S, height * S), fill)
        self.draw = ImageDraw.Draw(self.image)

    @staticmethod
    def box(left, top, right, bottom):
        return [round(left * S), round(top * S), round(right * S) - 1, round(bottom * S) - 1]

    def rect(self, left, top, right, bottom, fill):
        self.draw.rectangle(self.box(left, top, right, bottom), fill=fill)

    def rounded(self, left, top, right, bottom, radius, fill, edge=None, edge_width=0):
        self.draw.rounded_rectangle(self.box(left, top, right, bottom), radius=round(radius * S), fill=fill,
                                    outline=edge, width=round(edge_width * S))

    def ellipse(self, left, top, right, bottom, fill=None, edge=None, edge_width=0):
        self.draw.ellipse(self.box(left, top, right, bottom), fill=fill, outline=edge, width=round(edge_width * S))

    def line(self, points, colour, width):
        pts = [(x * S, y * S) for x, y in points]
        self.draw.line(pts, fill=colour, width=round(width * S), joint="curve")
        r = width * S / 2  # round ends
        for x, y in (pts[0], pts[-1]):
            self.draw.ellipse([x - r, y - r, x + r, y + r], fill=colour)

    def arc(self, cx, cy, radius, start, end, colour, width):
        self.draw.arc(self.box(cx - radius, cy - radius, cx + radius, cy + radius), start, end, fill=colour,
                      width=round(width * S))

    def polygon(self, points, fill):
        self.draw.polygon([(x * S, y * S) for x, y in points], fill=fill)

    def text(self, cx, cy, text, pixels, colour, bold=False):
        self.draw.text((cx * S, cy * S), text, font=font(pixels), fill=colour, anchor="mm",
                       stroke_width=2 if bold else 0, stroke_fill=colour)

    def text_width(self, text, pixels, bold=False):
        left, _, right, _ = self.draw.textbbox((0, 0), text, font=font(pixels), anchor="lm",
                                               stroke_width=2 if bold else 0)
        return (right - left) / S

    def vertical_gradient(self, left, top, right, bottom, top_colour, bottom_colour, mask=None):
        """Fills the box with a gradient, only where mask (a Canvas-sized L image) allows."""
        h = max(1, round((bottom - top) * S))
        band = Image.new("RGBA", (round((right - left) * S), h))
        bd = ImageDraw.Draw(band)
        for y in range(h):
            t = y / max(1, h - 1)
            bd.line([(0, y), (band.width, y)], fill=tuple(round(a + (b - a) * t)
                                                          for a, b in zip(top_colour, bottom_colour)))
        layer = Image.new("RGBA", self.image.size, (0, 0, 0, 0))
        layer.paste(band, (round(left * S), round(top * S)))
        if mask is not None:
            alpha = Image.new("L", self.image.size, 0)
            alpha.paste(layer.getchannel("A"), (0, 0), mask)
            layer.putalpha(alpha)
        self.image.alpha_composite(layer)

    def shape_mask(self, draw_fn):
        mask = Image.new("L", self.image.size, 0)
        draw_fn(ImageDraw.Draw(mask))
        return mask

    def save(self, name, kind="png"):
        final = self.image.resize((self.width, self.height), Image.BOX)
        folder = PNG_DIR if kind == "png" else BMP_DIR
        os.makedirs(folder, exist_ok=True)
        final.save(os.path.join(folder, name + ".png"), optimize=True)
        written[kind].append(name)


# ---- shared pieces -------------------------------------------------------------

def pill(c, left, top, right, bottom, top_colour, bottom_colour, edge=None):
    """A button body with a soft vertical gradient; right and bottom keep a free pixel for the pressed shift."""
    radius = (bottom - top) / 2
    mask = c.shape_mask(lambda d: d.rounded_rectangle(c.box(left, top, right, bottom), radius=round(radius * S),
                                                      fill=255))
    c.vertical_gradient(left, top, right, bottom, top_colour, bottom_colour, mask)
    if edge:
        c.rounded(left, top, right, bottom, radius, None, edge, 1)


def chevron(c, cx, cy, size, colour, width, direction):
    dx = size / 2 * direction
    c.line([(cx - dx, cy - size), (cx + dx, cy), (cx - dx, cy + size)], colour, width)


def check(c, cx, cy, size, colour, width):
    c.line([(cx - size, cy), (cx - size / 3, cy + size * 0.65), (cx + size, cy - size * 0.7)], colour, width)


def cross(c, cx, cy, size, colour, width):
    c.line([(cx - size, cy - size), (cx + size, cy + size)], colour, width)
    c.line([(cx - size, cy + size), (cx + size, cy - size)], colour, width)


def gear(c, cx, cy, radius, colour, hole):
    teeth = 8
    points = []
    for i in range(teeth * 4):
        angle = i * 2 * math.pi / (teeth * 4)
        r = radius if (i % 4) in (0, 1) else radius * 0.74
        points.append((cx + r * math.cos(angle), cy + r * math.sin(angle)))
    c.polygon(points, colour)
    c.ellipse(cx - radius * 0.38, cy - radius * 0.38, cx + radius * 0.38, cy + radius * 0.38, fill=hole)


def label_button(name, width, height, text, body, text_colour, kind="png", icon=None, icon_side="left",
                 pixels=None, edge=None):
    """A pill button with its label (and an icon before or after it), centred as a group."""
    c = Canvas(width, height)
    w, h = width - 1, height - 1
    pill(c, 0, 0, w, h, body[0], body[1], edge)
    pixels = pixels or round(h * 0.42)
    tw = c.text_width(text, pixels, bold=True)
    icon_w = h * 0.42 if icon else 0
    gap = h * 0.18 if icon else 0
    group = tw + icon_w + gap
    x0 = (w - group) / 2
    if icon and icon_side == "left":
        icon(c, x0 + icon_w / 2, h / 2, icon_w / 2, text_colour)
        c.text(x0 + icon_w + gap + tw / 2, h / 2 + 0.5, text, pixels, text_colour, bold=True)
    elif icon:
        c.text(x0 + tw / 2, h / 2 + 0.5, text, pixels, text_colour, bold=True)
        icon(c, x0 + tw + gap + icon_w / 2, h / 2, icon_w / 2, text_colour)
    else:
        c.text(w / 2, h / 2 + 0.5, text, pixels, text_colour, bold=True)
    c.save(name, kind)


def icon_back(c, x, y, r, colour):
    chevron(c, x, y, r * 0.9, colour, r * 0.32, -1)


def icon_next(c, x, y, r, colour):
    chevron(c, x, y, r * 0.9, colour, r * 0.32, 1)


def icon_check(c, x, y, r, colour):
    check(c, x, y, r * 0.9, colour, r * 0.3)


def icon_help(c, x, y, r, colour):
    c.ellipse(x - r, y - r, x + r, y + r, edge=colour, edge_width=r * 0.2)
    c.text(x, y + r * 0.05, "?", round(r * 1.5), colour, bold=True)


def icon_gear(c, x, y, r, colour):
    gear(c, x, y, r, colour, (0, 0, 0, 0))


def icon_retry(c, x, y, r, colour):
    """A circular arrow going round clockwise, its head at the end of the arc."""
    radius, start, end = r * 0.75, -50, 250
    c.arc(x, y, radius, start, end, colour, r * 0.26)
    a = math.radians(end)
    ex, ey = x + radius * math.cos(a), y + radius * math.sin(a)
    tx, ty = -math.sin(a), math.cos(a)  # the direction of travel
    nx, ny = math.cos(a), math.sin(a)   # outwards
    head = r * 0.5
    c.polygon([(ex + tx * head, ey + ty * head), (ex + nx * head * 0.75, ey + ny * head * 0.75),
               (ex - nx * head * 0.75, ey - ny * head * 0.75)], colour)


def icon_folder(c, x, y, r, colour):
    c.rounded(x - r, y - r * 0.55, x + r, y + r * 0.8, r * 0.15, colour)
    c.rounded(x - r, y - r * 0.8, x - r * 0.1, y - r * 0.3, r * 0.15, colour)


def panel(name, width, height, accent=True, kind="png"):
    """The dialog picture: a dark card with a fine edge and an accent line at its top."""
    c = Canvas(width, height)
    c.rounded(0, 0, width, height, 16, DIALOG, DIALOG_EDGE, 1.5)
    if accent:
        c.rounded(24, 0, width - 24, 4, 2, ACCENT)
    c.save(name, kind)
    return c


def loading_panel():
    """The progress overlay's picture: the dialog card with the groove the bar runs in."""
    c = Canvas(512, 212)
    c.rounded(0, 0, 512, 212, 16, DIALOG, DIALOG_EDGE, 1.5)
    c.rounded(24, 0, 488, 4, 2, ACCENT)
    # The bar is drawn from x 56 to 456 and y 112 to 134 (the picture's centre is 256, 106).
    c.rounded(53, 109, 459, 137, 14, GROOVE, (0x3C, 0x3F, 0x42, 255), 1)
    c.save("LOADING")


def loading_frame(index):
    """A ring of nine dots; the dot at index is brightest, those behind it fade."""
    c = Canvas(64, 64)
    for i in range(9):
        angle = -math.pi / 2 + i * 2 * math.pi / 9
        cx, cy = 32 + 22 * math.cos(angle), 32 + 22 * math.sin(angle)
        age = (index - i) % 9
        alpha = max(50, 255 - age * 38)
        colour = ACCENT[:3] + (alpha,) if age == 0 else WHITE[:3] + (alpha,)
        c.ellipse(cx - 5.5, cy - 5.5, cx + 5.5, cy + 5.5, fill=colour)
    c.save("LOADING_%02d" % index)


def board(letter):
    """A plain board background, 1002 x 752, with a slightly darker rim."""
    r, g, b = BOARDS[letter]
    rim = tuple(max(0, int(v * 0.85)) for v in (r, g, b))
    image = Image.new("RGBA", (1002, 752), rim + (255,))
    ImageDraw.Draw(image).rectangle([10, 10, 991, 741], fill=(r, g, b, 255))
    image.save(os.path.join(PNG_DIR, "KOKUBAN_BACK_" + letter + ".png"), optimize=True)
    written["png"].append("KOKUBAN_BACK_" + letter)


def mark(c, left, top, size):
    """The program's mark: an accent tile holding a tablet with a small board on it."""
    c.rounded(left, top, left + size, top + size, size * 0.22, ACCENT)
    s = size
    c.rounded(left + s * 0.2, top + s * 0.16, left + s * 0.8, top + s * 0.84, s * 0.08, INK)
    c.rect(left + s * 0.28, top + s * 0.26, left + s * 0.72, top + s * 0.56, (0x2E, 0x6B, 0x4F, 255))
    c.rect(left + s * 0.33, top + s * 0.34, left + s * 0.6, top + s * 0.37, WHITE)
    c.rect(left + s * 0.33, top + s * 0.43, left + s * 0.52, top + s * 0.46, WHITE)
    c.ellipse(left + s * 0.45, top + s * 0.66, left + s * 0.55, top + s * 0.76, fill=ACCENT)


def wordmark(name, width, height, mark_size, pixels, kind):
    c = Canvas(width, height)
    text = "Tarvisolコネクト"
    tw = c.text_width(text, pixels, bold=True)
    gap = mark_size * 0.3
    x0 = (width - (mark_size + gap + tw)) / 2
    mark(c, x0, (height - mark_size) / 2, mark_size)
    c.text(x0 + mark_size + gap + tw / 2, height / 2 + 1, text, pixels, WHITE, bold=True)
    c.save(name, kind)


# ---- the window skin (bitmaps) ---------------------------------------------------

def base_image():
    """The nine-piece skin, at the forms' design size 1016 x 673. The pieces that
    are stretched (between x 63 and w-65, y 159 and h-129) vary only across
    their stretch, so any size looks the same."""
    w, h = 1016, 673
    c = Canvas(w, h, BACKGROUND)
    c.vertical_gradient(0, 0, w, 64, (0x15, 0x16, 0x17, 255), HEADER)
    c.rect(0, 64, w, 66, ACCENT[:3] + (230,))
    c.vertical_gradient(0, 66, w, 90, (0x1E, 0x1F, 0x20, 255), BACKGROUND)
    # The page panel with a soft shadow.
    shadow = Image.new("RGBA", c.image.size, (0, 0, 0, 0))
    ImageDraw.Draw(shadow).rounded_rectangle(c.box(30, 122, w - 28, h - 83), radius=14 * S, fill=(0, 0, 0, 120))
    c.image.alpha_composite(shadow.filter(ImageFilter.GaussianBlur(6 * S)))
    c.rounded(30, 120, w - 28, h - 86, 14, PANEL, PANEL_EDGE, 1)
    final = c.image.resize((w, h), Image.BOX).convert("RGB")
    os.makedirs(BMP_DIR, exist_ok=True)
    final.save(os.path.join(BMP_DIR, "BASE_IMAGE.png"), optimize=True)
    written["bmp"].append("BASE_IMAGE")


def separator(name):
    c = Canvas(6, 340)
    for y in range(340):
        t = 1 - abs(y - 170) / 170
        c.rect(2, y, 4, y + 1, ACCENT[:3] + (round(160 * t * t),))
    c.save(name, "bmp")


def screen_back():
    """A seamless tile: dark with fine diagonal lines every 16 pixels."""
    c = Canvas(64, 64, (0x13, 0x14, 0x15, 255))
    for k in range(-64, 128, 16):
        c.line([(k, 0), (k + 64, 64)], (0x1A, 0x1B, 0x1D, 255), 1)
    final = c.image.resize((64, 64), Image.BOX).convert("RGB")
    final.save(os.path.join(BMP_DIR, "SCREEN_BACK.png"), optimize=True)
    written["bmp"].append("SCREEN_BACK")


def progress_bar_pictures():
    # The track; the fill runs 4 pixels inside it (and above its last row): 632 x 32.
    c = Canvas(640, 41)
    c.rounded(0, 0, 640, 40, 20, GROOVE, (0x44, 0x47, 0x4A, 255), 1)
    c.save("SCREEN_PBAR_BACK", "bmp")
    # The fill: wide, so that stretched to a full bar its two halves, drawn
    # unscaled at both ends, cover the rounded ends.
    c = Canvas(600, 32)
    pill(c, 0, 0, 600, 32, ACCENT_LIGHT, ACCENT_DEEP)
    c.save("SCREEN_PBAR_FRONT", "bmp")


def option_switch():
    for name, body in (("OPTION_BACK_OFF", (GREY_DEEP, GREY)), ("OPTION_BACK_ON", (ACCENT_DEEP, ACCENT))):
        c = Canvas(80, 34)
        pill(c, 0, 0, 80, 34, body[0], body[1])
        c.save(name, "bmp")
    c = Canvas(34, 34)
    c.ellipse(1, 2, 33, 34, fill=(0, 0, 0, 70))
    c.ellipse(1, 1, 33, 33, fill=WHITE, edge=(0xC8, 0xC8, 0xC8, 255), edge_width=1)
    c.save("OPTION_BTN")


def support_card():
    # The support card and the PDF-viewer hint share the card; their lines
    # lie at different heights, so only the divider above both (58) is drawn.
    c = Canvas(600, 320)
    c.rounded(0, 0, 600, 320, 18, DIALOG, DIALOG_EDGE, 1.5)
    c.rounded(24, 0, 576, 5, 2.5, ACCENT)
    c.rect(60, 58, 540, 59, (0x4A, 0x4D, 0x50, 255))
    c.save("LIMITOVER_BACK")


def confirm_panel():
    """The board confirmation's picture. It is drawn centred over the dialog,
    as the board (at most 500 x 375) is, while the buttons stand 210 pixels
    below the centre: the card starts 30 pixels above the largest board and
    ends 30 pixels below the buttons, and the canvas stays transparent above
    it so that the card, centred, lands there."""
    width, height, top = 560, 568, 66
    c = Canvas(width, height)
    c.rounded(0, top, width, height, 16, DIALOG, DIALOG_EDGE, 1.5)
    c.rounded(24, top, width - 24, top + 4, 2, ACCENT)
    c.save("KOKUBAN_BACK")


# ---- the main window and the wizards (bitmaps) ----------------------------------

def bgr(value):
    """A colour written as $BBGGRR, as the screens give them."""
    return (value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF, 255)


LIST_LIGHT = (0xFA, 0xFA, 0xFA, 255)   # the tree list's background
GRID_TEXT = (0x66, 0x66, 0x66, 255)
CARD = (0x33, 0x35, 0x37, 255)
CARD_EDGE = (0x4E, 0x51, 0x55, 255)
CARD_DISABLED = (0x2C, 0x2D, 0x2E, 255)
BOARD_GREEN = (0x2E, 0x6B, 0x4F, 255)
PAPER = (0xF4, 0xF4, 0xF0, 255)
PDF_RED = (0xD9, 0x3A, 0x2F, 255)

# The classification levels and their colours (those of the CALS grid's title band).
LEVELS = {
    "BUNRUI": ("写真-大分類", bgr(0xD6D6D6)),
    "KUBUN": ("写真区分", bgr(0xC2D6AD)),
    "KOUSHU": ("工種", bgr(0xEBD6AD)),
    "SHUBETU": ("種別", bgr(0x99D6FF)),
    "SAIBETU": ("細別", bgr(0xEBEBAD)),
    "TITLE": ("写真タイトル", bgr(0xAFE7D2)),
    "SHUMOKU": ("工事種目", bgr(0xC2C2C2)),
    "SEKOU": ("施工状況", bgr(0xC2D6AD)),
    "SHOUSAI": ("詳細", bgr(0xEBD6AD)),
}


def dim(colour, factor):
    return tuple(round(v * factor) for v in colour[:3]) + (colour[3] if len(colour) > 3 else 255,)


def icon_board(c, cx, cy, w, board, frame, line):
    """A blackboard on a stand: frame, board face and three written lines."""
    h = w * 0.72
    c.rounded(cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2, w * 0.05, frame)
    inset = w * 0.06
    c.rect(cx - w / 2 + inset, cy - h / 2 + inset, cx + w / 2 - inset, cy + h / 2 - inset, board)
    for i, length in enumerate((0.62, 0.48, 0.55)):
        y = cy - h * 0.22 + i * h * 0.2
        c.line([(cx - w * 0.32, y), (cx - w * 0.32 + w * length, y)], line, w * 0.035)
    c.rect(cx - w * 0.3, cy + h / 2, cx - w * 0.26, cy + h / 2 + w * 0.14, frame)
    c.rect(cx + w * 0.26, cy + h / 2, cx + w * 0.3, cy + h / 2 + w * 0.14, frame)


def icon_book(c, left, top, w, h, cover, spine, band=None, pages=PAPER):
    """A closed album seen from the front: cover, spine and (optionally) a coloured label band."""
    c.rounded(left, top, left + w, top + h, w * 0.08, cover)
    c.rect(left + w * 0.1, top, left + w * 0.2, top + h, spine)
    c.rect(left + w * 0.92, top + h * 0.04, left + w, top + h * 0.96, pages)
    if band:
        c.rounded(left + w * 0.3, top + h * 0.16, left + w * 0.82, top + h * 0.34, w * 0.04, band)


def icon_document(c, left, top, w, h, paper, fold, label=None, label_colour=None, text_colour=WHITE):
    """A sheet with a folded corner; a PDF sheet carries its red label."""
    f = w * 0.28
    c.polygon([(left, top), (left + w - f, top), (left + w, top + f), (left + w, top + h), (left, top + h)], paper)
    c.polygon([(left + w - f, top), (left + w - f, top + f), (left + w, top + f)], fold)
    if label:
        c.rounded(left - w * 0.12, top + h * 0.5, left + w * 0.82, top + h * 0.8, w * 0.06, label_colour)
        c.text(left + w * 0.35, top + h * 0.65, label, round(h * 0.2), text_colour, bold=True)
    else:
        for i in range(3):
            y = top + h * (0.42 + i * 0.16)
            c.line([(left + w * 0.2, y), (left + w * 0.8, y)], fold, h * 0.04)


def icon_tablet(c, cx, cy, w, body, screen):
    h = w * 1.35
    c.rounded(cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2, w * 0.1, body)
    c.rect(cx - w * 0.4, cy - h * 0.42, cx + w * 0.4, cy + h * 0.36, screen)
    c.ellipse(cx - w * 0.05, cy + h * 0.4, cx + w * 0.05, cy + h * 0.46, fill=screen)


def icon_pc(c, cx, cy, w, body, screen):
    h = w * 0.62
    c.rounded(cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2, w * 0.05, body)
    c.rect(cx - w * 0.44, cy - h * 0.42, cx + w * 0.44, cy + h * 0.36, screen)
    c.rect(cx - w * 0.06, cy + h / 2, cx + w * 0.06, cy + h / 2 + w * 0.1, body)
    c.rounded(cx - w * 0.24, cy + h / 2 + w * 0.09, cx + w * 0.24, cy + h / 2 + w * 0.14, w * 0.02, body)


def icon_drive(c, cx, cy, w, body, light):
    """A network drive: a flat box with a row of lights."""
    h = w * 0.42
    c.rounded(cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2, h * 0.2, body)
    c.ellipse(cx + w * 0.28, cy - h * 0.12, cx + w * 0.38, cy + h * 0.12, fill=light)
    for i in range(3):
        x = cx - w * 0.36 + i * w * 0.1
        c.rect(x, cy - h * 0.22, x + w * 0.04, cy + h * 0.22, light)


def arrow(c, x0, y0, x1, y1, colour, width):
    """A straight arrow from (x0, y0) to (x1, y1) with a filled head."""
    length = math.hypot(x1 - x0, y1 - y0)
    ux, uy = (x1 - x0) / length, (y1 - y0) / length
    head = width * 2.6
    bx, by = x1 - ux * head, y1 - uy * head
    c.line([(x0, y0), (bx, by)], colour, width)
    c.polygon([(x1, y1), (bx - uy * head * 0.75, by + ux * head * 0.75), (bx + uy * head * 0.75, by - ux * head * 0.75)],
              colour)


def card(c, w, h, state):
    """The body of the big picture buttons: N normal, S chosen (accent frame), D disabled."""
    if state == "S":
        c.rounded(0, 0, w, h, 18, (0x3A, 0x37, 0x2A, 255), ACCENT, 3)
    elif state == "D":
        c.rounded(0, 0, w, h, 18, CARD_DISABLED, (0x3A, 0x3C, 0x3E, 255), 1.5)
    else:
        c.rounded(0, 0, w, h, 18, CARD, CARD_EDGE, 1.5)


def disc(c, cx, cy, r, state):
    """The round plate behind a card's illustration."""
    fill = {"S": ACCENT, "D": (0x37, 0x38, 0x3A, 255)}.get(state, (0x45, 0x48, 0x4C, 255))
    c.ellipse(cx - r, cy - r, cx + r, cy + r, fill=fill)


def menu_tiles():
    """The main window's four tiles, 216 x 333: the illustration sits above the
    title (drawn by the window 220 pixels down) and the description (270 down)."""
    w, h = 216, 333
    for state in "NSD":
        ink = {"S": INK, "D": (0x5C, 0x5F, 0x62, 255)}.get(state, WHITE)
        soft = {"S": (0x4A, 0x40, 0x10, 255), "D": (0x44, 0x46, 0x49, 255)}.get(state, (0x9A, 0x9E, 0xA3, 255))
        green = {"S": (0x24, 0x5A, 0x40, 255), "D": (0x3E, 0x41, 0x44, 255)}.get(state, BOARD_GREEN)
        red = {"D": (0x5C, 0x4A, 0x48, 255)}.get(state, PDF_RED)
        paper = {"D": (0x6A, 0x6C, 0x6F, 255)}.get(state, PAPER)
        fold = {"D": (0x55, 0x57, 0x5A, 255)}.get(state, (0xC8, 0xC8, 0xC2, 255))

        c = Canvas(w, h)
        card(c, w, h, state)
        disc(c, 108, 108, 78, state)
        icon_board(c, 108, 100, 104, green, ink if state != "S" else INK, paper)
        c.save("KOKUBAN_" + state, "bmp")

        c = Canvas(w, h)
        card(c, w, h, state)
        disc(c, 108, 108, 78, state)
        for i, band in enumerate((bgr(0xEBD6AD), bgr(0x99D6FF), bgr(0xC2D6AD))):
            icon_book(c, 58 + i * 34, 62, 34, 92, soft if state != "S" else INK, dim(soft, 0.7) if state != "S"
                      else (0x11, 0x11, 0x12, 255), band if state != "D" else fold, paper)
        c.save("DAICHOU_" + state, "bmp")

        c = Canvas(w, h)
        card(c, w, h, state)
        disc(c, 108, 108, 78, state)
        icon_document(c, 82, 52, 64, 86, paper, fold)
        icon_document(c, 72, 68, 64, 86, paper, fold, "PDF", red)
        c.save("PDF_" + state, "bmp")

        c = Canvas(w, h)
        card(c, w, h, state)
        disc(c, 108, 108, 78, state)
        icon_tablet(c, 70, 100, 44, ink if state != "S" else INK, soft)
        icon_drive(c, 150, 126, 62, ink if state != "S" else INK, soft)
        arrow(c, 98, 84, 138, 84, ink if state != "S" else INK, 4)
        arrow(c, 138, 100, 98, 100, ink if state != "S" else INK, 4)
        c.save("BACKUP_" + state, "bmp")


DARK_BUTTON = ((0x36, 0x38, 0x3A, 255), (0x2C, 0x2E, 0x30, 255))
DARK_PRESSED = ((0x26, 0x27, 0x29, 255), (0x2E, 0x30, 0x32, 255))
GREY_BUTTON = (GREY_LIGHT, GREY_DEEP)
GREY_PRESSED = (GREY_DEEP, (0x3A, 0x3D, 0x40, 255))
ACCENT_BUTTON = (ACCENT_LIGHT, ACCENT_DEEP)
ACCENT_PRESSED = (ACCENT_DEEP, (0xD8, 0xA2, 0x00, 255))


def icon_picture(c, x, y, r, colour):
    """A framed photo with a mountain and a sun."""
    c.rounded(x - r, y - r * 0.78, x + r, y + r * 0.78, r * 0.14, None, colour, r * 0.18)
    c.polygon([(x - r * 0.72, y + r * 0.55), (x - r * 0.2, y - r * 0.2), (x + r * 0.15, y + r * 0.25),
               (x + r * 0.38, y + r * 0.02), (x + r * 0.72, y + r * 0.55)], colour)
    c.ellipse(x + r * 0.3, y - r * 0.5, x + r * 0.58, y - r * 0.22, fill=colour)


def icon_download(c, x, y, r, colour):
    c.line([(x, y - r), (x, y + r * 0.25)], colour, r * 0.26)
    c.line([(x - r * 0.5, y - r * 0.2), (x, y + r * 0.3), (x + r * 0.5, y - r * 0.2)], colour, r * 0.26)
    c.line([(x - r * 0.9, y + r * 0.85), (x + r * 0.9, y + r * 0.85)], colour, r * 0.22)


def icon_align(c, x, y, r, colour):
    for i, length in enumerate((1.0, 0.6, 1.0, 0.6)):
        yy = y - r * 0.72 + i * r * 0.48
        c.line([(x - r * 0.9, yy), (x - r * 0.9 + r * 1.8 * length, yy)], colour, r * 0.2)


def icon_pdf(c, x, y, r, colour):
    icon_document(c, x - r * 0.7, y - r, r * 1.4, r * 2, colour, dim(colour, 0.6))


def icon_cross(c, x, y, r, colour):
    cross(c, x, y, r * 0.6, colour, r * 0.3)


def icon_update(c, x, y, r, colour):
    icon_retry(c, x, y, r, colour)


def icon_file(c, x, y, r, colour):
    icon_document(c, x - r * 0.7, y - r, r * 1.4, r * 2, colour, (0, 0, 0, 0))


def icon_box(c, x, y, r, colour):
    c.rounded(x - r, y - r * 0.35, x + r, y + r * 0.9, r * 0.12, colour)
    c.polygon([(x - r * 1.1, y - r * 0.35), (x - r * 0.8, y - r * 0.85), (x + r * 0.8, y - r * 0.85),
               (x + r * 1.1, y - r * 0.35)], colour)


def header_buttons():
    """The buttons of the wizards' title row (centred on Help, 36 high) and beside Next (52 high)."""
    label_button("BTN_ADD_MAMEZU_ANY_N", 180, 36, "豆図を追加", DARK_BUTTON, WHITE, kind="bmp", icon=icon_picture,
                 pixels=15, edge=GREY_EDGE)
    label_button("BTN_ADD_MAMEZU_ANY_D", 180, 36, "豆図を追加", DARK_PRESSED, WHITE, kind="bmp", icon=icon_picture,
                 pixels=15, edge=GREY_EDGE)
    label_button("BTN_DL_KOKUBAN_N", 180, 36, "黒板を追加", DARK_BUTTON, WHITE, kind="bmp", icon=icon_download,
                 pixels=15, edge=GREY_EDGE)
    label_button("BTN_DL_KOKUBAN_D", 180, 36, "黒板を追加", DARK_PRESSED, WHITE, kind="bmp", icon=icon_download,
                 pixels=15, edge=GREY_EDGE)
    label_button("BTN_TEXT_ALIGN", 160, 36, "備考欄の編集", DARK_BUTTON, WHITE, kind="bmp", icon=icon_align,
                 pixels=15, edge=GREY_EDGE)
    label_button("BTN_PREVIEW_N", 168, 52, "PDF出力", GREY_BUTTON, WHITE, kind="bmp", icon=icon_pdf, pixels=21)
    label_button("BTN_PREVIEW_D", 168, 52, "PDF出力", GREY_PRESSED, WHITE, kind="bmp", icon=icon_pdf, pixels=21)
    label_button("NOKOUJI_CANCEL_N", 168, 52, "キャンセル", GREY_BUTTON, WHITE, kind="bmp", icon=icon_cross,
                 pixels=21)
    label_button("BTN_UPDATE_N", 220, 50, "アップデート", ACCENT_BUTTON, INK, kind="bmp", icon=icon_update, pixels=20)
    label_button("BTN_UPDATE_S", 220, 50, "アップデート", ACCENT_PRESSED, INK, kind="bmp", icon=icon_update,
                 pixels=20)
    label_button("BTN_CSV_OPEN", 120, 40, "参照", GREY_BUTTON, WHITE, kind="bmp", icon=icon_folder, pixels=17)
    label_button("BTN_SELECT_PDF_N", 240, 44, "ファイルを選択", GREY_BUTTON, WHITE, kind="bmp", icon=icon_file)
    label_button("BTN_SELECT_PDF_D", 240, 44, "ファイルを選択", GREY_PRESSED, WHITE, kind="bmp", icon=icon_file)
    label_button("BTN_ADD_ANY_PDF_N", 240, 44, "フォルダを選択", GREY_BUTTON, WHITE, kind="bmp", icon=icon_folder)
    label_button("BTN_ADD_ANY_PDF_D", 240, 44, "フォルダを選択", GREY_PRESSED, WHITE, kind="bmp", icon=icon_folder)
    label_button("BTN_SELECT_PDF_FOLDER_N", 200, 44, "参照", GREY_BUTTON, WHITE, kind="bmp", icon=icon_folder)
    label_button("BTN_SELECT_PDF_FOLDER_D", 200, 44, "参照", GREY_PRESSED, WHITE, kind="bmp", icon=icon_folder)
    label_button("BTN_USEBOX", 180, 32, "BOXに分ける", ACCENT_BUTTON, INK, kind="bmp", icon=icon_box, pixels=14)
    label_button("BTN_NOTUSEBOX", 180, 32, "BOXをやめる", GREY_BUTTON, WHITE, kind="bmp", icon=icon_cross, pixels=14)


def colour_buttons():
    """The board colour swatches, 36 x 36 (drawn 1 pixel lower right while pressed)."""
    for name, letter in (("GREEN", "G"), ("WHITE", "W"), ("BLACK", "B"), ("YELLOW", "Y")):
        face = BOARDS[letter] + (255,)
        mark_colour = INK if letter in "WY" else WHITE
        c = Canvas(36, 36)
        c.rounded(2, 2, 34, 34, 8, face, GREY_EDGE, 1.5)
        c.save("BTN_%s_N" % name, "bmp")
        c = Canvas(36, 36)
        c.rounded(0, 0, 36, 36, 10, ACCENT)
        c.rounded(3, 3, 33, 33, 7, face)
        check(c, 18, 18, 7, mark_colour, 3)
        c.save("BTN_%s_S" % name, "bmp")


def grid_pictures():
    """The pictures of the two blackboard grids (white cells, grey text)."""
    for name, body in (("BTN_MAMEZU_N", (GREY_LIGHT, GREY_DEEP)), ("BTN_MAMEZU_D", (GREY_DEEP, GREY_DEEP))):
        label_button(name, 96, 25, "豆図を選択", body, WHITE, kind="bmp", pixels=12)
    c = Canvas(36, 36)
    c.ellipse(2, 2, 34, 34, fill=(0xEE, 0xEE, 0xEE, 255), edge=(0xC4, 0xC4, 0xC4, 255), edge_width=1)
    # A dust bin: lid, handle and a body with ribs.
    c.rounded(11, 11, 25, 13, 1, GRID_TEXT)
    c.rounded(15.5, 9, 20.5, 11, 1, GRID_TEXT)
    c.polygon([(12, 14), (24, 14), (23, 27), (13, 27)], GRID_TEXT)
    for x in (15.6, 18, 20.4):
        c.line([(x, 16.5), (x, 24.5)], (0xEE, 0xEE, 0xEE, 255), 1)
    c.save("BTN_DELETE", "bmp")
    c = Canvas(42, 42)
    c.rounded(1, 1, 41, 41, 6, (0xEE, 0xEE, 0xEE, 255), (0xC4, 0xC4, 0xC4, 255), 1)
    icon_picture(c, 21, 21, 13, GRID_TEXT)
    c.save("BTN_MAMEZU2", "bmp")
    for name, text in (("GRID_ICON_CALS", "CALS"), ("GRID_ICON_EIZEN", "営繕")):
        c = Canvas(54, 32)
        c.rounded(1, 2, 53, 30, 6, (0x44, 0x47, 0x4A, 255))
        c.text(27, 16.5, text, 14, WHITE, bold=True)
        c.save(name, "bmp")
    # The separators between the boxes of a title row: the left box's colour
    # ends in a point inside the right box's colour.
    for name, left, right in (("GRID_SP_GREEN_BLUE", "KUBUN", "KOUSHU"), ("GRID_SP_BLUE_ORANGE", "KOUSHU", "SHUBETU"),
                              ("GRID_SP_ORANGE_GREEN", "SHUBETU", "SAIBETU"), ("GRID_SP_BLUE_GREEN", "SAIBETU", "TITLE"),
                              ("GRID_SP_BLACK_GREEN", "SHUMOKU", "SEKOU")):
        c = Canvas(11, 32, LEVELS[right][1])
        c.polygon([(0, 0), (1, 0), (10.5, 16), (1, 32), (0, 32)], LEVELS[left][1])
        c.line([(1, -1), (10.5, 16), (1, 33)], WHITE, 1.2)
        c.save(name, "bmp")
    c = Canvas(37, 28)
    c.rounded(0, 0, 37, 28, 4, (0x5A, 0x3E, 0x1E, 255))
    c.rounded(2, 2, 35, 26, 2.5, BOARD_GREEN)
    c.rect(6, 5, 31, 6.5, (0xD8, 0xE6, 0xDC, 255))
    c.save("GRID_KOKUBAN_ICON", "bmp")
    for name, sign, body in (("PLUS", True, GREY_LIGHT), ("MINUS", False, GREY_DEEP)):
        for state, fill in (("N", body), ("D", dim(body, 0.7))):
            c = Canvas(20, 18)
            c.rounded(1, 0, 19, 18, 4, fill)
            c.line([(5.5, 9), (14.5, 9)], WHITE, 2)
            if sign:
                c.line([(10, 4.5), (10, 13.5)], WHITE, 2)
            c.save("GRID_%s_%s" % ("PLUS" if sign else "MINUS", state), "bmp")
    c = Canvas(200, 28)
    c.rounded(0, 0, 200, 34, 8, (0xE4, 0xE4, 0xE4, 255))
    c.rect(0, 26, 200, 28, (0xE4, 0xE4, 0xE4, 255))
    c.rounded(0, 0, 5, 28, 2, ACCENT)
    c.save("KOKUBAN_TAG", "bmp")


def list_pictures():
    """Check marks and row icons of the lists (chosen rows are accent yellow, others dark)."""
    c = Canvas(28, 28)
    c.ellipse(1, 1, 27, 27, fill=INK)
    check(c, 14, 14.5, 6.5, ACCENT, 2.6)
    c.save("CHECK_S_IMAGE", "bmp")
    c = Canvas(28, 28)
    c.ellipse(2, 2, 26, 26, edge=GREY_EDGE, edge_width=2)
    c.save("CHECK_N_IMAGE", "bmp")
    c = Canvas(960, 8)
    for x in range(960):
        t = 1 - abs(x - 480) / 480
        c.rect(x, 3, x + 1, 5, ACCENT[:3] + (round(170 * t * t),))
    c.save("SEPALATE2", "bmp")
    c = Canvas(28, 28)
    c.rounded(2, 2, 26, 26, 5, INK)
    check(c, 14, 14.5, 6.5, ACCENT, 2.6)
    c.save("PDF_CHECK_ON", "bmp")
    c = Canvas(28, 28)
    c.rounded(3, 3, 25, 25, 4, None, GREY_EDGE, 2)
    c.save("PDF_CHECK_OFF", "bmp")
    c = Canvas(28, 28)
    icon_book(c, 5, 2, 18, 24, INK, (0x11, 0x11, 0x12, 255), ACCENT, (0xD0, 0xA6, 0x00, 255))
    c.ellipse(15, 15, 27, 27, fill=INK, edge=ACCENT, edge_width=1.5)
    c.line([(21, 18), (21, 24)], ACCENT, 1.8)
    c.line([(18, 21), (24, 21)], ACCENT, 1.8)
    c.save("REGIST_ALBUM_ON", "bmp")
    c = Canvas(28, 28)
    icon_book(c, 5, 2, 18, 24, GREY_EDGE, GREY, None, (0xB0, 0xB3, 0xB6, 255))
    c.save("REGIST_ALBUM_OFF", "bmp")
    c = Canvas(26, 30)
    icon_book(c, 2, 1, 22, 28, ACCENT, ACCENT_DEEP, None, PAPER)
    c.save("BOOK_ICON", "bmp")
    # Folders of the drawing lists.
    c = Canvas(28, 24)
    folder_shape(c, 1, 2, 27, 22, ACCENT_DEEP, ACCENT, open_=False)
    c.save("PDF_FOLDER", "bmp")
    for state, back, front in (("N", ACCENT_DEEP, ACCENT), ("S", (0x11, 0x11, 0x12, 255), INK)):
        c = Canvas(36, 30)
        folder_shape(c, 1, 3, 35, 27, back, front, open_=False)
        c.save("PDF_FOLDER_CLOSE_" + state, "bmp")
        c = Canvas(36, 30)
        folder_shape(c, 1, 3, 35, 27, back, front, open_=True)
        c.save("PDF_FOLDER_OPEN_" + state, "bmp")


def folder_shape(c, left, top, right, bottom, back, front, open_):
    w, h = right - left, bottom - top
    c.rounded(left, top, left + w * 0.45, top + h * 0.3, h * 0.08, back)
    c.rounded(left, top + h * 0.14, right, bottom, h * 0.08, back)
    if open_:
        c.rect(left + w * 0.1, top + h * 0.26, right - w * 0.08, bottom - h * 0.2, PAPER)
        c.polygon([(left + w * 0.14, top + h * 0.42), (right, top + h * 0.42), (right - w * 0.1, bottom),
                   (left, bottom)], front)
    else:
        c.rounded(left, top + h * 0.3, right, bottom, h * 0.08, front)


def text_align_pictures():
    """The boxes of the remarks layout dialog, 32 x 32: _ON is the value in use."""
    def box(name, state, draw):
        c = Canvas(32, 32)
        on = state == "ON"
        c.rounded(0, 0, 32, 32, 6, ACCENT if on else GREY_DEEP, None if on else GREY, 1)
        draw(c, INK if on else WHITE)
        c.save("%s_%s" % (name, state), "bmp")

    for name, pixels in (("FONT_SMALL", 11), ("FONT_MIDDLE", 15), ("FONT_LARGE", 19), ("FONT_BIG", 24)):
        for state in ("ON", "OFF"):
            box(name, state, lambda c, ink, p=pixels: c.text(16, 16.5, "あ", p, ink, bold=p > 11))
    for name, align in (("HORZ_LEFT", 0), ("HORZ_CENTER", 1), ("HORZ_RIGHT", 2)):
        def lines(c, ink, a=align):
            for i, length in enumerate((18, 11, 18, 11)):
                y = 9 + i * 4.7
                x0 = (7, 16 - length / 2, 25 - length)[a]
                c.line([(x0, y), (x0 + length, y)], ink, 2)
        for state in ("ON", "OFF"):
            box(name, state, lines)
    for name, place in (("VERT_TOP", 0), ("VERT_CENTER", 1), ("VERT_BOTTOM", 2)):
        def block(c, ink, p=place):
            c.rounded(6, 6, 26, 26, 2, None, ink, 1.2)
            y0 = (10, 13.5, 17)[p]
            for i, length in enumerate((12, 8)):
                c.line([(10, y0 + i * 4.5), (10 + length, y0 + i * 4.5)], ink, 2)
        for state in ("ON", "OFF"):
            box(name, state, block)


def kijun_cards():
    """The two kinds of kouji on the first blackboard page, 360 x 260."""
    w, h = 360, 260
    for name, title, sub in (("KIJUN_NORMAL2", "一般工事", ""), ("KIJUN_CALS", "電子納品", "CALS")):
        for state in "NS":
            c = Canvas(w, h)
            card(c, w, h, state)
            ink = INK if state == "S" else WHITE
            disc(c, w / 2, 96, 64, state)
            if name == "KIJUN_CALS":
                icon_board(c, w / 2 - 6, 92, 80, BOARD_GREEN, INK if state == "S" else WHITE, PAPER)
                c.rounded(w / 2 + 14, 104, w / 2 + 58, 126, 5, PDF_RED)
                c.text(w / 2 + 36, 115.5, sub, 13, WHITE, bold=True)
            else:
                icon_board(c, w / 2, 92, 80, BOARD_GREEN, INK if state == "S" else WHITE, PAPER)
            c.text(w / 2, 202, title, 28, ACCENT if state == "S" else ink, bold=True)
            if state == "S":
                c.ellipse(w - 46, 14, w - 14, 46, fill=ACCENT)
                check(c, w - 30, 30, 8, INK, 3)
            c.save("%s_%s" % (name, state), "bmp")


def tree_pictures():
    """The classification tree (light list, row height 42)."""
    for name, points in (("CALS_COLLAPSED", [(7, 4), (15, 10), (7, 16)]), ("CALS_EXPANDED", [(4, 7), (16, 7), (10, 15)])):
        c = Canvas(20, 20)
        c.polygon(points, GRID_TEXT)
        c.save(name, "bmp")
    c = Canvas(24, 24)
    c.rounded(1, 1, 23, 23, 4, ACCENT_DEEP)
    check(c, 12, 12.5, 5.5, INK, 2.4)
    c.save("CALS_CHECK_ON", "bmp")
    c = Canvas(24, 24)
    c.rounded(1, 1, 23, 23, 4, WHITE, (0xA0, 0xA4, 0xA8, 255), 1.5)
    c.save("CALS_CHECK_OFF", "bmp")
    c = Canvas(24, 24)
    c.rounded(1, 1, 23, 23, 4, (0xB4, 0xB7, 0xBA, 255))
    check(c, 12, 12.5, 5.5, WHITE, 2.4)
    c.save("CALS_CHECK_GRAY", "bmp")
    for key, prefix in (("BUNRUI", "CALS"), ("KUBUN", "CALS"), ("KOUSHU", "CALS"), ("SHUBETU", "CALS"),
                        ("SAIBETU", "CALS"), ("TITLE", "CALS"), ("SHUMOKU", "EIZEN"), ("SEKOU", "EIZEN"),
                        ("SHOUSAI", "EIZEN")):
        text, colour = LEVELS[key]
        c = Canvas(100, 26)
        c.rounded(0, 1, 100, 25, 12, colour, dim(colour, 0.8), 1)
        c.text(50, 13.5, text, 13, (0x20, 0x20, 0x20, 255), bold=True)
        c.save("%s_%s" % (prefix, key), "bmp")


def sort_box_pictures():
    """The icons of the two sorting panels (150 x 100; chosen panels are accent yellow)."""
    for state in "NS":
        ink = INK if state == "S" else WHITE
        spine = (0x11, 0x11, 0x12, 255) if state == "S" else GREY_EDGE
        bands = (bgr(0xEBD6AD), bgr(0x99D6FF), bgr(0xC2D6AD), bgr(0xEBEBAD))
        c = Canvas(150, 100)
        for i, band in enumerate(bands):
            icon_book(c, 22 + i * 27, 14, 24, 72, ink, spine, band, PAPER if state == "N" else (0xE8, 0xD8, 0x9A, 255))
        c.save("NOT_USE_BOX_" + state, "bmp")
        c = Canvas(150, 100)
        for i, band in enumerate(bands[:3]):
            icon_book(c, 40 + i * 24, 8, 22, 56, ink, spine, band, PAPER if state == "N" else (0xE8, 0xD8, 0x9A, 255))
        c.rounded(24, 46, 126, 94, 6, ink)
        c.rect(24, 46, 126, 54, spine)
        c.rounded(58, 62, 92, 72, 4, ACCENT if state == "N" else ACCENT_DEEP)
        c.save("USE_BOX_" + state, "bmp")


def album_cards():
    """The sorting-type pictures of a CALS kouji: the level photos are sorted by
    into albums. The page writes the caption 220 (or 230) pixels down, so the
    picture keeps its lower part plain."""
    types = [("CALS_ALBUM_KOUSHU", 216, "KOUSHU", True), ("CALS_ALBUM_SHUBETU", 216, "SHUBETU", True),
             ("CALS_ALBUM_KUBUN", 216, "KUBUN", False), ("CALS_ALBUM_SAIBETU", 216, "SAIBETU", True),
             ("EIZEN_ALBUM_SEKOU", 286, "SEKOU", True), ("EIZEN_ALBUM_SHOUSAI", 286, "SHOUSAI", True),
             ("EIZEN_ALBUM_SHUMOKU", 286, "SHUMOKU", False)]
    for name, w, level, boxed in types:
        text, colour = LEVELS[level]
        for state in "NS":
            c = Canvas(w, 333)
            card(c, w, 333, state)
            ink = INK if state == "S" else WHITE
            cx = w / 2
            c.rounded(cx - 60, 22, cx + 60, 50, 14, colour)
            c.text(cx, 36.5, text, 15, (0x20, 0x20, 0x20, 255), bold=True)
            disc(c, cx, 132, 66, state)
            if boxed:
                for i in range(3):
                    icon_book(c, cx - 38 + i * 26, 86, 24, 60, ink if state == "N" else INK,
                              GREY_EDGE if state == "N" else (0x11, 0x11, 0x12, 255), colour)
                c.rounded(cx - 48, 128, cx + 48, 172, 6, GREY if state == "N" else INK)
                c.rect(cx - 48, 128, cx + 48, 135, GREY_DEEP if state == "N" else (0x11, 0x11, 0x12, 255))
                c.text(cx, 155, "BOX", 15, WHITE if state == "N" else ACCENT, bold=True)
            else:
                for i in range(3):
                    icon_book(c, cx - 42 + i * 29, 96, 26, 72, ink if state == "N" else INK,
                              GREY_EDGE if state == "N" else (0x11, 0x11, 0x12, 255), colour)
            c.save("%s_%s" % (name, state), "bmp")
    for name in ("CALS_CHANGE_ALBUM", "EIZEN_CHANGE_ALBUM"):
        for state in "NS":
            w = 286
            c = Canvas(w, 333)
            card(c, w, 333, state)
            ink = INK if state == "S" else WHITE
            disc(c, w / 2, 118, 78, state)
            icon_retry(c, w / 2, 118, 52, ink)
            c.save("%s_%s" % (name, state), "bmp")


def pdf_action_cards():
    """Putting drawings on the tablet or taking them off, 240 x 300 (caption 260 down)."""
    w, h = 240, 300
    for name, to_tablet in (("PDF_EXPORT", True), ("PDF_IMPORT", False)):
        for state in "NS":
            c = Canvas(w, h)
            card(c, w, h, state)
            ink = INK if state == "S" else WHITE
            screen = (0x4A, 0x40, 0x10, 255) if state == "S" else (0x5A, 0x5E, 0x63, 255)
            disc(c, w / 2, 124, 96, state)
            icon_pc(c, 74, 150, 80, ink, screen)
            icon_tablet(c, 178, 142, 50, ink, screen)
            icon_document(c, 104, 46, 36, 48, PAPER, (0xC8, 0xC8, 0xC2, 255), "PDF", PDF_RED)
            if to_tablet:
                arrow(c, 100, 112, 150, 112, ink, 5)
            else:
                arrow(c, 150, 112, 100, 112, ink, 5)
            c.save("%s_%s" % (name, state), "bmp")


# Second names of a picture: the forms name some pictures in mixed case.
ALIASES = {"REGIST_ALBUM_Off": "REGIST_ALBUM_OFF"}


def write_qrc(file_name, prefix, folder, names, comment):
    lines = ['<!DOCTYPE RCC>', '<RCC version="1.0">', "<!-- %s -->" % comment, '<qresource prefix="%s">' % prefix]
    entries = [(name, name) for name in names] + [(alias, name) for alias, name in ALIASES.items() if name in names]
    for alias, name in sorted(entries):
        lines.append('    <file alias="%s">%s/%s.png</file>' % (alias, folder, name))
    lines += ["</qresource>", "</RCC>", ""]
    with open(os.path.join(ROOT, file_name), "w") as f:
        f.write("\n".join(lines))


def main():
    os.makedirs(PNG_DIR, exist_ok=True)
    os.makedirs(BMP_DIR, exist_ok=True)

    # Dialog pictures and buttons (PNG resources).
    loading_panel()
    panel("DIALOG_BACK", 512, 212)
    confirm_panel()
    panel("SELECT_FOLDER_BACK", 600, 400)
    support_card()
    accent = (ACCENT_LIGHT, ACCENT_DEEP)
    grey = (GREY_LIGHT, GREY_DEEP)
    label_button("BTN_YES", 144, 44, "OK", accent, INK)
    label_button("BTN_NO", 144, 44, "キャンセル", grey, WHITE)
    label_button("BTN_CLOSE", 144, 44, "閉じる", grey, WHITE)
    label_button("BTN_CONNECT", 144, 44, "再接続", accent, INK, icon=icon_retry)
    label_button("BTN_SELECT_FOLDER_N", 240, 44, "フォルダを選択", grey, WHITE, icon=icon_folder)
    label_button("BTN_SELECT_FOLDER_D", 240, 44, "フォルダを選択", (GREY_DEEP, (0x3A, 0x3D, 0x40, 255)), WHITE,
                 icon=icon_folder)
    c = Canvas(60, 60)
    c.ellipse(4, 4, 56, 56, fill=ACCENT)
    check(c, 30, 30, 13, INK, 4.5)
    c.save("KOKUBAN_CHECK")
    c = Canvas(32, 32)
    cross(c, 16, 16, 7, (0xC8, 0xCA, 0xCC, 255), 2.2)
    c.save("BTN_CLOSE_X_N")
    c = Canvas(32, 32)
    c.ellipse(1, 1, 31, 31, fill=RED)
    cross(c, 16, 16, 7, WHITE, 2.2)
    c.save("BTN_CLOSE_X_S")
    for i in range(9):
        loading_frame(i)
    for letter in BOARDS:
        board(letter)
    wordmark("SCREEN_TITLE", 560, 96, 72, 46, "png")

    # The window skin (bitmap resources).
    base_image()
    wordmark("TITLE_IMAGE", 360, 60, 40, 26, "bmp")
    label_button("BACK_IMAGE", 168, 52, "戻る", grey, WHITE, kind="bmp", icon=icon_back, pixels=21)
    label_button("NEXT_N_IMAGE", 168, 52, "次へ", accent, INK, kind="bmp", icon=icon_next, icon_side="right",
                 pixels=21)
    label_button("NEXT_D_IMAGE", 168, 52, "次へ", (MUTED, MUTED), MUTED_TEXT, kind="bmp", icon=icon_next,
                 icon_side="right", pixels=21)
    label_button("OPTION_NEXT_IMAGE", 168, 52, "完了", accent, INK, kind="bmp", icon=icon_check, pixels=21)
    dark = ((0x36, 0x38, 0x3A, 255), (0x2C, 0x2E, 0x30, 255))
    label_button("HELP_IMAGE", 120, 36, "ヘルプ", dark, WHITE, kind="bmp", icon=icon_help, pixels=15, edge=GREY_EDGE)
    label_button("OPTION_IMAGE", 120, 36, "設定", dark, WHITE, kind="bmp", icon=icon_gear, pixels=15, edge=GREY_EDGE)
    separator("SEPALEFT")
    separator("SEPARIGHT")
    screen_back()
    progress_bar_pictures()
    option_switch()

    # The main window and the wizards.
    panel("TEXT_ALIGN_BACK", 560, 420)
    menu_tiles()
    header_buttons()
    colour_buttons()
    grid_pictures()
    list_pictures()
    text_align_pictures()
    kijun_cards()
    tree_pictures()
    sort_box_pictures()
    album_cards()
    pdf_action_cards()

    write_qrc("images.qrc", "/png", "images", written["png"],
              "The program's PNG artwork by resource name (drawn by tools/make_images.py).")
    write_qrc("skin.qrc", "/bmp", "images/bmp", written["bmp"],
              "The window skin's bitmaps by resource name (drawn by tools/make_images.py).")


if __name__ == "__main__":
    main()
