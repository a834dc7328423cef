#!/usr/bin/env python3
"""Draws the program's PNG artwork into resources/images/ (standard library only).

    tools/make_images.py

Buttons, dialog panels, the loading animation and the plain board backgrounds
are simple shapes, drawn with signed distances and 4x4 supersampling so their
edges are smooth. Run it again after changing a picture here; the PNGs are
committed, so the build does not need Python.
"""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "images")

# Board colours by letter (G green, W white, B jet black, Y yellow).
BOARDS = {"G": (0x1F, 0x4E, 0x3A), "W": (0xF4, 0xF4, 0xF0), "B": (0x14, 0x16, 0x18), "Y": (0xF2, 0xD3, 0x3C)}


def write_png(name, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a) with 0..255 channels."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(os.path.join(OUT, name + ".png"), "wb") as f:
        f.write(png)


# ---- shapes as signed distances (negative inside) ----------------------------

def rounded_rect(x, y, left, top, right, bottom, radius):
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return math.hypot(x - cx, y - cy) - radius


def circle(x, y, cx, cy, r):
    return math.hypot(x - cx, y - cy) - r


def segment(x, y, ax, ay, bx, by, half_width):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy)) - half_width


def layers_png(name, width, height, layers):
    """layers: list of (distance(x, y), (r, g, b, a)); later layers are painted over earlier ones."""
    samples = [(i + 0.5) / 4 for i in range(4)]

    def pixel(px, py):
        r = g = b = a = 0.0
        for sy in samples:
            for sx in samples:
                x, y = px + sx, py + sy
                cr = cg = cb = ca = 0.0
                for dist, (lr, lg, lb, la) in layers:
                    if dist(x, y) <= 0:
                        alpha = la / 255.0
                        cr = lr * alpha + cr * (1 - alpha)
                        cg = lg * alpha + cg * (1 - alpha)
                        cb = lb * alpha + cb * (1 - alpha)
                        ca = alpha + ca * (1 - alpha)
                r += cr; g += cg; b += cb; a += ca
        n = len(samples) ** 2
        if a == 0:
            return (0, 0, 0, 0)
        # Straight (not premultiplied) colour, as PNG stores it.
        return (round(r / a), round(g / a), round(b / a), round(a / n * 255))
    write_png(name, width, height, pixel)


def button(name, width, height, fill, symbol_layers):
    layers = [(lambda x, y: rounded_rect(x, y, 0, 0, width, height, height / 2), fill)]
    layers += symbol_layers
    layers_png(name, width, height, layers)


def check_mark(cx, cy, size, half_width, colour):
    return [(lambda x, y: segment(x, y, cx - size, cy, cx - size / 3, cy + size * 0.7, half_width), colour),
            (lambda x, y: segment(x, y, cx - size / 3, cy + size * 0.7, cx + size, cy - size * 0.7, half_width),
             colour)]


def cross(cx, cy, size, half_width, colour):
    return [(lambda x, y: segment(x, y, cx - size, cy - size, cx + size, cy + size, half_width), colour),
            (lambda x, y: segment(x, y, cx - size, cy + size, cx + size, cy - size, half_width), colour)]


def panel(name, width, height, fill, border):
    layers_png(name, width, height, [
        (lambda x, y: rounded_rect(x, y, 0, 0, width, height, 16), border),
        (lambda x, y: rounded_rect(x, y, 2, 2, width - 2, height - 2, 14), fill),
    ])


def loading_frame(index):
    """A ring of nine dots; the dot at `index` is brightest, the ones behind it fade."""
    size, ring, dot = 64, 22, 5.5
    layers = []
    for i in range(9):
        angle = -math.pi / 2 + i * 2 * math.pi / 9
        cx, cy = size / 2 + ring * math.cos(angle), size / 2 + ring * math.sin(angle)
        age = (index - i) % 9
        alpha = max(60, 255 - age * 40)
        layers.append((lambda x, y, cx=cx, cy=cy: circle(x, y, cx, cy, dot), (255, 255, 255, alpha)))
    layers_png("LOADING_%02d" % index, size, size, layers)


def board(letter):
    """A plain board background, 1002 x 752, with a slightly darker rim."""
    r, g, b = BOARDS[letter]
    rim = tuple(max(0, int(c * 0.85)) for c in (r, g, b))
    def pixel(x, y):
        edge = min(x, y, 1001 - x, 751 - y)
        return (*(rim if edge < 10 else (r, g, b)), 255)
    write_png("KOKUBAN_BACK_" + letter, 1002, 752, pixel)


def main():
    os.makedirs(OUT, exist_ok=True)
    white, dark = (255, 255, 255, 255), (40, 44, 52, 235)
    blue, grey, green = (33, 150, 243, 255), (120, 124, 130, 255), (67, 160, 71, 255)

    panel("LOADING", 512, 212, dark, (90, 96, 108, 255))
    panel("DIALOG_BACK", 512, 212, dark, (90, 96, 108, 255))
    panel("KOKUBAN_BACK", 560, 520, dark, (90, 96, 108, 255))
    panel("SELECT_FOLDER_BACK", 600, 400, dark, (90, 96, 108, 255))

    button("BTN_YES", 144, 44, blue, check_mark(72, 20, 10, 2.5, white))
    button("BTN_NO", 144, 44, grey, cross(72, 22, 8, 2.5, white))
    button("BTN_CLOSE", 144, 44, grey, cross(72, 22, 8, 2.5, white))
    button("BTN_CONNECT", 144, 44, green,  # a circular arrow: retry
           [(lambda x, y: abs(circle(x, y, 72, 22, 10)) - 2.2 if not (x > 72 and y < 22) else 1, white),
            (lambda x, y: segment(x, y, 72, 12, 78, 7, 2.2), white),
            (lambda x, y: segment(x, y, 72, 12, 78, 17, 2.2), white)])
    button("BTN_SELECT_FOLDER_N", 240, 44, blue,
           [(lambda x, y: rounded_rect(x, y, 104, 14, 136, 34, 2), white),
            (lambda x, y: rounded_rect(x, y, 104, 10, 118, 16, 2), white)])
    button("BTN_SELECT_FOLDER_D", 240, 44, (21, 101, 192, 255),
           [(lambda x, y: rounded_rect(x, y, 105, 15, 137, 35, 2), white),
            (lambda x, y: rounded_rect(x, y, 105, 11, 119, 17, 2), white)])

    layers_png("KOKUBAN_CHECK", 60, 60,
               [(lambda x, y: circle(x, y, 30, 30, 26), (255, 152, 0, 255))] + check_mark(30, 28, 13, 3.5, white))
    layers_png("OPTION_BTN", 34, 34, [(lambda x, y: circle(x, y, 17, 17, 16), (180, 180, 180, 255)),
                                      (lambda x, y: circle(x, y, 17, 17, 15), white)])
    layers_png("BTN_CLOSE_X_N", 32, 32, cross(16, 16, 8, 2, (200, 200, 200, 255)))
    layers_png("BTN_CLOSE_X_S", 32, 32,
               [(lambda x, y: circle(x, y, 16, 16, 15), (229, 57, 53, 255))] + cross(16, 16, 8, 2, white))

    for i in range(9):
        loading_frame(i)
    for letter in BOARDS:
        board(letter)


if __name__ == "__main__":
    main()
