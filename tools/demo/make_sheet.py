#!/usr/bin/env python3
"""Draws the demo bundle's sprite sheet and writes it with its property list.

Usage: make_sheet.py [OUT_DIR]   (default samples/demo/res)

Writes demo_sheet.png (320 x 192, RGBA) and demo_sheet.plist (format 2) naming its frames:
four gems, four frames of a turning star, a ball, a ring and the two states of a button.
Everything is drawn here from simple shapes (supersampled for smooth edges), so the output
is the same on every run; the checked-in copies come from this script.
"""

import math
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 320, 192
SAMPLES = 4  # per axis, for edge coverage

# name: (x, y, width, height)
FRAMES = {
    'gem_red.png': (0, 0, 64, 64),
    'gem_green.png': (64, 0, 64, 64),
    'gem_blue.png': (128, 0, 64, 64),
    'gem_gold.png': (192, 0, 64, 64),
    'ball.png': (256, 0, 64, 64),
    'star_0.png': (0, 64, 64, 64),
    'star_1.png': (64, 64, 64, 64),
    'star_2.png': (128, 64, 64, 64),
    'star_3.png': (192, 64, 64, 64),
    'ring.png': (256, 64, 64, 64),
    'button_normal.png': (0, 128, 160, 64),
    'button_pressed.png': (160, 128, 160, 64),
}


def diamond(cx, cy, rx, ry):
    return lambda x, y: abs(x - cx) / rx + abs(y - cy) / ry <= 1.0


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, outer, inner):
    return lambda x, y: inner * inner <= (x - cx) ** 2 + (y - cy) ** 2 <= outer * outer


def star(cx, cy, outer, inner, turn):
    points = []
    for i in range(10):
        radius = outer if i % 2 == 0 else inner
        angle = turn + i * math.pi / 5 - math.pi / 2
        points.append((cx + radius * math.cos(angle), cy + radius * math.sin(angle)))

    def inside(x, y):
        # Even-odd rule over the star's outline.
        hit = False
        for i in range(len(points)):
            (x1, y1), (x2, y2) = points[i], points[(i + 1) % len(points)]
            if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
                hit = not hit
        return hit
    return inside


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def shaded(base, light, y0, y1):
    """A colour that runs from light at y0 to base at y1 (top lit)."""
    def colour(x, y):
        t = min(max((y - y0) / max(y1 - y0, 1), 0.0), 1.0)
        return tuple(round(light[i] + (base[i] - light[i]) * t) for i in range(3))
    return colour


def shapes():
    """(test, colour function) pairs in drawing order, in sheet pixels (y down)."""
    out = []
    gems = [((200, 30, 40), (255, 150, 150)), ((30, 170, 60), (160, 255, 170)),
            ((40, 80, 220), (160, 200, 255)), ((220, 170, 20), (255, 240, 160))]
    for i, (base, light) in enumerate(gems):
        x, y, w, h = list(FRAMES.values())[i]
        out.append((diamond(x + 32, y + 32, 26, 30), shaded(base, light, y + 2, y + 62)))
        # A highlight facet.
        out.append((diamond(x + 26, y + 22, 8, 10), lambda px, py: (255, 255, 255)))
    x, y = FRAMES['ball.png'][:2]
    out.append((circle(x + 32, y + 32, 26), shaded((230, 90, 20), (255, 220, 120), y + 6, y + 58)))
    for i in range(4):
        x, y = FRAMES[f'star_{i}.png'][:2]
        out.append((star(x + 32, y + 32, 29, 12, i * math.pi / 10), shaded((240, 190, 0), (255, 255, 200), y + 3, y + 61)))
    x, y = FRAMES['ring.png'][:2]
    out.append((ring(x + 32, y + 32, 28, 18), shaded((120, 40, 200), (230, 180, 255), y + 4, y + 60)))
    for name, base, light in (('button_normal.png', (40, 150, 70), (150, 240, 160)),
                              ('button_pressed.png', (20, 90, 40), (60, 160, 80))):
        x, y, w, h = FRAMES[name]
        out.append((rounded_rect(x + 4, y + 6, x + w - 4, y + h - 6, 14), lambda px, py: (250, 250, 250)))
        out.append((rounded_rect(x + 7, y + 9, x + w - 7, y + h - 9, 11), shaded(base, light, y + 9, y + h - 9)))
        # A play mark: a triangle pointing right.
        cx, cy = x + w / 2, y + h / 2
        tri = lambda px, py, cx=cx, cy=cy: px >= cx - 10 and abs(py - cy) <= (cx + 12 - px) * 0.6
        out.append((tri, lambda px, py: (255, 255, 255)))
    return out


def render():
    pixels = bytearray(WIDTH * HEIGHT * 4)
    step = 1.0 / SAMPLES
    offsets = [(i + 0.5) * step for i in range(SAMPLES)]
    for test, colour in shapes():
        for py in range(HEIGHT):
            for px in range(WIDTH):
                covered = sum(1 for oy in offsets for ox in offsets if test(px + ox, py + oy))
                if not covered:
                    continue
                a = covered / (SAMPLES * SAMPLES)
                r, g, b = colour(px + 0.5, py + 0.5)
                i = (py * WIDTH + px) * 4
                # "Over" with straight alpha.
                da = pixels[i + 3] / 255.0
                oa = a + da * (1 - a)
                for c, v in enumerate((r, g, b)):
                    dv = pixels[i + c]
                    pixels[i + c] = round((v * a + dv * da * (1 - a)) / oa) if oa > 0 else 0
                pixels[i + 3] = round(oa * 255)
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
              '        <key>textureFileName</key><string>demo_sheet.png</string>',
              '    </dict>', '</dict>', '</plist>', '']
    return '\n'.join(lines)


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, 'samples', 'demo', 'res')
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, 'demo_sheet.png'), 'wb') as f:
        f.write(png(render()))
    with open(os.path.join(out, 'demo_sheet.plist'), 'w', encoding='utf-8') as f:
        f.write(plist())
    return 0


if __name__ == '__main__':
    sys.exit(main())
