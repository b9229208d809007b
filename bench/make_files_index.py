#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes a synthetic index whose matches are real files, for counting the
system calls an answer spends on each file it names.

make_files_index.py BASE AREA [COUNT [SENT]]

The names are those of make_index.py (stride 7), COUNT of them (default
999,999), in the alias form: 97 file areas AREA/area0 .. AREA/area96, each an
alias line and recorded in BASE.gen as tulix-index records them. SENT entries
(default 8,932), spread over the whole file, end in ".TXT" and are empty files
on disk in their area, so that "*.TXT" names exactly them. The entries that
end in ".txt" lie in AREA/areaN/gone, a directory that does not exist: under
AnyCase "*.TXT" matches them too, and finds their files gone.
"""
import os
import struct
import sys

base, area = sys.argv[1], os.path.abspath(sys.argv[2])
count = int(sys.argv[3]) if len(sys.argv) > 3 else 999999
sent = int(sys.argv[4]) if len(sys.argv) > 4 else 8932
stride, areas = 7, 97
letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
exts = ["ZIP", "zip", "ARJ", "txt", "LZH"]
spacing = max(1, count // sent)
names = []
for i in range(count):
    ext = "TXT" if i % spacing == 0 and i // spacing < sent else exts[i % 5]
    names.append(f"{letters[(i * stride) % 62]}{(i * 7919) % 1000003:07d}.{ext}")
names.sort(key=lambda n: n.encode())

directories = [f"{area}/area{k}" for k in range(areas)]
directories += [f"{area}/area{k}/gone" for k in range(areas)]
positions, alias = [], bytearray()
for directory in directories:
    positions.append(len(alias))
    alias += f"{directory}\n".encode()

data, offsets, lookup = bytearray(), bytearray(), []
for ordinal, name in enumerate(names, 1):
    offsets += struct.pack("<I", len(data))
    if not lookup or lookup[-1][0] != name[0]:
        lookup.append([name[0], len(data), ordinal, ordinal])
    lookup[-1][3] = ordinal
    k = ordinal % areas
    if name.endswith(".TXT"):
        os.makedirs(directories[k], exist_ok=True)
        open(os.path.join(directories[k], name), "wb").close()
    elif name.endswith(".txt"):
        k += areas
    data += f"{name}\x1f%{positions[k]}%/\n".encode()
for directory in directories[:areas]:
    os.makedirs(directory, exist_ok=True)

files = {".data": data, ".lookup": "".join(f"{l} {o} {f} {t}\n" for l, o, f, t in lookup).encode(),
         ".alias": alias, ".offset": offsets}
for suffix, content in files.items():
    with open(base + suffix, "wb") as out:
        out.write(content)
generation = "tulix-index-generation 2\n"
for word, suffix in (("data", ".data"), ("lookup", ".lookup"), ("alias", ".alias"), ("offset", ".offset")):
    status = os.stat(base + suffix)
    generation += (f"{word} {status.st_ino} {status.st_size} "
                   f"{status.st_mtime_ns // 10**9}.{status.st_mtime_ns % 10**9:09d}\n")
generation += "".join(f"area {directory}\n" for directory in directories[:areas])
with open(base + ".gen", "w") as out:
    out.write(generation)
