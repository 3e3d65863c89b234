#!/usr/bin/python3
"""Prints the colour profile of each picture as Pillow reads it.

    icc_profiles.py PICTURE...

One line per picture, in order: the SHA-256 of the embedded ICC profile and its length
in bytes, or "none" when Pillow finds no profile, or "unreadable" when Pillow cannot
open the file.
"""
import hashlib
import sys

from PIL import Image

for path in sys.argv[1:]:
    try:
        with Image.open(path) as picture:
            picture.load()
            profile = picture.info.get("icc_profile")
    except Exception:  # any reader failure is reported, not raised
        print("unreadable")
        continue
    print(f"{hashlib.sha256(profile).hexdigest()} {len(profile)}" if profile else "none")
