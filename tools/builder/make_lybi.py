#!/usr/bin/env python3
"""Writes builder files (.lybi) from a readable JSON description, and the pictures they name.

Usage:
  make_lybi.py DESCRIPTION.json OUT.lybi     one document
  make_lybi.py --assets OUT_DIR              the sprite sheet, animation file and bitmap font
  make_lybi.py --big N OUT.lybi              a document of N nodes (for the benchmark)

A description is an object:
  {"jsControlled": false, "version": 5,
   "sequences": [{"name": "intro", "id": 0, "duration": 1.0, "chained": -1,
                  "callbacks": [{"time": 0.5, "name": "onHit", "target": 1}],
                  "sounds": [{"time": 0.2, "file": "a.wav", "pitch": 1, "pan": 0, "gain": 1}]}],
   "autoPlay": -1,
   "root": NODE,
   "truncate": BYTES}                          (optional: cut the output, for broken files)
A NODE is:
  {"class": "LYSprite", "controller": "", "member": [TYPE, "name"],
   "animated": [{"seq": 0, "props": [{"name": "position", "type": 0,
                 "keyframes": [{"time": 0, "easing": 1, "opt": 0, "value": [0, 0]}]}]}],
   "props": [[TYPE, "name", VALUE, PLATFORM?], ...],
   "extra": [[TYPE, "name", VALUE, PLATFORM?], ...],
   "children": [NODE, ...]}
TYPE is the property type number (0 to 27) or its name (see TYPES); a property of a type
above 27 writes no value bytes. Values by type: position [x, y, positionType]; size
[w, h, sizeType]; point, point lock, float pair [x, y]; scale lock [x, y, scaleType]; float,
degrees a number; float scale [value, scaleType]; float with variance [value, variance];
integer, integer labeled, byte a number; check a boolean; sprite frame and animation
[sheetOrFile, name]; texture, bitmap-font file, text, font name, string, sub-file a string;
colour [r, g, b]; colour with variance [8 numbers]; flip [x, y]; blend [src, dst];
block ["selector", targetType]; block control ["selector", targetType, events].
Keyframe values: position, scale lock, float pair [x, y]; degrees a number; check a boolean;
sprite frame [sheet, file]; byte a number; colour [r, g, b].

Integers are Elias-gamma codes (bit 0 of a byte first, each integer padded to the byte);
floats take the shortest of the six float encodings; strings go once into the string cache.
"""

import json
import math
import os
import struct
import sys
import zlib

TYPES = {
    'position': 0, 'size': 1, 'point': 2, 'pointLock': 3, 'scaleLock': 4, 'degrees': 5,
    'integer': 6, 'float': 7, 'floatVar': 8, 'check': 9, 'spriteFrame': 10, 'texture': 11,
    'byte': 12, 'color3': 13, 'color4FVar': 14, 'flip': 15, 'blendFunc': 16, 'fntFile': 17,
    'text': 18, 'fontTTF': 19, 'integerLabeled': 20, 'block': 21, 'animation': 22,
    'lybFile': 23, 'string': 24, 'blockControl': 25, 'floatScale': 26, 'floatXY': 27,
}


def gamma_bits(v):
    """Elias-gamma code of v >= 1 as a list of bits in write order."""
    n = v.bit_length() - 1
    return [0] * n + [1] + [(v >> (n - 1 - i)) & 1 for i in range(n)]


