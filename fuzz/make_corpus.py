#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/,
made from the example node and the cases of the unit tests."""
import io
import os
import struct
import tarfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")
SEP = b"\x1e\x1e\x1e"
US = b"\x1f"


def read(path):
    with open(os.path.join(ROOT, path), "rb") as f:
        return f.read()


def write(target, name, content):
    directory = os.path.join(CORPUS, target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as f:
        f.write(content)


def index(entries, aliases, offsets=True):
    """The four files of an index as tulix-index lays them out."""
    entries = sorted(entries, key=lambda e: e[0])
    data, lookup, offset = b"", b"", b""
    runs = []
    for ordinal, (name, field, password) in enumerate(entries, 1):
        offset += struct.pack("<I", len(data))
        if not runs or runs[-1][0] != name[:1]:
            runs.append([name[:1], len(data), ordinal, ordinal])
        runs[-1][3] = ordinal
        data += name + US + field + (US + password if password else b"") + b"\n"
    for letter, at, first, last in runs:
        lookup += b"%s %d %d %d\n" % (letter, at, first, last)
    alias = b"".join(a + b"\n" for a in aliases)
    return data, lookup, alias, offset if offsets else b""


def main():
    write("srif_config", "example.cfg", read("example/etc/srif.cfg"))
    write("srif_config", "small.cfg",
          b'Address 2:5020/1\nAddress 1:2/3.4@fidonet\nIndex idx\nSetMode AnyCase RemoveReq\n'
          b'Limit 2:* Files 5 Bytes 2MB\nLimit * Bytes "20 kB"\nMailHeader "a b" MailHeader c\n'
          b'MailFooter end\nMailDir out\nLogFile srif.log\n')
    write("index_script", "example.cfg", read("example/etc/index.cfg"))
    write("index_script", "small.cfg",
          b"LogFile index.log\nSetMode PathAliases BinarySearch\nExclude files.bbs\nExclude *.bbs\n"
          b"FileArea area AutoMagic Depth 2 PW secret\nFileArea . Depth 1\nMagicPath magic\n"
          b"Magic README File magic.lst PW pw\nIndex idx\nReset SetMode Excludes\n"
          b"FileArea area Depth 11\nIndex second\n")
    write("list_script", "example.cfg", read("example/etc/list.cfg"))
    write("list_script", "small.cfg",
          b"LogFile list.log\n"
          b"Define files.bbs NameFormat DOS DatePos 14 DateFormat US DescPos 23\n"
          b"Define Filelist NameFormat Long NameWidth 14 SizePos 16 SizeWidth 6 SizeFormat Unit "
          b"DatePos 23 DateFormat ISO DescPos 2.3 DescWidth 40\n"
          b"Exclude dir.bbs\nInfoMode files.bbs dir.bbs Update Skips\nFileList files.txt\n"
          b'AddText "All files"\nFileArea Area Path area\nFileArea Sub Path area Info "x y"\n'
          b"Reset InfoMode Excludes\nFileList other.txt\nFileArea Top Path .\n")
    # A free-form files.bbs made by the script itself (a list named files.bbs),
    # then read and rewritten in Update mode.
    write("list_script", "free.cfg",
          b"Define files.bbs Free\n"
          b"Define Filelist NameFormat Long NameWidth 20 DescPos 30 DescWidth 40\n"
          b'FileList files.bbs\nAddText "-- heading --"\nAddText "list.cfg [3] the script"\n'
          b'AddText "  second line"\nAddText "gone.txt a file that is gone"\n'
          b"FileList other.txt\nInfoMode files.bbs Update\nFileArea A Path . Depth 1\n")
    # The outputs beside a list: descriptions from archives, new files, ZIP, page.
    write("list_script", "publish.cfg",
          b"Define files.bbs Free\n"
          b"Define Filelist NameFormat Long NameWidth 20 DescPos 30 DescWidth 40\n"
          b"InfoMode files.bbs Update Diz\nCharset CP850\n"
          b"FileList all.txt\nZip\nHtmlList all.html\nFileArea A Path area Depth 1\n"
          b"FileList new.txt Newer 14\nZip NEW.ZIP\nFileArea A Path . Depth 2\n")
    write("srif_reader", "example.srif", read("example/node/inbound/example.srif"))
    write("srif_reader", "ouraka.srif",
          b"Sysop John Doe\r\nAKA 2:5020/7\r\nAKA 21:1/5@fsxnet\r\nOurAKA 21:1/100@fsxnet\r\n"
          b"RequestList a.req\r\nResponseList a.rsp\r\nRemoteStatus UNPROTECTED\r\n"
          b"SystemStatus UNLISTED\r\n")
    example_req = read("example/node/inbound/example.req")
    write("request_list", "example", b"\x00" + example_req)
    write("request_list", "anycase", b"\x01" + example_req)
    write("request_list", "passwords",
          b'\x00files.zip !secret\r\n"two words" !\n*.* !x extra\n\\"quoted\\"\n# none\n')
    for i, text in enumerate([b"2:5020/1234.5@fidonet", b"1:1/2", b"21:1/100.0@fsxnet",
                              b"65535:65535/65535.65535", b"2:5020/", b"+2: 5020/0"]):
        write("ftn_address", "address%d" % i, text)
    entries = [(b"readme.txt", b"./", None), (b"file.zip", b"%0%/", None),
               (b"a.txt", b"%2%/", None), (b"secret.txt", b"./readme.txt", b"pw"),
               (b"README", b"magic.lst", None), (b"b.zip", b"area/", None)]
    aliases = [b".", b"area", b"area/sub"]
    for mode in (0, 1, 3):
        write("index_search", "mode%d" % mode, bytes([mode]) + SEP.join(index(entries, aliases)))
    write("index_search", "requests",
          b"\x01" + SEP.join(index(entries, aliases)) + SEP + b"r*\n*.TXT\nsecret.txt !pw\n?\n")
    names = b"\n".join(n for n, _, _ in entries) + b"\nA.ZIP\nFoo.zip\nFZ\nx\nxx\n,comma\n\xff\xfe.bin\n"
    requests = (b"*\n**\n?\n??\n*?\n?*\n*.zip\n*X*\n????\n*?*?\nF*\nREAD*.T?T\nx?\n"
                b"readme.txt\nreadme.txt !pw\n*e*e*\n\xff*\n,*\n*????????????\n")
    for mode in (0, 1, 2, 3, 5):
        write("index_complete", "mode%d" % mode, bytes([mode]) + names + SEP + requests)
    # Enough requests for the searcher to change its way of scanning.
    write("index_complete", "many", b"\x00" + names + SEP + requests * 15)
    write("index_search", "nooffsets", b"\x01" + SEP.join(index(entries, aliases, False)))

    bbs_layouts = [
        (b"Define files.bbs NameFormat DOS DatePos 14 DateFormat US DescPos 23", b"",
         b"a.txt        12-24-26 The letter a\n"
         b"b.zip        01-02-03 The letter b\n"
         b"                      and a second line\n"
         b"gone.txt     01-01-99 Described only\n"),
        (b"Define files.bbs NameFormat DOS CounterPos 14 CounterFormat Square-2 DescPos 19",
         b"InfoMode files.bbs Strict\n", read("example/node/areas/docs/files.bbs")),
        (b"Define files.bbs NameFormat Long NameWidth 12 SizePos 14 SizeFormat Bytes-8 DescPos 23",
         b"InfoMode files.bbs Skips\n", b"a.txt        12 The letter\nlong.name   976k x\n  more\n"),
        (b"Define files.bbs NameFormat DOS DatePos 14 DateFormat ISO DescPos 25", b"",
         b"b.zip        2026-12-24 Christmas\r\nC.TXT\n"),
        (b"Define files.bbs Free", b"InfoMode files.bbs\n",
         b"-- heading --\r\na.txt [5] The letter a\r\n  more\r\n+ plus\n| bar\n"
         b"b.zip\tTab [x] desc\nc.txt [ 12]\n"),
    ]
    for i, (layout, modes, lines) in enumerate(bbs_layouts):
        write("bbs_line", "layout%d" % i, layout + b"\n" + modes + lines)
    write("define", "bbs", b"\n".join(l for l, _, _ in bbs_layouts) + b"\n" +
          b"define FILES.BBS nameformat long namewidth 20 descpos 22\n"
          b"Define files.bbs NameFormat DOS DescPos 13\n")
    write("define", "list",
          b"Define Filelist NameFormat DOS SizePos 14 SizeWidth 6 SizeFormat Unit DatePos 21 "
          b"DateFormat ISO CounterPos 32 CounterFormat Square-2 DescPos 37 DescWidth 42\n"
          b"Define Filelist NamePos 1.1 NameFormat DOS SizePos 1.14 SizeWidth 6 SizeFormat Bytes "
          b"DescPos 2-5 DescWidth 30\n")

    # Archives that hold a FILE_ID.DIZ or a DESC.SDI, and a DIZ text itself.
    diz = (b"\x1b[1;33mSUPERPKG\x1b[0m v1.0\r\n[99999]\r\n"
           b"OTHER.ZIP  [3] looks like an entry\r\n\t| art \xc9\xcd\xbb\r\n\x1a")
    write("diz", "file_id.diz", diz)
    for name, member in (("zip", "FILE_ID.DIZ"), ("sdi.zip", "DESC.SDI")):
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
            for member_name, data in (("tool.exe", b"MZ" * 64), (member, diz)):
                info = zipfile.ZipInfo(member_name, (2013, 5, 1, 12, 0, 0))
                info.compress_type = zipfile.ZIP_DEFLATED
                archive.writestr(info, data)
        write("diz", name, buffer.getvalue())
    for compression in ("gz", "xz", "bz2"):
        buffer = io.BytesIO()
        with tarfile.open(fileobj=buffer, mode="w:" + compression,
                          format=tarfile.USTAR_FORMAT) as archive:
            for member_name, data in (("pkg/a.txt", b"a" * 100), ("pkg/file_id.diz", diz)):
                info = tarfile.TarInfo(member_name)
                info.size, info.mtime = len(data), 1367409600
                archive.addfile(info, io.BytesIO(data))
        raw = buffer.getvalue()
        if compression == "gz":  # gzip stores the time of writing: make it fixed
            raw = raw[:4] + struct.pack("<I", 1367409600) + raw[8:]
        write("diz", "tar." + compression, raw)

    # Lines at and beyond the line limit of the readers (4094 characters and
    # a line feed), so that the fuzzer may make inputs that long.
    long_name = b"L" * 4092
    write("index_search", "longlines",
          b"\x01" + SEP.join(index(entries + [(long_name, b"./", None)], aliases + [b"d" * 4093]))
          + SEP + b"L*\n" + b"x" * 4100 + b"\n*\n")
    write("request_list", "longlines", b"\x00" + b"A" * 4094 + b"\nreadme.txt\n" + b"B" * 4200)
    write("srif_reader", "longlines",
          b"Sysop " + b"S" * 4088 + b"\nAKA 2:5020/7\nRequestList " + b"r" * 4100 + b"\n")
    write("srif_config", "longlines",
          b"Address 2:5020/1\nIndex idx\nMailHeader \"" + b"h" * 4085 + b"\"\nMailFooter " +
          b"f" * 4100 + b"\n")
    write("list_script", "longlines",
          b"Define Filelist NameFormat DOS DescPos 14 DescWidth 60\nFileList list.txt\nAddText " +
          b"t" * 4086 + b"\nAddText " + b"u" * 4100 + b"\n")
    write("bbs_line", "longlines",
          b"Define files.bbs NameFormat DOS DescPos 14\na.txt        " + b"d" * 4081 +
          b"\n             " + b"e" * 4090 + b"\nb.zip        " + b"f" * 4100 + b"\n")


if __name__ == "__main__":
    main()
