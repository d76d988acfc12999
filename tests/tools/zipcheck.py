#!/usr/bin/env python3
"""Reads a zip archive with Python's zipfile and prints what it found as JSON:
the first member that fails to read back (zipfile checks each member's CRC-32
as it reads it, as testzip does) and, per member, its header fields and the
CRC-32 and length of the data read back."""
import json
import sys
import zipfile
import zlib


def read_member(z, info):
    """CRC-32 and length of a member's data, read in pieces so that members
    of several GiB fit in memory."""
    crc, length = 0, 0
    with z.open(info) as f:
        while True:
            piece = f.read(1 << 20)
            if not piece:
                return crc, length
            crc = zlib.crc32(piece, crc)
            length += len(piece)


with zipfile.ZipFile(sys.argv[1]) as z:
    out = {"bad": None, "entries": []}
    for info in z.infolist():
        try:
            crc, length = read_member(z, info)
        except (zipfile.BadZipFile, zlib.error, OSError) as e:
            out["bad"] = out["bad"] or "%s: %s" % (info.filename, e)
            crc, length = 0, 0
        out["entries"].append({
            "name": info.filename,
            "size": info.file_size,
            "method": info.compress_type,
            "flags": info.flag_bits,
            "date": list(info.date_time),
            "dir": info.is_dir(),
            "crc": crc,
            "len": length,
        })
print(json.dumps(out, ensure_ascii=False, separators=(",", ":")))
