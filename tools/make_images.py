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
    c = Canvas(600, 320)
    c.rounded(0, 0, 600, 320, 18, DIALOG, DIALOG_EDGE, 1.5)
    c.rounded(24, 0, 576, 5, 2.5, ACCENT)
    c.rect(60, 58, 540, 59, (0x4A, 0x4D, 0x50, 255))
    c.rect(60, 168, 540, 169, (0x4A, 0x4D, 0x50, 255))
    c.save("LIMITOVER_BACK")


def write_qrc(file_name, prefix, folder, names, comment):
    lines = ['<!DOCTYPE RCC>', '<RCC version="1.0">', "<!-- %s -->" % comment, '<qresource prefix="%s">' % prefix]
    for name in sorted(names):
        lines.append('    <file alias="%s">%s/%s.png</file>' % (name, folder, name))
    lines += ["</qresource>", "</RCC>", ""]
    with open(os.path.join(ROOT, file_name), "w") as f:
        f.write("\n".join(lines))


def main():
    os.makedirs(PNG_DIR, exist_ok=True)
    os.makedirs(BMP_DIR, exist_ok=True)

    # Dialog pictures and buttons (PNG resources).
    loading_panel()
    panel("DIALOG_BACK", 512, 212)
    panel("KOKUBAN_BACK", 560, 520)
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

    write_qrc("images.qrc", "/png", "images", written["png"],
              "The program's PNG artwork by resource name (drawn by tools/make_images.py).")
    write_qrc("skin.qrc", "/bmp", "images/bmp", written["bmp"],
              "The window skin's bitmaps by resource name (drawn by tools/make_images.py).")


if __name__ == "__main__":
    main()
