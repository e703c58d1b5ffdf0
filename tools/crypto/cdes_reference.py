#!/usr/bin/env python3
"""Reference model of the game's DES for the tests, written apart from the C++ one.

The game's cipher is DES with three bit-order conventions of its own (block bit 1 is the
lowest bit of the first byte; substitution values are written lowest bit first; no exchange
of halves before the final permutation). This model takes each convention as a switch, so
that with all three switched to the textbook choice it must agree with OpenSSL's DES, which
is how its tables are checked.

  cdes_reference.py check-textbook     compares textbook mode with `openssl enc -des-ecb`
  cdes_reference.py batch              reads "KEYHEX INHEX e|d" lines, prints the output hex
                                       (game conventions, triple DES for keys over 8 bytes)
"""
import os
import subprocess
import sys

IP = [58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
      62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
      57, 49, 41, 33, 25, 17, 9, 1, 59, 51, 43, 35, 27, 19, 11, 3,
      61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7]
# The final permutation is the inverse of the initial one; derived, not typed.
FP = [0] * 64
for _i, _p in enumerate(IP):
    FP[_p - 1] = _i + 1
E = [32, 1, 2, 3, 4, 5, 4, 5, 6, 7, 8, 9, 8, 9, 10, 11, 12, 13, 12, 13, 14, 15, 16, 17,
     16, 17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1]
P = [16, 7, 20, 21, 29, 12, 28, 17, 1, 15, 23, 26, 5, 18, 31, 10,
     2, 8, 24, 14, 32, 27, 3, 9, 19, 13, 30, 6, 22, 11, 4, 25]
PC1 = [57, 49, 41, 33, 25, 17, 9, 1, 58, 50, 42, 34, 26, 18, 10, 2, 59, 51, 43, 35, 27, 19, 11, 3,
       60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7, 62, 54, 46, 38, 30, 22, 14, 6, 61, 53, 45, 37,
       29, 21, 13, 5, 28, 20, 12, 4]
PC2 = [14, 17, 11, 24, 1, 5, 3, 28, 15, 6, 21, 10, 23, 19, 12, 4, 26, 8, 16, 7, 27, 20, 13, 2,
       41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32]
SHIFTS = [1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1]
SBOX = [
    "14 4 13 1 2 15 11 8 3 10 6 12 5 9 0 7 0 15 7 4 14 2 13 1 10 6 12 11 9 5 3 8 "
    "4 1 14 8 13 6 2 11 15 12 9 7 3 10 5 0 15 12 8 2 4 9 1 7 5 11 3 14 10 0 6 13",
    "15 1 8 14 6 11 3 4 9 7 2 13 12 0 5 10 3 13 4 7 15 2 8 14 12 0 1 10 6 9 11 5 "
    "0 14 7 11 10 4 13 1 5 8 12 6 9 3 2 15 13 8 10 1 3 15 4 2 11 6 7 12 0 5 14 9",
    "10 0 9 14 6 3 15 5 1 13 12 7 11 4 2 8 13 7 0 9 3 4 6 10 2 8 5 14 12 11 15 1 "
    "13 6 4 9 8 15 3 0 11 1 2 12 5 10 14 7 1 10 13 0 6 9 8 7 4 15 14 3 11 5 2 12",
    "7 13 14 3 0 6 9 10 1 2 8 5 11 12 4 15 13 8 11 5 6 15 0 3 4 7 2 12 1 10 14 9 "
    "10 6 9 0 12 11 7 13 15 1 3 14 5 2 8 4 3 15 0 6 10 1 13 8 9 4 5 11 12 7 2 14",
    "2 12 4 1 7 10 11 6 8 5 3 15 13 0 14 9 14 11 2 12 4 7 13 1 5 0 15 10 3 9 8 6 "
    "4 2 1 11 10 13 7 8 15 9 12 5 6 3 0 14 11 8 12 7 1 14 2 13 6 15 0 9 10 4 5 3",
    "12 1 10 15 9 2 6 8 0 13 3 4 14 7 5 11 10 15 4 2 7 12 9 5 6 1 13 14 0 11 3 8 "
    "9 14 15 5 2 8 12 3 7 0 4 10 1 13 11 6 4 3 2 12 9 5 15 10 11 14 1 7 6 0 8 13",
    "4 11 2 14 15 0 8 13 3 12 9 7 5 10 6 1 13 0 11 7 4 9 1 10 14 3 5 12 2 15 8 6 "
    "1 4 11 13 12 3 7 14 10 15 6 8 0 5 9 2 6 11 13 8 1 4 10 7 9 5 0 15 14 2 3 12",
    "13 2 8 4 6 15 11 1 10 9 3 14 5 0 12 7 1 15 13 8 10 3 7 4 12 5 6 11 0 14 9 2 "
    "7 11 4 1 9 12 14 2 0 6 10 13 15 3 5 8 2 1 14 7 4 10 8 13 15 12 9 0 3 5 6 11",
]
SBOX = [[int(v) for v in s.split()] for s in SBOX]


