#!/usr/bin/python3
"""Prints what Pillow sees of each picture's orientation and XMP packet.

    xmp_facts.py PICTURE...

One line per picture, in order, of space-separated key=value pairs: size (as Pillow
reads the picture), upright (its size after ImageOps.exif_transpose, which turns the
picture by the EXIF orientation, or by the XMP one where Pillow reads that), xmp (the
number of bytes of the XMP packet, 0 for none), and the value of each of
tiff:Orientation, tiff:ImageWidth, tiff:ImageLength, exif:PixelXDimension and
exif:PixelYDimension found in the packet, as attribute or element, joined by "," when
there is more than one. "unreadable" when Pillow cannot open the file.
"""
import re
import sys

from PIL import Image, ImageOps

NAMES = ["tiff:Orientation", "tiff:ImageWidth", "tiff:ImageLength", "exif:PixelXDimension", "exif:PixelYDimension"]


def packet_of(picture):
    """The XMP packet where Pillow 9.4 keeps it for each format."""
    for marker, body in getattr(picture, "applist", []):
        if marker == "APP1" and body.startswith(b"http://ns.adobe.com/xap/1.0/\0"):
            return body[29:].decode("utf-8", "replace")
    for key in ("xmp", "XML:com.adobe.xmp"):
        if key in picture.info:
            value = picture.info[key]
            return value if isinstance(value, str) else value.decode("utf-8", "replace")
    tags = getattr(picture, "tag_v2", None)
    if tags is not None and 700 in tags:
        value = tags[700]
        return value if isinstance(value, str) else bytes(value).decode("utf-8", "replace")
    return ""


for path in sys.argv[1:]:
    try:
        with Image.open(path) as picture:
            picture.load()
            packet = packet_of(picture)
            upright = ImageOps.exif_transpose(picture)
            fields = [f"size={picture.width}x{picture.height}", f"upright={upright.width}x{upright.height}",
                      f"xmp={len(packet)}"]
    except Exception:  # any reader failure is reported, not raised
        print("unreadable")
        continue
    for name in NAMES:
        found = re.findall(r"(?<!/)" + re.escape(name) + r"""(?:\s*=\s*["']([^"']*)["']|>([^<]*)<)""", packet)
        values = [a or b for a, b in found]
        if values:
            fields.append(f"{name}={','.join(v.strip() for v in values)}")
    print(" ".join(fields))
