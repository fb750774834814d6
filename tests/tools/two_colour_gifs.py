#!/usr/bin/env python3
"""Writes small animations whose later frames have two-colour tables with a transparent
index, in colours other than white, over an opaque first frame.

usage: two_colour_gifs.py DIR

Each GIF is written byte by byte here, so the tables and indices are exactly as stated;
the image data put a clear code before every pixel, which every decoder reads.
"""
import os
import sys

RED, LIME, BLUE, YELLOW = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0)
BLACK, WHITE, GOLD = (0, 0, 0), (255, 255, 255), (255, 200, 0)
NAVY, ORANGE, MAGENTA, TEAL = (0, 0, 128), (255, 128, 0), (255, 0, 255), (0, 128, 128)
W, H = 8, 6


def table(colours):
    return b"".join(bytes(c) for c in colours)


def image_data(pixels):
    # Code size 2 (the least GIF allows): clear 4, end 5, 3-bit codes throughout.
    codes = []
    for p in pixels:
        codes += [4, p]
    codes.append(5)
    acc = bits = 0
    out = bytearray()
    for c in codes:
        acc |= c << bits
        bits += 3
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
    if bits:
        out.append(acc)
    blocks = bytearray([2])
    for i in range(0, len(out), 255):
        chunk = out[i:i + 255]
        blocks += bytes([len(chunk)]) + chunk
    return bytes(blocks + b"\0")


def frame(left, top, w, h, pixels, colours=None, key=None):
    packed = 0x04 | (1 if key is not None else 0)  # disposal 1: left in place
    gce = b"\x21\xF9\x04" + bytes([packed, 10, 0, key or 0, 0])
    flags = 0x80 if colours else 0  # a local table of two colours
    descriptor = b"\x2C" + b"".join(v.to_bytes(2, "little") for v in (left, top, w, h))
    return gce + descriptor + bytes([flags]) + (table(colours) if colours else b"") + \
        image_data(pixels)


def animation(frames):
    screen = W.to_bytes(2, "little") + H.to_bytes(2, "little") + bytes([0x81, 0, 0])
    loop = b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    return b"GIF89a" + screen + table([RED, LIME, BLUE, YELLOW]) + loop + \
        b"".join(frames) + b"\x3B"


def pattern(w, h, f):
    return [f(x, y) for y in range(h) for x in range(w)]


def main(argv):
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    opaque = frame(0, 0, W, H, pattern(W, H, lambda x, y: (x // 2 + y) % 4))
    checker = pattern(W, H, lambda x, y: (x + y) % 2)
    files = {
        # Transparent index 0: black over the whole screen, then navy in a corner.
        "two-colour-key0.gif": [
            opaque,
            frame(0, 0, W, H, checker, [BLACK, GOLD], 0),
            frame(2, 1, 4, 3, pattern(4, 3, lambda x, y: int(x == y)), [NAVY, ORANGE], 0),
        ],
        # Transparent index 1: black again, then magenta beside white, then a white key,
        # which was left out before as well.
        "two-colour-key1.gif": [
            opaque,
            frame(0, 0, W, H, checker, [GOLD, BLACK], 1),
            frame(4, 3, 3, 2, [0, 1, 1, 1, 0, 0], [WHITE, MAGENTA], 1),
            frame(1, 0, 2, 6, pattern(2, 6, lambda x, y: (x * y) % 2), [WHITE, TEAL], 0),
        ],
    }
    for name, frames in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(animation(frames))


if __name__ == "__main__":
    main(sys.argv)
