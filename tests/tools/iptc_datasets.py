#!/usr/bin/python3
"""Prints the IPTC datasets of a picture as Pillow reads them.

    iptc_datasets.py PICTURE

One line per dataset, sorted: "RECORD:DATASET LENGTH SHA-256-PREFIX TEXT", where TEXT
is the value's first 40 characters (as ASCII, others as "?"). A repeated dataset gives
one line per value, in the file's order. "none" when there is no IPTC block, and
"unreadable" when Pillow cannot read the picture or its block.
"""
import hashlib
import sys

from PIL import Image, IptcImagePlugin

try:
    with Image.open(sys.argv[1]) as picture:
        info = IptcImagePlugin.getiptcinfo(picture)
except Exception:  # any reader failure is reported, not raised
    print("unreadable")
    sys.exit(0)
if not info:
    print("none")
    sys.exit(0)
for (record, dataset), values in sorted(info.items()):
    for value in values if isinstance(values, list) else [values]:
        text = "".join(chr(b) if 32 <= b < 127 else "?" for b in value[:40])
        print(f"{record}:{dataset} {len(value)} {hashlib.sha256(value).hexdigest()[:12]} {text}")
