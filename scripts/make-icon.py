#!/usr/bin/env python3
"""Draws app/mavo.ico: 32x32, 16 colours (the standard VGA palette), one image.

A sheet of paper with a folded corner and a blue "M" on it, over a transparent
background: it reads as "editor" at 16 and 32 pixels alike.
Run: python3 scripts/make-icon.py [out.ico]
"""
import struct
import sys

# The 16-colour VGA palette, as Windows draws 4-bit icons.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, GREY, SILVER, WHITE, NAVY, BLUE, YELLOW = 0, 8, 7, 15, 4, 12, 11
SIZE = 32
CLEAR = None  # transparent

ART = [[CLEAR] * SIZE for _ in range(SIZE)]


def fill(x0, y0, x1, y1, colour):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            ART[y][x] = colour


def draw():
    # The sheet, its outline and the folded corner at the top right.
    left, top, right, bottom, fold = 5, 2, 26, 29, 7
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            if x - left + (top - y) > right - left - fold:  # cut corner
                continue
            edge = x in (left, right) or y in (top, bottom)
            ART[y][x] = BLACK if edge else WHITE
    for i in range(fold + 1):  # the diagonal of the cut and the folded flap
        ART[top + i][right - fold + i] = BLACK
        for x in range(right - fold, right - fold + i):
            ART[top + i][x] = SILVER
        ART[top + fold][right - fold + i] = BLACK
        ART[top + i][right - fold] = BLACK
    # Text lines in grey under the letter.
    for y in (22, 25):
        fill(8, y, 23, y, GREY)
    # A bold blue "M".
    mt, mb = 9, 19
    fill(8, mt, 10, mb, BLUE)
    fill(21, mt, 23, mb, BLUE)
    for i in range(6):
        fill(10 + i, mt + i, 11 + i, mt + i + 1, BLUE)
        fill(20 - i, mt + i, 21 - i, mt + i + 1, BLUE)
    # A small yellow spark: the compile.
    for x, y in ((8, 4), (9, 5), (10, 4), (9, 3), (9, 4)):
        ART[y][x] = YELLOW


def ico_bytes():
    xor_row = SIZE // 2          # 4 bits a pixel: 16 bytes, already 4-byte aligned
    and_row = SIZE // 8          # 1 bit a pixel: 4 bytes
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0,
                         (xor_row + and_row) * SIZE, 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    xor = bytearray()
    mask = bytearray()
    for y in reversed(range(SIZE)):  # bottom-up rows
        row = [c if c is not None else 0 for c in ART[y]]
        xor += bytes((row[x] << 4) | row[x + 1] for x in range(0, SIZE, 2))
        bits = 0
        for x in range(SIZE):
            bits = (bits << 1) | (1 if ART[y][x] is None else 0)
        mask += bits.to_bytes(and_row, "big")
    image = header + palette + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


if __name__ == "__main__":
    draw()
    out = sys.argv[1] if len(sys.argv) > 1 else "app/mavo.ico"
    with open(out, "wb") as f:
        f.write(ico_bytes())
