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
import sys

sys.dont_write_bytecode = True  # nothing written beside the sources
from make_index import synthetic_names, write_index  # noqa: E402

base, area = sys.argv[1], os.path.abspath(sys.argv[2])
count = int(sys.argv[3]) if len(sys.argv) > 3 else 999999
sent = int(sys.argv[4]) if len(sys.argv) > 4 else 8932
areas = 97

directories = [f"{area}/area{k}" for k in range(areas)]
directories += [f"{area}/area{k}/gone" for k in range(areas)]
positions, alias = [], bytearray()
for directory in directories:
    positions.append(len(alias))
    alias += f"{directory}\n".encode()
for directory in directories[:areas]:
    os.makedirs(directory, exist_ok=True)


def path_of(ordinal, name):
    k = ordinal % areas
    if name.endswith(".TXT"):
        open(os.path.join(directories[k], name), "wb").close()
    elif name.endswith(".txt"):
        k += areas
    return f"%{positions[k]}%/"


write_index(base, synthetic_names(count, 7, sent), path_of)
with open(base + ".alias", "wb") as out:
    out.write(alias)
generation = "tulix-index-generation 2\n"
for word, suffix in (("data", ".data"), ("lookup", ".lookup"), ("alias", ".alias"), ("offset", ".offset")):
    status = os.stat(base + suffix)
    generation += (f"{word} {status.st_ino} {status.st_size} "
                   f"{status.st_mtime_ns // 10**9}.{status.st_mtime_ns % 10**9:09d}\n")
generation += "".join(f"area {directory}\n" for directory in directories[:areas])
with open(base + ".gen", "w") as out:
    out.write(generation)
