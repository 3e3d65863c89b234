#!/usr/bin/python3
"""Prints the size of a picture as a reader sees it: "WIDTH HEIGHT".

    picture_size.py READER PICTURE    READER: magick (ImageMagick), vips (libvips), jxr (jxrlib's
                                      decoder, then ImageMagick) or netpbm (xpm only: xpmtoppm);
                                      each decodes the whole picture
    picture_size.py upright PHOTO     the photo's size once turned upright by its EXIF orientation (Pillow)

Exit status 2 when the reader cannot read the picture.
"""
import os
import subprocess
import sys
import tempfile


def magick_size(path):
    out = subprocess.run(["/usr/bin/convert", path + "[0]", "-format", "%w %h", "info:"], capture_output=True,
                         check=False)
    if out.returncode != 0 or not out.stdout:
        raise RuntimeError(out.stderr.decode(errors="replace"))
    w, h = out.stdout.split()
    return int(w), int(h)


def size_with(reader, path):
    if reader == "magick":
        return magick_size(path)
    if reader == "vips":
        out = subprocess.run(["vips", "avg", path], capture_output=True, check=False)  # decodes every pixel
        if out.returncode != 0:
            raise RuntimeError(out.stderr.decode(errors="replace"))
        sizes = [subprocess.run(["vipsheader", "-f", field, path], capture_output=True, check=True).stdout
                 for field in ("width", "height")]
        return int(sizes[0]), int(sizes[1])
    if reader == "jxr":
        with tempfile.TemporaryDirectory() as tmp:
            target = os.path.join(tmp, "out.tif")
            out = subprocess.run(["JxrDecApp", "-i", path, "-o", target], capture_output=True, check=False)
            if out.returncode != 0 or not os.path.exists(target):
                raise RuntimeError(out.stdout.decode(errors="replace"))
            return magick_size(target)
    if reader == "netpbm" and path.endswith(".xpm"):
        with open(path, "rb") as f:
            out = subprocess.run(["xpmtoppm"], stdin=f, capture_output=True, check=False)
        fields = out.stdout[:64].split()
        if out.returncode != 0 or len(fields) < 3 or fields[0] != b"P6":
            raise RuntimeError(out.stderr.decode(errors="replace"))
        return int(fields[1]), int(fields[2])
    raise SystemExit("unknown reader " + reader)


def main():
    reader, path = sys.argv[1], sys.argv[2]
    try:
        if reader == "upright":
            from PIL import Image, ImageOps
            with Image.open(path) as im:
                w, h = ImageOps.exif_transpose(im).size
        else:
            w, h = size_with(reader, path)
    except Exception as error:  # any reader failure is an unreadable picture
        print("unreadable: %s" % error)
        return 2
    print(w, h)
    return 0


if __name__ == "__main__":
    sys.exit(main())
