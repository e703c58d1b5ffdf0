#!/usr/bin/env python3
"""Writes editor timeline files: a node tree with its animation in one JSON document.

Usage: timelines.py [OUT_DIR]   (default samples/demo/res/timeline)

Writes:
  timeline_parts.png/.plist  a sprite sheet with a white square and a dot (white, so that
                             colour frames tint them to exactly the frame's colour)
  demo.json                  a root node with two sprites, a "SubGraph" naming sub/badge.json, a
                             "Particle" without a particle file (left out when read), a
                             "Panel" widget, and 60 frames of animation with timelines of all
                             twelve frame kinds; an event frame "halfway" at frame 10
  sub/badge.json             the nested file: one sprite that turns
  self.json                  a "SubGraph" that names its own file (left out when read)
File names inside the documents are relative to PREFIX (the directory the game reads OUT_DIR
as, default res/timeline/), as the editor writes them. The output is the same on every run.
"""

import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)

from make_armature import png, sheet_plist  # noqa: E402  (the sheet writer's encoders)

SHEET = {
    # name: (x, y, w, h)
    'tl_square.png': (0, 0, 32, 32),
    'tl_dot.png': (32, 0, 16, 16),
}


def sheet_files():
    width, height = 48, 32
    pixels = bytearray(width * height * 4)
    for name, (fx, fy, fw, fh) in SHEET.items():
        for y in range(fy, fy + fh):
            for x in range(fx, fx + fw):
                if name == 'tl_dot.png' and (x - fx - 7.5) ** 2 + (y - fy - 7.5) ** 2 > 64:
                    continue
                i = (y * width + x) * 4
                pixels[i:i + 4] = bytes([255, 255, 255, 255])
    return png(width, height, pixels), sheet_plist('timeline_parts.png', width, height, SHEET)


def node(classname, options, children=()):
    value = {'classname': classname, 'options': options}
    if children:
        value['children'] = list(children)
    return value


def timeline(frame_type, tag, frames):
    return {'frameType': frame_type, 'actionTag': tag, 'frames': frames}


def key(index, tween=True, **values):
    return dict(frameIndex=index, tween=tween, **values)


def demo_document(prefix):
    square = node('Sprite', {'fileName': 'tl_square.png', 'x': 160, 'y': 160, 'visible': True,
                             'actionTag': 1, 'tag': 11})
    dot = node('Sprite', {'fileName': 'tl_dot.png', 'x': 120, 'y': 240, 'visible': True,
                          'actionTag': 2, 'tag': 12})
    badge = node('SubGraph', {'fileName': prefix + 'sub/badge.json', 'x': 300, 'y': 240, 'visible': True,
                              'actionTag': 3, 'tag': 13})
    sparks = node('Particle', {'x': 40, 'y': 40, 'visible': True, 'actionTag': 4, 'tag': 14})
    panel = node('Panel', {'classname': 'Panel', 'name': 'frame', 'x': 20, 'y': 20, 'width': 60, 'height': 8,
                           'visible': True, 'actionTag': 5, 'tag': 15, 'bgColorR': 40, 'bgColorG': 120,
                           'bgColorB': 200, 'bgColorOpacity': 255, 'colorType': 1})
    root = node('Node', {'visible': True, 'actionTag': 0, 'tag': 10}, [square, dot, badge, sparks, panel])
    timelines = [
        # The square slides right, tints from red to blue, grows and turns.
        timeline('PositionFrame', 1, [key(0, x=160, y=160), key(60, x=400, y=160)]),
        timeline('ColorFrame', 1, [key(0, alpha=255, red=255, green=0, blue=0),
                                   key(60, alpha=255, red=0, green=0, blue=255)]),
        timeline('ScaleFrame', 1, [key(0, x=1, y=1), key(30, x=2, y=2), key(60, x=1, y=1)]),
        timeline('RotationFrame', 1, [key(0, rotation=0), key(60, rotation=90)]),
        # The dot blinks, swaps its picture, leans, skews, moves its anchor and its depth.
        timeline('VisibleFrame', 2, [key(0, tween=False, value=True), key(40, tween=False, value=False),
                                     key(50, tween=False, value=True)]),
        timeline('TextureFrame', 2, [key(0, tween=False, value='tl_dot.png'),
                                     key(30, tween=False, value='tl_square.png')]),
        timeline('SkewFrame', 2, [key(0, x=0, y=0), key(60, x=20, y=0)]),
        timeline('RotationSkewFrame', 2, [key(0, x=0, y=0), key(60, x=30, y=30)]),
        timeline('AnchorFrame', 2, [key(0, tween=False, x=0.5, y=0.5), key(30, tween=False, x=0, y=0)]),
        timeline('ZOrderFrame', 2, [key(0, tween=False, value=0), key(30, tween=False, value=5)]),
        timeline('InnerActionFrame', 3, [key(0, tween=False, innerActionType=1, startFrame=0)]),
        timeline('EventFrame', 0, [key(10, tween=False, value='halfway'), key(50, tween=False, value='done')]),
    ]
    return {'textures': ['timeline_parts.plist'], 'texturesPng': ['timeline_parts.png'], 'nodeTree': root,
            'action': {'duration': 60, 'speed': 1.0, 'timelines': timelines}}


def badge_document():
    star = node('Sprite', {'fileName': 'tl_dot.png', 'visible': True, 'actionTag': 21, 'tag': 31,
                           'colorR': 255, 'colorG': 220, 'colorB': 0})
    return {'textures': [], 'texturesPng': [],
            'nodeTree': node('Node', {'visible': True, 'actionTag': 20, 'tag': 30}, [star]),
            'action': {'duration': 60, 'speed': 1.0, 'timelines': [
                timeline('RotationFrame', 21, [key(0, rotation=0), key(60, rotation=360)])]}}


def self_document(prefix):
    return {'nodeTree': node('Node', {'visible': True, 'tag': 40}, [
        node('SubGraph', {'fileName': prefix + 'self.json', 'visible': True, 'tag': 41}),
        node('Node', {'visible': True, 'tag': 42})]),
        'action': {'duration': 10, 'timelines': []}}


def main(argv):
    out = argv[1] if len(argv) > 1 else os.path.join(ROOT, 'samples', 'demo', 'res', 'timeline')
    prefix = argv[2] if len(argv) > 2 else 'res/timeline/'
    os.makedirs(os.path.join(out, 'sub'), exist_ok=True)

    def write(name, data):
        mode = 'wb' if isinstance(data, bytes) else 'w'
        with open(os.path.join(out, name), mode, **({} if mode == 'wb' else {'encoding': 'utf-8'})) as f:
            f.write(data)

    image, plist = sheet_files()
    write('timeline_parts.png', image)
    write('timeline_parts.plist', plist)
    write('demo.json', json.dumps(demo_document(prefix), indent=1) + '\n')
    write(os.path.join('sub', 'badge.json'), json.dumps(badge_document(), indent=1) + '\n')
    write('self.json', json.dumps(self_document(prefix), indent=1) + '\n')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
