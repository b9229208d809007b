#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes a synthetic index for the benchmarks.

make_index.py BASE COUNT [STRIDE [AREA]]

BASE.data (sorted byte-wise), BASE.lookup, BASE.alias (empty) and BASE.offset
for COUNT entries in the directory form. The first bytes of the names are
spread over 62 letters and digits, STRIDE (default 31) apart from one entry to
the next. Entry n lies in the directory AREA{n % 97} (default /bench/area).
"""
import struct
import sys

base, count = sys.argv[1], int(sys.argv[2])
stride = int(sys.argv[3]) if len(sys.argv) > 3 else 31
area = sys.argv[4] if len(sys.argv) > 4 else "/bench/area"
letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
exts = ["ZIP", "zip", "ARJ", "txt", "LZH"]
names = [f"{letters[(i * stride) % 62]}{(i * 7919) % 1000003:07d}.{exts[i % 5]}" for i in range(count)]
names.sort(key=lambda n: n.encode())
data, offsets, lookup = bytearray(), bytearray(), []
for ordinal, name in enumerate(names, 1):
    offsets += struct.pack("<I", len(data))
    if not lookup or lookup[-1][0] != name[0]:
        lookup.append([name[0], len(data), ordinal, ordinal])
    lookup[-1][3] = ordinal
    data += f"{name}\x1f{area}{ordinal % 97}/\n".encode()
with open(base + ".data", "wb") as out:
    out.write(data)
with open(base + ".offset", "wb") as out:
    out.write(offsets)
open(base + ".alias", "wb").close()
with open(base + ".lookup", "w") as out:
    out.write("".join(f"{l} {o} {f} {t}\n" for l, o, f, t in lookup))
