#!/usr/bin/env python3
"""Draws the demo robot's parts into sprite sheets and writes the same armature in every form
the armature reader takes.

Usage: make_armature.py [OUT_DIR]   (default samples/demo/res/armature)

Writes, from the one model below:
  robot_parts.png/.plist, robot_extra.png/.plist  the two sprite sheets the files name
  robot.xml             XML (tool version 2.0: "lyra_x"/"lyra_y"/"lyra_pX"/"lyra_pY"), key
                        frames in armature space, as the editor's XML export stores them
  robot_v02.json        JSON 0.2: frame durations ("dr")
  robot_v03.json        JSON 0.3: frame start indices ("fi"); skews still unwrapped on read
  robot.ExportJson      JSON 1.1 behind a UTF-8 byte-order mark: colours, skin offsets, a
                        particle display, easing parameters
  robot_spark.plist/.png  the particle system that display names
  robot_v02.lsb         the 0.2 document in the binary container, stored
  robot.lsb             the 1.1 document in the binary container, compressed
  scene/                the demo's editor scene (tools/armature/scenes.py)
robot.xml, robot_v02.json and robot_v02.lsb decode to the same data (within float rounding),
as do robot.ExportJson and robot.lsb. The output is the same on every run.
"""

import importlib.machinery
import importlib.util
import json
import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def load_lsb_pack():
    loader = importlib.machinery.SourceFileLoader('lsb_pack', os.path.join(ROOT, 'tools', 'lsb-pack'))
    spec = importlib.util.spec_from_loader('lsb_pack', loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


DEG = math.pi / 180.0
XML_DEG = 0.017453292  # the reader's degrees-to-radians factor

# Sprite sheets: name -> (width, height, {frame: (x, y, w, h, colour)}).
SHEETS = {
    'robot_parts': (128, 128, {
        'robot_body.png': (0, 0, 48, 64, (70, 110, 200)),
        'robot_arm.png': (48, 0, 16, 48, (200, 120, 40)),
        'robot_head.png': (64, 0, 40, 40, (220, 220, 230)),
    }),
    'robot_extra': (64, 64, {
        'robot_arm_up.png': (0, 0, 16, 48, (240, 170, 60)),
    }),
}

# Bones: (name, parent, z, displays); displays are sprite frame names.
BONES = [
    ('body', '', 0, ['robot_body.png']),
    ('arm', 'body', 1, ['robot_arm.png', 'robot_arm_up.png']),
    ('head', 'body', 2, ['robot_head.png']),
]


def frame(duration, x=0.0, y=0.0, turn=0.0, sx=1.0, sy=1.0, z=0, di=0, event='', blend=None,
          tween=True, easing=0):
    """A key frame in its bone's parent space; turn is a rotation in degrees."""
    return {'dr': duration, 'x': x, 'y': y, 'kX': turn * DEG, 'kY': -turn * DEG, 'cX': sx, 'cY': sy,
            'z': z, 'dI': di, 'evt': event, 'blend': blend, 'tween': tween, 'twE': easing}


# Movements: (name, duration, durationTo, durationTween, loop, easing, {bone: (delay, scale, frames)}).
# Parent tracks share their child's frame boundaries, so the XML form converts each child
# frame against the parent frame of the same time.
MOVEMENTS = [
    ('idle', 20, 4, 20, True, 0, {
        'body': (0.0, 1.0, [frame(10, 0, 0), frame(10, 0, 4, turn=10)]),
        'arm': (0.0, 1.0, [frame(10, 20, 10, turn=30, z=1), frame(10, 22, 8, turn=20, z=1)]),
        'head': (0.5, 1.0, [frame(10, 0, 40, z=2), frame(10, 0, 42, z=2, event='blink')]),
    }),
    ('wave', 30, 6, 30, False, 3, {
        'body': (0.0, 1.0, [frame(10), frame(10), frame(10)]),
        # -60 then 150 degrees: more than half a turn apart, so the reader unwraps the first.
        'arm': (0.0, 2.0, [frame(10, 20, 10, turn=-60, di=1, easing=3),
                           frame(10, 20, 12, turn=150, di=1, blend=(770, 1), tween=False),
                           frame(10, 20, 10, turn=30, sx=1.5, sy=0.5, di=-1)]),
    }),
]

# Textures: (name, width, height, pivotX, pivotY, contours as vertex lists in stored order).
TEXTURES = [
    ('robot_body', 48, 64, 0.5, 0.25, [[(-20, -30), (20, -30), (20, 30), (-20, 30)]]),
    ('robot_arm', 16, 48, 0.5, 0.9, []),
    ('robot_arm_up', 16, 48, 0.5, 0.9, []),
    ('robot_head', 40, 40, 0.5, 0.1, [[(-18, 0), (18, 0), (0, 36)]]),
]

BLEND_TO_XML = {(770, 771): 0, (774, 771): 3, (1, 769): 5, (770, 1): 8, (1, 771): 1}


# ---- the reader's matrices, for the XML form's armature-space frames

def to_matrix(x, y, kx, ky, sx, sy):
    if kx == -ky:
        s, c = math.sin(kx), math.cos(kx)
        return (sx * c, -sx * s, sy * s, sy * c, x, y)
    return (sx * math.cos(ky), sx * math.sin(ky), sy * math.sin(kx), sy * math.cos(kx), x, y)


def concat(t1, t2):
    a1, b1, c1, d1, x1, y1 = t1
    a2, b2, c2, d2, x2, y2 = t2
    return (a1 * a2 + b1 * c2, a1 * b2 + b1 * d2, c1 * a2 + d1 * c2, c1 * b2 + d1 * d2,
            x1 * a2 + y1 * c2 + x2, x1 * b2 + y1 * d2 + y2)


def to_pose(m):
    a, b, c, d, x, y = m
    return {'x': x, 'y': y, 'kX': -(math.atan2(d, c) - math.pi / 2), 'kY': math.atan2(b, a),
            'cX': math.hypot(a, b), 'cY': math.hypot(c, d)}


def num(value):
    """A short, exact-enough text for a float."""
    text = ('%.6f' % value).rstrip('0').rstrip('.')
    return '0' if text in ('-0', '') else text


# ---- XML

def xml_document():
    parents = {name: parent for name, parent, _, _ in BONES}
    out = ['<?xml version="1.0" encoding="UTF-8"?>', '<skeleton name="robot" version="2.0">', '<armatures>',
           '<armature name="robot">']
    for name, parent, z, displays in BONES:
        attributes = f'name="{name}"' + (f' parent="{parent}"' if parent else '') + f' z="{z}"'
        out.append(f'<b {attributes}>')
        for display in displays:
            out.append(f'<d name="{display}" isArmature="0"/>')
        out.append('</b>')
    out += ['</armature>', '</armatures>', '<animations>', '<animation name="robot">']
    for name, duration, to, tween, loop, easing, tracks in MOVEMENTS:
        tw = 'NaN' if easing == 0 else ('2' if easing == 3 else str(easing))
        out.append(f'<mov name="{name}" dr="{duration}" to="{to}" drTW="{tween}" lp="{1 if loop else 0}" twE="{tw}">')
        for bone, (delay, scale, frames) in tracks.items():
            dl = delay + 1 if delay > 0 else delay
            out.append(f'<b name="{bone}" sc="{num(scale)}" dl="{num(dl)}">')
            parent_frames = tracks.get(parents[bone])
            for i, f in enumerate(frames):
                local = to_matrix(f['x'], f['y'], f['kX'], f['kY'], f['cX'], f['cY'])
                if parent_frames is not None:
                    p = parent_frames[2][i]
                    world = to_pose(concat(local, to_matrix(p['x'], p['y'], p['kX'], p['kY'], 1.0, 1.0)))
                else:
                    world = to_pose(local)
                attrs = [f'lyra_x="{num(world["x"])}"', f'lyra_y="{num(-world["y"])}"',
                         f'kX="{num(world["kX"] / XML_DEG)}"', f'kY="{num(-world["kY"] / XML_DEG)}"',
                         f'cX="{num(world["cX"])}"', f'cY="{num(world["cY"])}"', f'z="{f["z"]}"',
                         f'dr="{f["dr"]}"', f'dI="{f["dI"]}"']
                if f['evt']:
                    attrs.append(f'evt="{f["evt"]}"')
                if f['blend']:
                    attrs.append(f'bd="{BLEND_TO_XML[f["blend"]]}"')
                attrs.append(f'tweenFrame="{"true" if f["tween"] else "false"}"')
                attrs.append('twE="NaN"' if f['twE'] == 0 else f'twE="{2 if f["twE"] == 3 else f["twE"]}"')
                out.append('<f ' + ' '.join(attrs) + '/>')
            out.append('</b>')
        out.append('</mov>')
    out += ['</animation>', '</animations>', '<TextureAtlas name="robot">']
    for name, width, height, px, py, contours in TEXTURES:
        out.append(f'<SubTexture name="{name}" width="{width}" height="{height}" '
                   f'lyra_pX="{num(px * width)}" lyra_pY="{num(height - py * height)}">')
        for contour in contours:
            out.append('<con>')
            for x, y in contour:
                out.append(f'<con_vt x="{num(x)}" y="{num(-y)}"/>')
            out.append('</con>')
        out.append('</SubTexture>')
    out += ['</TextureAtlas>', '</skeleton>', '']
    return '\n'.join(out)


# ---- JSON

def json_document(version):
    rich = version >= 1.1
    bones = []
    for name, parent, z, displays in BONES:
        bone = {'name': name, 'parent': parent, 'z': z, 'display_data': []} if parent else \
            {'name': name, 'z': z, 'display_data': []}
        for display in displays:
            entry = {'name': display, 'displayType': 0}
            if rich:
                entry['skin_data'] = [{'x': 1.5, 'y': -2.0, 'cX': 1.0, 'cY': 1.0, 'kX': 0.0, 'kY': 0.0}]
            bone['display_data'].append(entry)
        if rich and name == 'head':
            bone['display_data'].append({'name': '', 'displayType': 2, 'plist': 'robot_spark.plist'})
        if rich and name == 'body':
            bone['color'] = {'a': 255, 'r': 200, 'g': 220, 'b': 255}
        bones.append(bone)
    movements = []
    for name, duration, to, tween, loop, easing, tracks in MOVEMENTS:
        bone_tracks = []
        for bone, (delay, scale, frames) in tracks.items():
            start = 0
            frame_data = []
            for f in frames:
                entry = {'x': f['x'], 'y': f['y'], 'z': f['z'], 'kX': f['kX'], 'kY': f['kY'],
                         'cX': f['cX'], 'cY': f['cY'], 'dI': f['dI'], 'twE': f['twE'],
                         'tweenFrame': f['tween']}
                if version < 0.3:
                    entry['dr'] = f['dr']
                else:
                    entry['fi'] = start
                if f['evt']:
                    entry['evt'] = f['evt']
                if f['blend']:
                    entry['bd_src'], entry['bd_dst'] = f['blend']
                if rich and f['twE']:
                    entry['twEP'] = [0.25, 0.5]
                if rich and bone == 'head':
                    entry['color'] = {'a': 128, 'r': 255, 'g': 200, 'b': 100}
                start += f['dr']
                frame_data.append(entry)
            bone_tracks.append({'name': bone, 'dl': delay, 'frame_data': frame_data})
        movements.append({'name': name, 'lp': loop, 'dr': duration, 'to': to, 'drTW': tween, 'twE': easing,
                          'mov_bone_data': bone_tracks})
    textures = []
    for name, width, height, px, py, contours in TEXTURES:
        textures.append({'name': name, 'width': width, 'height': height, 'pX': px, 'pY': py,
                         'contour_data': [{'vertex': [{'x': x, 'y': y} for x, y in reversed(c)]}
                                          for c in contours]})
    return {
        'content_scale': 1.0,
        'armature_data': [{'strVersion': str(version), 'version': version, 'name': 'robot', 'bone_data': bones}],
        'animation_data': [{'name': 'robot', 'mov_data': movements}],
        'texture_data': textures,
        'config_file_path': ['robot_parts.png', 'robot_extra.png'],
    }


# ---- sprite sheets

def png(width, height, pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)
    rows = b''.join(b'\x00' + bytes(pixels[y * width * 4:(y + 1) * width * 4]) for y in range(height))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b''))


