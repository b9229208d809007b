#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes a synthetic index for the benchmarks.

make_index.py BASE COUNT [STRIDE [AREA]] [--txt N]

BASE.data (sorted byte-wise), BASE.lookup, BASE.alias (empty) and BASE.offset
for COUNT entries in the directory form. The first bytes of the names are
spread over 62 letters and digits, STRIDE (default 31) apart from one entry to
the next. Entry n lies in the directory AREA{n % 97} (default /bench/area).

With --txt N, N entries spread evenly over the index take the extension TXT
(no other entry has it) and are made as empty files under AREA; their paths
go to BASE.txt, one a line, sorted byte-wise.
"""
import argparse
import os
import struct

LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
EXTS = ["ZIP", "zip", "ARJ", "txt", "LZH"]


def synthetic_names(count, stride, txt=0):
    """COUNT names sorted byte-wise; TXT of them, spread evenly, end in .TXT."""
    step = count // txt if txt else 0

    def ext(i):
        return "TXT" if step and i % step == 0 and i // step < txt else EXTS[i % 5]

    names = [f"{LETTERS[(i * stride) % 62]}{(i * 7919) % 1000003:07d}.{ext(i)}" for i in range(count)]
    names.sort(key=lambda n: n.encode())
    return names


def write_index(base, names, path_of):
    """BASE.data, BASE.offset and BASE.lookup for the sorted names; the path
    field of the entry with ordinal n and name is path_of(n, name)."""
    data, offsets, lookup = bytearray(), bytearray(), []
    for ordinal, name in enumerate(names, 1):
        offsets += struct.pack("<I", len(data))
        if not lookup or lookup[-1][0] != name[0]:
            lookup.append([name[0], len(data), ordinal, ordinal])
        lookup[-1][3] = ordinal
        data += f"{name}\x1f{path_of(ordinal, name)}\n".encode()
    with open(base + ".data", "wb") as out:
        out.write(data)
    with open(base + ".offset", "wb") as out:
        out.write(offsets)
    with open(base + ".lookup", "w") as out:
        out.write("".join(f"{l} {o} {f} {t}\n" for l, o, f, t in lookup))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("base")
    parser.add_argument("count", type=int)
    parser.add_argument("stride", type=int, nargs="?", default=31)
    parser.add_argument("area", nargs="?", default="/bench/area")
    parser.add_argument("--txt", type=int, default=0)
    args = parser.parse_args()
    real = []

    def path_of(ordinal, name):
        directory = f"{args.area}{ordinal % 97}/"
        if name.endswith(".TXT"):
            real.append(directory + name)
        return directory

    write_index(args.base, synthetic_names(args.count, args.stride, args.txt), path_of)
    open(args.base + ".alias", "wb").close()
    if args.txt:
        for path in real:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "wb").close()
        real.sort(key=lambda p: p.encode())
        with open(args.base + ".txt", "w") as out:
            out.write("".join(p + "\n" for p in real))


if __name__ == "__main__":
    main()
