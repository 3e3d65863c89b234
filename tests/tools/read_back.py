#!/usr/bin/python3
"""Reads a picture with another program's reader and compares it with a reference.

    read_back.py READER PICTURE REFERENCE.ppm

READER is pil (Pillow), magick (ImageMagick's convert), netpbm (the netpbm converters),
jxr (jxrlib's decoder) or vips (libvips, which takes the picture into sRGB as its own
colour model says: linear light for OpenEXR, Radiance HDR and LogLuv TIFF). A reader
with "+linear" after its name reads a file whose values are linear light and that the
reader itself hands over as they are: they are taken into sRGB here. REFERENCE is a binary PPM (8 bits) of the picture that was
written. Prints one line: "WIDTH HEIGHT BLOCK_DIFF CORNER MAXVAL PIXEL_DIFF", where BLOCK_DIFF is
the mean absolute difference of the grey level (luma) of 8 x 8 blocks (0 to 255; dithering and
palettes average out over a block), CORNER is the grey level of the top-left pixel in
the file's own scale, MAXVAL that scale's full white and PIXEL_DIFF the mean absolute
difference of single pixels' grey levels (0 to 255; it also covers pictures smaller
than a block). Exit status 2 when the reader
cannot read the file.
"""
import os
import subprocess
import sys
import tempfile