def sheet_plist(texture, width, height, rects):
    """The plist of a sprite sheet: each frame's rectangle, untrimmed and unrotated."""
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">',
             '<plist version="1.0">', '<dict>', '    <key>frames</key>', '    <dict>']
    for frame_name, (x, y, w, h) in rects.items():
        lines += [f'        <key>{frame_name}</key>', '        <dict>',
                  f'            <key>frame</key><string>{{{{{x},{y}}},{{{w},{h}}}}}</string>',
                  '            <key>offset</key><string>{0,0}</string>',
                  '            <key>rotated</key><false/>',
                  f'            <key>sourceColorRect</key><string>{{{{0,0}},{{{w},{h}}}}}</string>',
                  f'            <key>sourceSize</key><string>{{{w},{h}}}</string>',
                  '        </dict>']
    lines += ['    </dict>', '    <key>metadata</key>', '    <dict>',
              '        <key>format</key><integer>2</integer>',
              f'        <key>size</key><string>{{{width},{height}}}</string>',
              f'        <key>textureFileName</key><string>{texture}</string>',
              '    </dict>', '</dict>', '</plist>', '']
    return '\n'.join(lines)


def sheet(name, width, height, frames):
    pixels = bytearray(width * height * 4)
    for fx, fy, fw, fh, colour in frames.values():
        for y in range(fy, fy + fh):
            for x in range(fx, fx + fw):
                # A rounded part with a darker rim, so the parts read apart on screen.
                edge = min(x - fx, fx + fw - 1 - x, y - fy, fy + fh - 1 - y)
                shade = 0.6 if edge < 2 else 1.0
                i = (y * width + x) * 4
                pixels[i:i + 4] = bytes([int(colour[0] * shade), int(colour[1] * shade), int(colour[2] * shade), 255])
    rects = {frame_name: (x, y, w, h) for frame_name, (x, y, w, h, _) in frames.items()}
    return png(width, height, pixels), sheet_plist(name + '.png', width, height, rects)


