#!/usr/bin/env python3
"""Makes tests/fixtures/jpeg/camera-rotated-exif.jpg: a small camera photo held sideways.

The source is a real camera photo (Canon PowerShot S5 IS, public-domain US Navy photo,
2788 x 2085) whose EXIF block has Make, Model, the original date and a thumbnail. The
pixels are reduced to 160 x 120 and the camera's EXIF segment is kept byte for byte,
except for the Orientation tags, which are set to 6 (turn 90 degrees clockwise). Its
picture dimensions stay the camera's (2788 x 2085) and its thumbnail stays, so an output
that copies them blindly shows stale values.

  /usr/bin/python3 scripts/make-camera-fixture.py SOURCE.JPG tests/fixtures/jpeg/camera-rotated-exif.jpg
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
    source, target = sys.argv[1], sys.argv[2]
    with open(source, "rb") as f:
        data = f.read()
    segment = app1_exif(data)
    set_orientation(segment, 6)
    small = io.BytesIO()
    Image.open(io.BytesIO(data)).resize((160, 120), Image.LANCZOS).save(small, "JPEG", quality=85)
    pixels = small.getvalue()
    with open(target, "wb") as f:
        f.write(pixels[:2] + bytes(segment) + pixels[2:])


if __name__ == "__main__":
    main()