def parse_pnm(data):
    """(width, height, maxval, channels, samples) of a P2/P3/P5/P6/P7/Pf/PF stream."""
    magic = data[:2]
    if magic in (b"PF", b"Pf"):
        fields, pos = [], 2
        while len(fields) < 3:
            while data[pos:pos + 1].isspace():
                pos += 1
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        pos += 1
        import struct
        width, height, scale = int(fields[0]), int(fields[1]), float(fields[2])
        channels = 3 if magic == b"PF" else 1
        fmt = ("<" if scale < 0 else ">") + "f" * (width * height * channels)
        values = struct.unpack(fmt, data[pos:pos + 4 * width * height * channels])
        rows = [values[r * width * channels:(r + 1) * width * channels] for r in range(height)]
        rows.reverse()  # PFM stores the bottom row first
        samples = [min(65535, max(0, round(v * 65535))) for row in rows for v in row]
        return width, height, 65535, channels, samples
    if magic == b"P7":
        header, pos = {}, 3
        while True:
            end = data.index(b"\n", pos)
            line = data[pos:end].decode()
            pos = end + 1
            if line == "ENDHDR":
                break
            if line and not line.startswith("#"):
                key, _, value = line.partition(" ")
                header[key] = value
        width, height = int(header["WIDTH"]), int(header["HEIGHT"])
        maxval, depth = int(header["MAXVAL"]), int(header["DEPTH"])
        body = data[pos:]
    else:
        fields, pos = [], 2
        count = 2 if magic in (b"P1", b"P4") else 3
        while len(fields) < count:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos)
                continue
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(int(data[pos:end]))
            pos = end
        pos += 1
        width, height = fields[0], fields[1]
        maxval = fields[2] if count == 3 else 1
        depth = 3 if magic in (b"P3", b"P6") else 1
        body = data[pos:]
        if magic == b"P4":
            stride = (width + 7) // 8
            samples = []
            for r in range(height):
                row = body[r * stride:(r + 1) * stride]
                samples.extend(0 if (row[x // 8] >> (7 - x % 8)) & 1 else 1 for x in range(width))
            return width, height, 1, 1, samples
        if magic in (b"P1", b"P2", b"P3"):
            values = [int(v) for v in body.split()]
            if magic == b"P1":
                values = [1 - v for v in values]
            return width, height, maxval, depth, values
    step = 2 if maxval > 255 else 1
    n = width * height * depth
    if step == 1:
        samples = list(body[:n])
    else:
        samples = [(body[2 * i] << 8) | body[2 * i + 1] for i in range(n)]
    return width, height, maxval, depth, samples


def grey_levels(width, height, maxval, channels, samples):
    """Grey level 0..255 (luma) of every pixel, alpha left out."""
    scale = 255.0 / maxval
    out = []
    for i in range(width * height):
        if channels >= 3:
            r, g, b = samples[i * channels:i * channels + 3]
            out.append((0.299 * r + 0.587 * g + 0.114 * b) * scale)
        else:
            out.append(samples[i * channels] * scale)
    return out


def srgb_from_linear(value):
    """The sRGB level (0 to 1) of an amount of linear light (0 to 1)."""
    value = min(1.0, max(0.0, value))
    return value * 12.92 if value <= 0.0031308 else 1.055 * value ** (1 / 2.4) - 0.055


def read_with(reader, path):
    reader, _, modifier = reader.partition("+")
    linear = modifier == "linear"
    if reader == "pil":
        from PIL import Image
        with Image.open(path) as im:
            im.load()
            w, h = im.size
            if im.mode.startswith("I"):
                maxval, corner = 65535, im.getpixel((0, 0))
                rgb = im.point(lambda v: v / 257).convert("L").convert("RGB")
            elif im.mode == "1":
                maxval, corner = 1, (1 if im.getpixel((0, 0)) else 0)
                rgb = im.convert("RGB")
            else:
                rgb = im.convert("RGB")
                maxval, corner = 255, sum(rgb.getpixel((0, 0))) / 3
            raw = rgb.tobytes()
            levels = [0.299 * raw[3 * i] + 0.587 * raw[3 * i + 1] + 0.114 * raw[3 * i + 2] for i in range(w * h)]
            return w, h, levels, corner, maxval
    with tempfile.TemporaryDirectory() as tmp:
        if reader == "magick":
            out = subprocess.run(["/usr/bin/convert", path + "[0]", "-auto-orient", "-depth", "16", "pam:-"],
                                 capture_output=True, check=False)
            data = out.stdout
            if out.returncode != 0 or not data:
                raise RuntimeError(out.stderr.decode(errors="replace"))
        elif reader == "netpbm":
            tools = {".png": ["pngtopam"], ".bmp": ["bmptopnm"], ".tiff": ["tifftopnm"], ".gif": ["giftopnm"],
                     ".tga": ["tgatoppm"], ".pcx": ["pcxtoppm"], ".xpm": ["xpmtoppm"], ".wbmp": ["wbmptopbm"],
                     ".ico": ["winicontopam"], ".jpg": ["jpegtopnm"], ".pfm": ["pfmtopam"],
                     ".pbm": ["pamtopnm"], ".pgm": ["pamtopnm"], ".ppm": ["pamtopnm"]}
            tool = tools[os.path.splitext(path)[1]]
            with open(path, "rb") as f:
                out = subprocess.run(tool, stdin=f, capture_output=True, check=False)
            data = out.stdout
            if out.returncode != 0 or not data:
                raise RuntimeError(out.stderr.decode(errors="replace"))
        elif reader == "vips":
            target = os.path.join(tmp, "out.ppm")
            out = subprocess.run(["vips", "colourspace", path, target, "srgb"], capture_output=True, check=False)
            if out.returncode != 0 or not os.path.exists(target):
                raise RuntimeError(out.stderr.decode(errors="replace"))
            with open(target, "rb") as f:
                data = f.read()
        elif reader == "jxr":
            # jxrlib's decoder writes TIFF for every pixel format and BMP for the 16-bit
            # ones (its 5-6-5 TIFF has samples of different sizes, which ImageMagick
            # refuses); ImageMagick turns either into a PAM stream.
            data = b""
            for name in ("out.tif", "out.bmp"):
                target = os.path.join(tmp, name)
                out = subprocess.run(["JxrDecApp", "-i", path, "-o", target], capture_output=True, check=False)
                if out.returncode != 0 or not os.path.exists(target):
                    continue
                out = subprocess.run(["/usr/bin/convert", target, "-depth", "16", "pam:-"], capture_output=True,
                                     check=False)
                if out.returncode == 0 and out.stdout:
                    data = out.stdout
                    break
            if not data:
                raise RuntimeError("jxrlib's decoder gave nothing ImageMagick reads")
        else:
            raise SystemExit("unknown reader " + reader)
    w, h, maxval, channels, samples = parse_pnm(data)
    if linear:
        samples = [round(srgb_from_linear(v / maxval) * maxval) for v in samples]
    levels = grey_levels(w, h, maxval, channels, samples)
    colour = 3 if channels >= 3 else 1
    corner = sum(samples[:colour]) / colour
    return w, h, levels, corner, maxval


def block_diff(w, h, a, b):
    total, blocks = 0.0, 0
    for by in range(0, h - 7, 8):
        for bx in range(0, w - 7, 8):
            sa = sb = 0.0
            for y in range(by, by + 8):
                for x in range(bx, bx + 8):
                    sa += a[y * w + x]
                    sb += b[y * w + x]
            total += abs(sa - sb) / 64
            blocks += 1
    return total / max(blocks, 1)


def pixel_diff(a, b):
    return sum(abs(x - y) for x, y in zip(a, b)) / max(len(a), 1)


def main():
    reader, path, reference = sys.argv[1:4]
    try:
        w, h, levels, corner, maxval = read_with(reader, path)
    except Exception as error:  # any reader failure is the answer "cannot read"
        print("unreadable: %s" % str(error).strip().replace("\n", " ")[:300])
        return 2
    with open(reference, "rb") as f:
        rw, rh, rmax, rch, rs = parse_pnm(f.read())
    ref = grey_levels(rw, rh, rmax, rch, rs)
    same_size = (w, h) == (rw, rh)
    diff = block_diff(w, h, levels, ref) if same_size else 999.0
    worst = pixel_diff(levels, ref) if same_size else 999.0
    print("%d %d %.3f %g %d %.3f" % (w, h, diff, corner, maxval, worst))
    return 0


if __name__ == "__main__":
    sys.exit(main())