class Des:
    def __init__(self, low_bit_first, sbox_low_bit_first, swap_halves):
        self.low_bit_first = low_bit_first
        self.sbox_low_bit_first = sbox_low_bit_first
        self.swap_halves = swap_halves

    def bits(self, data):
        if self.low_bit_first:
            return [(b >> j) & 1 for b in data for j in range(8)]
        return [(b >> (7 - j)) & 1 for b in data for j in range(8)]

    def unbits(self, bits):
        out = bytearray()
        for k in range(0, len(bits), 8):
            chunk = bits[k:k + 8]
            order = range(8) if self.low_bit_first else range(7, -1, -1)
            out.append(sum(bit << shift for bit, shift in zip(chunk, order)))
        return bytes(out)

    def schedule(self, key8):
        cd = [self.bits(key8)[p - 1] for p in PC1]
        c, d = cd[:28], cd[28:]
        keys = []
        for s in SHIFTS:
            c, d = c[s:] + c[:s], d[s:] + d[:s]
            keys.append([(c + d)[p - 1] for p in PC2])
        return keys

    def f(self, r, k):
        x = [r[p - 1] ^ kb for p, kb in zip(E, k)]
        out = []
        for n in range(8):
            b = x[6 * n:6 * n + 6]
            v = SBOX[n][(b[0] * 2 + b[5]) * 16 + b[1] * 8 + b[2] * 4 + b[3] * 2 + b[4]]
            nibble = [(v >> j) & 1 for j in range(4)]
            out += nibble if self.sbox_low_bit_first else nibble[::-1]
        return [out[p - 1] for p in P]

    def block(self, data8, keys, decipher):
        bits = self.bits(data8)
        bits = [bits[p - 1] for p in IP]
        left, right = bits[:32], bits[32:]
        order = reversed(keys) if decipher else keys
        if decipher and not self.swap_halves:
            # Without the final exchange the rounds run backwards from (L16, R16).
            for k in order:
                left, right = [a ^ b for a, b in zip(right, self.f(left, k))], left
        else:
            for k in order:
                left, right = right, [a ^ b for a, b in zip(left, self.f(right, k))]
        joined = right + left if self.swap_halves else left + right
        return self.unbits([joined[p - 1] for p in FP])


GAME = Des(low_bit_first=True, sbox_low_bit_first=True, swap_halves=False)
TEXTBOOK = Des(low_bit_first=False, sbox_low_bit_first=False, swap_halves=True)


def game_act(key, data, decipher):
    """Whole buffer as the game does it: ECB, triple DES (E-D-E) for keys over 8 bytes."""
    kbuf = (bytes(key[:16]) + bytes(16))[:16]
    first = GAME.schedule(kbuf[:8])
    second = GAME.schedule(kbuf[8:]) if len(key) > 8 else None
    padded = data + bytes(-len(data) % 8)
    out = bytearray()
    for i in range(0, len(padded), 8):
        blk = padded[i:i + 8]
        if second is None:
            blk = GAME.block(blk, first, decipher)
        else:
            blk = GAME.block(blk, first, decipher)
            blk = GAME.block(blk, second, not decipher)
            blk = GAME.block(blk, first, decipher)
        out += blk
    return bytes(out)


def check_textbook():
    for _ in range(24):
        key, block = os.urandom(8), os.urandom(8)
        ours = TEXTBOOK.block(block, TEXTBOOK.schedule(key), False)
        theirs = subprocess.run(
            ["openssl", "enc", "-des-ecb", "-nopad", "-K", key.hex(), "-provider", "legacy",
             "-provider", "default"], input=block, capture_output=True, check=True).stdout
        if ours != theirs:
            print(f"textbook mismatch key={key.hex()} block={block.hex()}: {ours.hex()} != {theirs.hex()}")
            return 1
        if TEXTBOOK.block(ours, TEXTBOOK.schedule(key), True) != block:
            print("textbook decipher does not invert")
            return 1
    print("textbook DES agrees with openssl")
    return 0


def batch():
    for line in sys.stdin:
        parts = line.split()
        if len(parts) != 3:
            continue
        key, data = bytes.fromhex(parts[0]), bytes.fromhex(parts[1])
        print(game_act(key, data, parts[2] == "d").hex())
    return 0


if __name__ == "__main__":
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "check-textbook":
        sys.exit(check_textbook())
    if command == "batch":
        sys.exit(batch())
    print(__doc__)
    sys.exit(2)