def main(argv):
    out = argv[1] if len(argv) > 1 else os.path.join(ROOT, 'samples', 'demo', 'res', 'armature')
    os.makedirs(out, exist_ok=True)
    lsb_pack = load_lsb_pack()

    def write(name, data):
        mode = 'wb' if isinstance(data, bytes) else 'w'
        with open(os.path.join(out, name), mode, **({} if mode == 'wb' else {'encoding': 'utf-8'})) as f:
            f.write(data)

    for name, (width, height, frames) in SHEETS.items():
        image, plist = sheet(name, width, height, frames)
        write(name + '.png', image)
        write(name + '.plist', plist)
    scenes = __import__('scenes')
    write('robot_spark.plist', scenes.SPARK.replace('spark.png', 'robot_spark.png'))
    write('robot_spark.png', scenes.spark_png())
    write('robot.xml', xml_document())
    v02 = json_document(0.2)
    write('robot_v02.json', json.dumps(v02, indent=1))
    write('robot_v03.json', json.dumps(json_document(0.3), indent=1))
    v11 = json_document(1.1)
    write('robot.ExportJson', b'\xef\xbb\xbf' + json.dumps(v11, indent=1).encode('utf-8'))
    write('robot_v02.lsb', lsb_pack.encode(v02))
    write('robot.lsb', lsb_pack.encode(v11, compress=True))
    scenes.write(os.path.join(out, 'scene'))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
