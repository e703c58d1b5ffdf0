#!/usr/bin/env python3
"""Draws the demo bundle's blade texture.

Usage: make_blade.py [OUT_FILE]   (default samples/demo/res/blade.png)

Writes a 64 x 16 RGBA picture, white, opaque along its middle row and fading to clear at its
top and bottom edges: the blade's ribbon maps its width onto the picture's height, so the trail
is soft at its sides. The checked-in copy comes from this script.
"""

import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 64, 16


def chunk(kind, data):
    body = kind + data
    return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join('samples', 'demo', 'res', 'blade.png')
    rows = bytearray()
    for y in range(HEIGHT):
        # Distance from the middle, 0 there and 1 at the edges.
        d = abs((y + 0.5) / HEIGHT * 2.0 - 1.0)
        alpha = max(0, min(255, round(255 * (1.0 - d * d))))
        rows.append(0)  # no filter
        for _ in range(WIDTH):
            rows += bytes((255, 255, 255, alpha))
    png = b'\x89PNG\r\n\x1a\n'
    png += chunk(b'IHDR', struct.pack('>IIBBBBB', WIDTH, HEIGHT, 8, 6, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(bytes(rows), 9))
    png += chunk(b'IEND', b'')
    os.makedirs(os.path.dirname(out) or '.', exist_ok=True)
    with open(out, 'wb') as f:
        f.write(png)


if __name__ == '__main__':
    main()