def pack_bits(bits):
    out = bytearray((len(bits) + 7) // 8)
    for i, bit in enumerate(bits):
        if bit:
            out[i // 8] |= 1 << (i % 8)
    return bytes(out)


class Writer:
    def __init__(self):
        self.strings = []
        self.index = {}
        self.body = bytearray()

    def uint(self, value, out=None):
        (self.body if out is None else out).extend(pack_bits(gamma_bits(int(value) + 1)))

    def sint(self, value, out=None):
        value = int(value)
        v = 2 * value + 1 if value > 0 else -2 * value
        if v == 0:
            v = 1
        (self.body if out is None else out).extend(pack_bits(gamma_bits(v)))

    def byte(self, value):
        self.body.append(int(value) & 0xFF)

    def boolean(self, value):
        self.byte(1 if value else 0)

    def float(self, value):
        value = float(value)
        if value == 0.0 and math.copysign(1, value) > 0:
            self.byte(0)
        elif value == 1.0:
            self.byte(1)
        elif value == -1.0:
            self.byte(2)
        elif value == 0.5:
            self.byte(3)
        elif value == int(value) and abs(value) < 2 ** 30:
            self.byte(4)
            self.sint(int(value))
        else:
            self.byte(5)
            self.body.extend(struct.pack('<f', value))

    def cached(self, text):
        text = str(text)
        if text not in self.index:
            self.index[text] = len(self.strings)
            self.strings.append(text)
        self.uint(self.index[text])

    def document(self, desc):
        head = bytearray(b'ibyl')
        self.uint(desc.get('version', 5), head)
        head.append(1 if desc.get('jsControlled') else 0)
        js = bool(desc.get('jsControlled'))
        sequences = desc.get('sequences', [])
        self.uint(len(sequences))
        for seq in sequences:
            self.float(seq.get('duration', 0))
            self.cached(seq.get('name', ''))
            self.uint(seq.get('id', 0))
            self.sint(seq.get('chained', -1))
            callbacks = seq.get('callbacks', [])
            self.uint(len(callbacks))
            for key in callbacks:
                self.float(key['time'])
                self.cached(key['name'])
                self.uint(key.get('target', 1))
            sounds = seq.get('sounds', [])
            self.uint(len(sounds))
            for key in sounds:
                self.float(key['time'])
                self.cached(key['file'])
                self.float(key.get('pitch', 1))
                self.float(key.get('pan', 0))
                self.float(key.get('gain', 1))
        self.sint(desc.get('autoPlay', -1))
        self.node(desc['root'], js)
        cache = bytearray()
        self.uint(len(self.strings), cache)
        for text in self.strings:
            data = text.encode('utf-8')
            cache.extend(struct.pack('>H', len(data)) + data)
        out = bytes(head + cache + self.body)
        if 'truncate' in desc:
            out = out[:desc['truncate']]
        return out

    def node(self, node, js):
        self.cached(node['class'])
        if js:
            self.cached(node.get('controller', ''))
        member = node.get('member', [0, ''])
        self.uint(member[0])
        if member[0] != 0:
            self.cached(member[1])
        animated = node.get('animated', [])
        self.uint(len(animated))
        for entry in animated:
            self.uint(entry['seq'])
            self.uint(len(entry['props']))
            for prop in entry['props']:
                kind = TYPES.get(prop['type'], prop['type'])
                self.cached(prop['name'])
                self.uint(kind)
                self.uint(len(prop['keyframes']))
                for key in prop['keyframes']:
                    self.keyframe(kind, key)
        regular = node.get('props', [])
        extra = node.get('extra', [])
        self.uint(len(regular))
        self.uint(len(extra))
        for prop in regular + extra:
            kind = TYPES.get(prop[0], prop[0])
            self.uint(kind)
            self.cached(prop[1])
            self.byte(prop[3] if len(prop) > 3 else 0)
            self.value(kind, prop[2])
        children = node.get('children', [])
        self.uint(len(children))
        for child in children:
            self.node(child, js)

    def keyframe(self, kind, key):
        self.float(key.get('time', 0))
        easing = key.get('easing', 1)
        self.uint(easing)
        if 2 <= easing <= 7:
            self.float(key.get('opt', 0))
        value = key.get('value')
        if kind in (0, 4, 27):
            self.float(value[0])
            self.float(value[1])
        elif kind == 5:
            self.float(value)
        elif kind == 9:
            self.boolean(value)
        elif kind == 10:
            self.cached(value[0])
            self.cached(value[1])
        elif kind == 12:
            self.byte(value)
        elif kind == 13:
            for c in value:
                self.byte(c)

    def value(self, kind, v):
        if kind in (0, 1, 4):
            self.float(v[0])
            self.float(v[1])
            self.uint(v[2])
        elif kind in (2, 3, 8, 27):
            self.float(v[0])
            self.float(v[1])
        elif kind in (5, 7):
            self.float(v)
        elif kind in (6, 20):
            self.sint(v)
        elif kind == 9:
            self.boolean(v)
        elif kind in (10, 22):
            self.cached(v[0])
            self.cached(v[1])
        elif kind in (11, 17, 18, 19, 23, 24):
            self.cached(v)
        elif kind == 12:
            self.byte(v)
        elif kind == 13:
            for c in v:
                self.byte(c)
        elif kind == 14:
            for f in v:
                self.float(f)
        elif kind == 15:
            self.boolean(v[0])
            self.boolean(v[1])
        elif kind == 16:
            self.uint(v[0])
            self.uint(v[1])
        elif kind == 21:
            self.cached(v[0])
            self.uint(v[1])
        elif kind == 25:
            self.cached(v[0])
            self.uint(v[1])
            self.uint(v[2])
        elif kind == 26:
            self.float(v[0])
            self.uint(v[1])


# The pictures: a sheet of solid squares (so pixel tests know each frame's colour), a
# two-frame animation over it and a bitmap font of solid glyphs.
SHEET_FRAMES = {
    'red.png': ((0, 0, 16, 16), (230, 30, 30)),
    'green.png': ((16, 0, 16, 16), (30, 200, 60)),
    'blue.png': ((32, 0, 16, 16), (40, 60, 230)),
    'yellow.png': ((48, 0, 16, 16), (240, 220, 20)),
    'button.png': ((0, 16, 24, 24), (120, 120, 120)),
    'white.png': ((24, 16, 8, 8), (255, 255, 255)),
}
SHEET_W, SHEET_H = 64, 48


def png(width, height, pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)
    rows = b''.join(b'\x00' + bytes(pixels[y * width * 4:(y + 1) * width * 4]) for y in range(height))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b''))


