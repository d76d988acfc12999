#!/usr/bin/env python3
"""Turns Unicode's CaseFolding.txt (simple folds, status C and S) and the
simple lower-case mappings of UnicodeData.txt into sorted C++ tables of
{code point, mapped code point}."""
import os
import sys

src, dst = sys.argv[1], sys.argv[2]
fold = []
with open(src, encoding="utf-8") as f:
    for line in f:
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        code, status, mapping = [p.strip() for p in line.split(";")[:3]]
        if status in ("C", "S"):
            fold.append((int(code, 16), int(mapping, 16)))
lower = []
with open(os.path.join(os.path.dirname(src), "UnicodeData.txt"), encoding="utf-8") as f:
    for line in f:
        p = line.split(";")
        if len(p) > 13 and p[13].strip():
            lower.append((int(p[0], 16), int(p[13], 16)))
os.makedirs(os.path.dirname(dst), exist_ok=True)
with open(dst, "w", encoding="utf-8") as out:
    out.write("// generated from %s and UnicodeData.txt\n" % src)
    out.write("static const CaseMap kFold[] = {\n")
    for a, b in sorted(fold):
        out.write("{0x%X, 0x%X},\n" % (a, b))
    out.write("};\nstatic const CaseMap kLower[] = {\n")
    for a, b in sorted(lower):
        out.write("{0x%X, 0x%X},\n" % (a, b))
    out.write("};\n")
