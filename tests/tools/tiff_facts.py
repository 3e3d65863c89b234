#!/usr/bin/python3
"""What Pillow reads from a TIFF file, one "KEY VALUE" line each.

    tiff_facts.py PICTURE.tiff [REFERENCE]

Prints, from Pillow's directory parser: the compression, predictor and rows per strip
of the main directory, its largest strip as stored and the camera's Make. Then, from Pillow's decoder, the mode and the colour space of the
attached colour profile ("none" without one) and its description, or "unreadable
REASON" when it cannot decode the picture. With a REFERENCE picture (taken into sRGB
through its own colour profile when it has one), also the mean absolute difference of
each of R, G and B between Pillow's RGB view of the file and it ("diff") and, when the
file has a colour profile, between the file taken into sRGB through that profile by
Pillow's colour management and it ("managed_diff").
"""
import io
import sys

from PIL import Image, ImageChops, ImageCms, ImageStat, TiffImagePlugin


def main():
    path = sys.argv[1]
    with open(path, "rb") as f:
        tags = TiffImagePlugin.ImageFileDirectory_v2(f.read(8))
        f.seek(tags.next)
        tags.load(f)
    print("compression", tags.get(259, 1))
    print("predictor", tags.get(317, 1))
    print("rows", tags.get(278, 0))
    strips = tags.get(279, 0)
    print("largest_strip", max(strips) if isinstance(strips, tuple) else strips)
    print("make", tags.get(271, "(absent)"))
    try:
        im = Image.open(path)
        im.load()
    except Exception as error:  # any decoder failure is the answer "cannot read"
        print("unreadable %s" % str(error).replace("\n", " ")[:300])
        return 2
    profile = im.info.get("icc_profile")
    print("mode", im.mode)
    print("profile", profile[16:20].decode("latin-1").strip() if profile else "none")
    srgb = ImageCms.createProfile("sRGB")
    if profile:
        own = ImageCms.ImageCmsProfile(io.BytesIO(profile))
        print("profile_name", ImageCms.getProfileDescription(own).strip())
    if len(sys.argv) > 2:
        ref = Image.open(sys.argv[2])
        ref_profile = ref.info.get("icc_profile")
        if ref_profile:
            source = ImageCms.ImageCmsProfile(io.BytesIO(ref_profile))
            ref = ImageCms.profileToProfile(ref, source, srgb, outputMode="RGB")
        ref = ref.convert("RGB")
        diff = ImageStat.Stat(ImageChops.difference(im.convert("RGB"), ref)).mean
        print("diff %.3f %.3f %.3f" % tuple(diff))
        if profile:
            managed = ImageCms.profileToProfile(im, own, srgb, outputMode="RGB")
            diff = ImageStat.Stat(ImageChops.difference(managed, ref)).mean
            print("managed_diff %.3f %.3f %.3f" % tuple(diff))
    return 0


if __name__ == "__main__":
    sys.exit(main())