def fill(pixels, width, rect, colour):
    x0, y0, w, h = rect
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            i = (y * width + x) * 4
            pixels[i:i + 4] = bytes(colour) + b'\xff'


PLIST_HEAD = ('<?xml version="1.0" encoding="UTF-8"?>\n'
              '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" '
              '"http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n<plist version="1.0">\n')


def sheet_plist():
    lines = [PLIST_HEAD + '<dict>', '<key>frames</key>', '<dict>']
    for name, ((x, y, w, h), _) in SHEET_FRAMES.items():
        lines += [f'<key>{name}</key>', '<dict>',
                  f'<key>frame</key><string>{{{{{x},{y}}},{{{w},{h}}}}}</string>',
                  '<key>offset</key><string>{0,0}</string>', '<key>rotated</key><false/>',
                  f'<key>sourceColorRect</key><string>{{{{0,0}},{{{w},{h}}}}}</string>',
                  f'<key>sourceSize</key><string>{{{w},{h}}}</string>', '</dict>']
    lines += ['</dict>', '<key>metadata</key>', '<dict>', '<key>format</key><integer>2</integer>',
              f'<key>size</key><string>{{{SHEET_W},{SHEET_H}}}</string>',
              '<key>textureFileName</key><string>lyb_sheet.png</string>', '</dict>', '</dict>',
              '</plist>', '']
    return '\n'.join(lines)


def animation_plist():
    frames = ''.join(f'<dict><key>spriteframe</key><string>{n}</string>'
                     '<key>delayUnits</key><real>1</real></dict>' for n in ('red.png', 'blue.png'))
    return (PLIST_HEAD + '<dict><key>animations</key><dict><key>flash</key><dict>'
            f'<key>frames</key><array>{frames}</array><key>delayPerUnit</key><real>0.5</real>'
            '</dict></dict><key>properties</key><dict><key>format</key><integer>2</integer>'
            '<key>spritesheets</key><array><string>lyb_sheet.plist</string></array></dict>'
            '</dict></plist>\n')


FONT_CHARS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 '
GLYPH = 8


