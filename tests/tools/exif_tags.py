#!/usr/bin/python3
"""Prints the EXIF tags of a picture as Pillow reads them.

    exif_tags.py PICTURE

One line per item, "KEY<TAB>VALUE":
  size      WIDTHxHEIGHT of the picture
  frames    how many pictures the file holds (a TIFF thumbnail is a second one)
  main.0xID, exif.0xID, gps.0xID
            each tag of the main directory, the Exif directory and the GPS directory:
            text as it is, fractions as NUM/DEN, up to 16 values separated by spaces
            (more as "values:" and their number), up to 8 raw bytes as "hex:" and their
            hexadecimal digits, more as "bytes:" and their number.
A TIFF file whose pixels Pillow cannot decode (floating-point colour, say) has its tags
read by Pillow's TIFF directory parser alone; its frames are counted along the chain of
directories. Prints "unreadable" alone when Pillow cannot read the tags.
"""
import struct
import sys

from PIL import Image

EXIF_IFD = 0x8769
GPS_IFD = 0x8825


def text(value):
    if isinstance(value, tuple):
        return " ".join(text(v) for v in value) if len(value) <= 16 else f"values:{len(value)}"
    if isinstance(value, bytes):
        return f"hex:{value.hex()}" if len(value) <= 8 else f"bytes:{len(value)}"
    if hasattr(value, "numerator") and hasattr(value, "denominator") and not isinstance(value, int):
        return f"{value.numerator}/{value.denominator}"
    return str(value).rstrip("\0")


def tiff_directories(data):
    """How many directories a classic TIFF file chains, at most 64."""
    order = "<" if data[:2] == b"II" else ">"
    offset, count = struct.unpack(order + "I", data[4:8])[0], 0
    while offset and count < 64 and offset + 2 <= len(data):
        entries = struct.unpack(order + "H", data[offset:offset + 2])[0]
        link = offset + 2 + 12 * entries
        offset = struct.unpack(order + "I", data[link:link + 4])[0] if link + 4 <= len(data) else 0
        count += 1
    return count


def tag_lines(exif):
    lines = []
    for name, tags in (("main", exif), ("exif", exif.get_ifd(EXIF_IFD)), ("gps", exif.get_ifd(GPS_IFD))):
        for key, value in sorted(tags.items()):
            if name == "main" and key in (EXIF_IFD, GPS_IFD):
                continue
            lines.append(f"{name}.0x{key:04x}\t{text(value)}")
    return lines


def main():
    path = sys.argv[1]
    try:
        with open(path, "rb") as f:
            data = f.read()
        try:
            with Image.open(path) as picture:
                size, frames = picture.size, getattr(picture, "n_frames", 1)
                tags = tag_lines(picture.getexif())
        except Exception:  # pixels Pillow does not decode: the directories alone
            if data[:4] not in (b"II*\0", b"MM\0*"):
                raise
            exif = Image.Exif()
            exif.load(data)
            size, frames = (exif.get(0x0100), exif.get(0x0101)), tiff_directories(data)
            tags = tag_lines(exif)
    except Exception:  # any reader failure is reported, not raised
        print("unreadable")
        return
    print("\n".join([f"size\t{size[0]}x{size[1]}", f"frames\t{frames}"] + tags))


if __name__ == "__main__":
    main()
