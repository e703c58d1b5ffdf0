#!/usr/bin/env python3
"""Draws the mask of the demo's extension switch: a white pill on transparency.

Usage: make_switch_mask.py [OUT_DIR]   (default samples/demo/res)

Writes switch_mask.png (80 x 32, RGBA). The switch clips its sliding track to the mask's
opaque pixels, so the mask is a picture of its own rather than a frame of the sheet. Drawn
supersampled from the shape alone; the checked-in copy comes from this script.
"""

import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 80, 32
SAMPLES = 4


def inside(x, y):
    r = HEIGHT / 2
    cx = min(max(x, r), WIDTH - r)
    return (x - cx) ** 2 + (y - r) ** 2 <= r * r


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join('samples', 'demo', 'res')
    rows = bytearray()
    for y in range(HEIGHT):
        rows.append(0)
        for x in range(WIDTH):
            hits = sum(inside(x + (i + 0.5) / SAMPLES, y + (j + 0.5) / SAMPLES)
                       for i in range(SAMPLES) for j in range(SAMPLES))
            a = round(255 * hits / (SAMPLES * SAMPLES))
            rows += bytes((255, 255, 255, a))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', WIDTH, HEIGHT, 8, 6, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(bytes(rows), 9)) + chunk(b'IEND', b'')
    with open(os.path.join(out, 'switch_mask.png'), 'wb') as f:
        f.write(png)


if __name__ == '__main__':
    main()