def font_files():
    cols = 8
    rows = (len(FONT_CHARS) + cols - 1) // cols
    width, height = cols * GLYPH, rows * GLYPH
    pixels = bytearray(width * height * 4)
    lines = [f'info face="lyb" size={GLYPH} bold=0 italic=0 charset="" unicode=1 stretchH=100 smooth=0 aa=1 '
             'padding=0,0,0,0 spacing=0,0',
             f'common lineHeight={GLYPH} base={GLYPH} scaleW={width} scaleH={height} pages=1 packed=0',
             'page id=0 file="lyb_font.png"', f'chars count={len(FONT_CHARS)}']
    for i, ch in enumerate(FONT_CHARS):
        x, y = (i % cols) * GLYPH, (i // cols) * GLYPH
        if ch != ' ':
            fill(pixels, width, (x + 1, y + 1, GLYPH - 2, GLYPH - 2), (255, 255, 255))
        lines.append(f'char id={ord(ch)} x={x} y={y} width={GLYPH} height={GLYPH} xoffset=0 yoffset=0 '
                     f'xadvance={GLYPH} page=0 chnl=0')
    return png(width, height, pixels), '\n'.join(lines) + '\n'


def write_assets(out):
    os.makedirs(out, exist_ok=True)
    pixels = bytearray(SHEET_W * SHEET_H * 4)
    for rect, colour in SHEET_FRAMES.values():
        fill(pixels, SHEET_W, rect, colour)
    with open(os.path.join(out, 'lyb_sheet.png'), 'wb') as f:
        f.write(png(SHEET_W, SHEET_H, pixels))
    with open(os.path.join(out, 'lyb_sheet.plist'), 'w', encoding='utf-8') as f:
        f.write(sheet_plist())
    with open(os.path.join(out, 'lyb_anim.plist'), 'w', encoding='utf-8') as f:
        f.write(animation_plist())
    font_png, font_text = font_files()
    with open(os.path.join(out, 'lyb_font.png'), 'wb') as f:
        f.write(font_png)
    with open(os.path.join(out, 'lyb_font.fnt'), 'w', encoding='utf-8') as f:
        f.write(font_text)


def big_document(count):
    """A root layer holding count - 1 nodes: rows of sprites, labels and layers, four deep."""
    kinds = [
        lambda i: {'class': 'LYSprite', 'props': [
            [0, 'position', [i % 960, (i * 7) % 640, 0]], [2, 'anchorPoint', [0.5, 0.5]],
            [4, 'scale', [1, 1, 0]], [10, 'displayFrame', ['lyb_sheet.plist', 'red.png']],
            [13, 'color', [255, 200, 200]], [12, 'opacity', 200]]},
        lambda i: {'class': 'LYNode', 'props': [
            [0, 'position', [10, 10, 4]], [6, 'tag', i], [5, 'rotation', 15]]},
        lambda i: {'class': 'LYLayerColor', 'props': [
            [1, 'contentSize', [40, 20, 0]], [13, 'color', [10, 20, 30]], [12, 'opacity', 128]]},
    ]
    made = 1
    root = {'class': 'LYLayer', 'props': [[1, 'contentSize', [100, 100, 1]]], 'children': []}
    while made < count:
        group = {'class': 'LYNode', 'props': [[0, 'position', [made % 100, 0, 0]]], 'children': []}
        made += 1
        for k in range(min(9, count - made)):
            group['children'].append(kinds[k % 3](made))
            made += 1
        root['children'].append(group)
    return {'sequences': [], 'autoPlay': -1, 'root': root}


def main(argv):
    if len(argv) == 3 and argv[1] == '--assets':
        write_assets(argv[2])
        return 0
    if len(argv) == 4 and argv[1] == '--big':
        desc = big_document(int(argv[2]))
        out = argv[3]
    elif len(argv) == 3:
        with open(argv[1], encoding='utf-8') as f:
            desc = json.load(f)
        out = argv[2]
    else:
        sys.stderr.write(__doc__)
        return 2
    data = Writer().document(desc)
    with open(out, 'wb') as f:
        f.write(data)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
