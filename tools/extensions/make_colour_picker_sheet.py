#!/usr/bin/env python3
"""Draws the colour picker's sprite sheet and writes it with its property list.

Usage: make_colour_picker_sheet.py [OUT_DIR]   (default samples/demo/extensions)

Writes LYControlColourPickerSpriteSheet.png (480 x 280, RGBA) and
LYControlColourPickerSpriteSheet.plist (format 2) with the six frames the picker asks for:

  menuColourPanelBackground.png  200 x 200  the dark panel
  huePickerBackground.png        170 x 170  the hue ring, radii 58 to 82 about its centre;
                                            the hue at a point is its angle (counted
                                            anticlockwise from the right, y up) + 180
  colourPickerBackground.png     100 x 100  white over the measuring box (35 to 85 on both
                                            axes, y up), tinted with the pure hue at run time
  colourPickerOverlay.png        100 x 100  white fading in from the box's left (full
                                            saturation) to its right (none)
  colourPickerShadow.png         100 x 100  black fading out from the box's bottom (no
                                            brightness) to its top
  colourPicker.png                16 x 16   the dragger, a white ring with a dark rim

The geometry follows the picker's layout: the ring is placed 8 points and the square 28
points inside the panel's lower-left corner. Output is the same on every run.
"""

import colorsys
import math
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 480, 280
SAMPLES = 4  # per axis, for the edges of round shapes
BOX_LOW, BOX_HIGH = 35, 85  # the measuring box inside the 100-point square, y up

# name: (x, y, width, height), in sheet pixels (y down)
FRAMES = {
    'menuColourPanelBackground.png': (0, 0, 200, 200),
    'huePickerBackground.png': (200, 0, 170, 170),
    'colourPickerBackground.png': (370, 0, 100, 100),
    'colourPickerOverlay.png': (370, 100, 100, 100),
    'colourPickerShadow.png': (200, 170, 100, 100),
    'colourPicker.png': (300, 170, 16, 16),
}


def coverage(test, px, py):
    step = 1.0 / SAMPLES
    hits = 0
    for oy in range(SAMPLES):
        for ox in range(SAMPLES):
            if test(px + (ox + 0.5) * step, py + (oy + 0.5) * step):
                hits += 1
    return hits / (SAMPLES * SAMPLES)


def panel(x, y, w, h):
    """(r, g, b, a) at frame pixel (x, y), y down."""
    r = 14
    cx = min(max(x + 0.5, r), w - r)
    cy = min(max(y + 0.5, r), h - r)

    def inside(sx, sy):
        qx = min(max(sx, r), w - r)
        qy = min(max(sy, r), h - r)
        return (sx - qx) ** 2 + (sy - qy) ** 2 <= r * r
    a = coverage(inside, x, y)
    edge = (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 > (r - 3) ** 2 or min(x, y, w - 1 - x, h - 1 - y) < 3
    shade = (90, 90, 100) if edge else (48, 48, 56)
    return shade + (round(a * 255),)


def hue_ring(x, y, w, h):
    c = w / 2.0
    a = coverage(lambda sx, sy: 58 ** 2 <= (sx - c) ** 2 + (sy - c) ** 2 <= 82 ** 2, x, y)
    if a == 0:
        return (0, 0, 0, 0)
    angle = math.degrees(math.atan2(c - (y + 0.5), (x + 0.5) - c)) + 180.0
    r, g, b = colorsys.hsv_to_rgb((angle % 360.0) / 360.0, 1.0, 1.0)
    return (round(r * 255), round(g * 255), round(b * 255), round(a * 255))


def in_box(x, y, h):
    up = h - 1 - y  # rows counted from the bottom
    return BOX_LOW <= x < BOX_HIGH and BOX_LOW <= up < BOX_HIGH


def square_background(x, y, w, h):
    return (255, 255, 255, 255) if in_box(x, y, h) else (0, 0, 0, 0)


def square_overlay(x, y, w, h):
    if not in_box(x, y, h):
        return (0, 0, 0, 0)
    t = (x - BOX_LOW) / float(BOX_HIGH - BOX_LOW - 1)
    return (255, 255, 255, round(t * 255))


def square_shadow(x, y, w, h):
    if not in_box(x, y, h):
        return (0, 0, 0, 0)
    up = h - 1 - y
    t = (up - BOX_LOW) / float(BOX_HIGH - BOX_LOW - 1)
    return (0, 0, 0, round((1.0 - t) * 255))


def dragger(x, y, w, h):
    c = w / 2.0
    outer = coverage(lambda sx, sy: (sx - c) ** 2 + (sy - c) ** 2 <= 7.5 ** 2, x, y)
    d2 = (x + 0.5 - c) ** 2 + (y + 0.5 - c) ** 2
    if d2 <= 3.5 ** 2:
        return (0, 0, 0, 0)
    shade = (255, 255, 255) if 4.5 ** 2 <= d2 <= 6.0 ** 2 else (30, 30, 30)
    return shade + (round(outer * 255),)


PAINTERS = {
    'menuColourPanelBackground.png': panel,
    'huePickerBackground.png': hue_ring,
    'colourPickerBackground.png': square_background,
    'colourPickerOverlay.png': square_overlay,
    'colourPickerShadow.png': square_shadow,
    'colourPicker.png': dragger,
}


def render():
    pixels = bytearray(WIDTH * HEIGHT * 4)
    for name, (fx, fy, w, h) in FRAMES.items():
        paint = PAINTERS[name]
        for y in range(h):
            for x in range(w):
                i = ((fy + y) * WIDTH + fx + x) * 4
                pixels[i:i + 4] = bytes(paint(x, y, w, h))
    return pixels


def png(pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)
    rows = b''.join(b'\x00' + bytes(pixels[y * WIDTH * 4:(y + 1) * WIDTH * 4]) for y in range(HEIGHT))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', WIDTH, HEIGHT, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b''))


def plist():
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">',
             '<plist version="1.0">', '<dict>', '    <key>frames</key>', '    <dict>']
    for name, (x, y, w, h) in FRAMES.items():
        lines += [f'        <key>{name}</key>', '        <dict>',
                  f'            <key>frame</key><string>{{{{{x},{y}}},{{{w},{h}}}}}</string>',
                  '            <key>offset</key><string>{0,0}</string>',
                  '            <key>rotated</key><false/>',
                  f'            <key>sourceColorRect</key><string>{{{{0,0}},{{{w},{h}}}}}</string>',
                  f'            <key>sourceSize</key><string>{{{w},{h}}}</string>',
                  '        </dict>']
    lines += ['    </dict>', '    <key>metadata</key>', '    <dict>',
              '        <key>format</key><integer>2</integer>',
              f'        <key>size</key><string>{{{WIDTH},{HEIGHT}}}</string>',
              '        <key>textureFileName</key><string>LYControlColourPickerSpriteSheet.png</string>',
              '    </dict>', '</dict>', '</plist>', '']
    return '\n'.join(lines)


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, 'samples', 'demo', 'extensions')
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, 'LYControlColourPickerSpriteSheet.png'), 'wb') as f:
        f.write(png(render()))
    with open(os.path.join(out, 'LYControlColourPickerSpriteSheet.plist'), 'w', encoding='utf-8') as f:
        f.write(plist())
    return 0


if __name__ == '__main__':
    sys.exit(main())
