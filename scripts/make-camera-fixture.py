#!/usr/bin/env python3
"""Makes the small camera photos of tests/fixtures/jpeg/ from real camera photos.

The pixels are reduced to a small size and the camera's EXIF segment is kept byte for
byte, except for the Orientation tags when an orientation is given. Its picture
dimensions stay the camera's and its thumbnail stays, so an output that copies them
blindly shows stale values.

camera-rotated-exif.jpg: a Canon PowerShot S5 IS photo (public-domain US Navy photo,
2788 x 2085) with Make, Model, the original date and a thumbnail, held sideways
(orientation 6) and reduced to 160 x 120:

  /usr/bin/python3 scripts/make-camera-fixture.py SOURCE.JPG tests/fixtures/jpeg/camera-rotated-exif.jpg

camera-gps.jpg: a phone photo (4608 x 1976) with a GPS position, time offsets and
the Exif tags in their usual places, reduced to 160 x 69 with its orientation kept:

  /usr/bin/python3 scripts/make-camera-fixture.py --orientation keep --size 160x69 \
      SOURCE.jpg tests/fixtures/jpeg/camera-gps.jpg
"""
import io
import struct
import sys

from PIL import Image


def app1_exif(data):
    """The first APP1 "Exif" segment of JPEG data, marker and length included."""
    pos = 2
    while pos + 4 <= len(data) and data[pos] == 0xFF:
        marker, length = data[pos + 1], struct.unpack(">H", data[pos + 2:pos + 4])[0]
        if marker == 0xE1 and data[pos + 4:pos + 10] == b"Exif\0\0":
            return bytearray(data[pos:pos + 2 + length])
        if marker == 0xDA:
            break
        pos += 2 + length
    raise SystemExit("no EXIF segment")


def set_orientation(segment, value):
    """Sets the Orientation tag of the main directory and of the thumbnail's directory
    (this photo has one in each; readers that merge the two take the second)."""
    tiff = 10
    order = "<" if segment[tiff:tiff + 2] == b"II" else ">"
    offset = struct.unpack(order + "I", segment[tiff + 4:tiff + 8])[0]
    found = 0
    while offset:
        ifd = tiff + offset
        count = struct.unpack(order + "H", segment[ifd:ifd + 2])[0]
        for i in range(count):
            entry = ifd + 2 + 12 * i
            if struct.unpack(order + "H", segment[entry:entry + 2])[0] == 0x0112:
                segment[entry + 8:entry + 10] = struct.pack(order + "H", value)
                found += 1
        offset = struct.unpack(order + "I", segment[ifd + 2 + 12 * count:ifd + 6 + 12 * count])[0]
    if not found:
        raise SystemExit("no Orientation tag")


def main():
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("--orientation", default="6", help="Orientation to set, or keep")
    parser.add_argument("--size", default="160x120", help="WIDTHxHEIGHT of the pixels")
    parser.add_argument("source")
    parser.add_argument("target")
    args = parser.parse_args()
    width, height = (int(side) for side in args.size.split("x"))
    with open(args.source, "rb") as f:
        data = f.read()
    segment = app1_exif(data)
    if args.orientation != "keep":
        set_orientation(segment, int(args.orientation))
    small = io.BytesIO()
    Image.open(io.BytesIO(data)).resize((width, height), Image.LANCZOS).save(small, "JPEG", quality=85)
    pixels = small.getvalue()
    with open(args.target, "wb") as f:
        f.write(pixels[:2] + bytes(segment) + pixels[2:])


if __name__ == "__main__":
    main()
