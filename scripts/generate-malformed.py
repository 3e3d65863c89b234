#!/usr/bin/env python3
"""Writes the damaged JPEG inputs of tests/malformed/ and their manifest.

Every file is derived, byte for byte and without randomness that is not seeded, from
two small pictures kept in the folder:

  base-baseline.jpg     64 x 48, 4:2:0, baseline
  base-progressive.jpg  the same picture, progressive
  base-restart.jpg      the same picture, baseline with a restart marker after every MCU
  base-arithmetic.jpg   the same picture, arithmetic-coded

and from tests/fixtures/jpeg/tiny-1x1.jpg. The first two bases were made by the program
itself from tests/fixtures/jpeg/subsampling-420.jpg, the next two by cjpeg
(libjpeg-turbo-progs) from base-baseline.jpg; --make-bases=QUILLMER makes them again
with a built quillmer and cjpeg (the result depends on the JPEG library's encoder). It
also makes base-scan-320x240.jpg, the picture the end-to-end runner damages at seeded
places.

The script writes manifest.tsv (file, command-line options, expected outcome, kind)
which the end-to-end runner reads, and README.md, one line per file. Running it twice
gives the same bytes.

  python3 scripts/generate-malformed.py [--make-bases=build-tests/quillmer]
"""

import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "malformed")
TINY = os.path.join(ROOT, "tests", "fixtures", "jpeg", "tiny-1x1.jpg")
SOURCE = os.path.join(ROOT, "tests", "fixtures", "jpeg", "subsampling-420.jpg")

OK = "ok"
NOT_OK = "not-ok"
# Kind of the rows whose expected outcome the program does not reach yet; the runner
# checks that they still fail that way, so that the row is updated once they are mended.
FAULT = "fault"


# --- JPEG structure -------------------------------------------------------------------

def segments(data):
    """Markers in file order: (offset, marker, total length including the marker).
    Entropy-coded data after each SOS is one entry with marker 'scan'."""
    out = []
    i = 2
    while i < len(data):
        assert data[i] == 0xFF, "unexpected byte at %d" % i
        marker = data[i + 1]
        if marker == 0xD9:
            out.append((i, 0xD9, 2))
            break
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        out.append((i, marker, 2 + length))
        i += 2 + length
        if marker == 0xDA:
            j = i
            while not (data[j] == 0xFF and data[j + 1] != 0 and not 0xD0 <= data[j + 1] <= 0xD7):
                j += 1
            out.append((i, "scan", j - i))
            i = j
    return out


def find(data, marker, nth=0):
    hits = [s for s in segments(data) if s[1] == marker]
    return hits[nth]


def with_length(data, marker, length, nth=0):
    """The segment's length field replaced; the bytes stay where they are."""
    off = find(data, marker, nth)[0]
    return data[:off + 2] + struct.pack(">H", length) + data[off + 4:]


def replace_segment(data, marker, body, nth=0):
    """The whole segment replaced by marker + length + body."""
    off, _, total = find(data, marker, nth)
    return data[:off] + segment(marker, body) + data[off + total:]


def drop_segments(data, marker):
    out = data[:2]
    for off, m, total in segments(data):
        if m != marker:
            out += data[off:off + total]
    return out


def segment(marker, body):
    return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body


def insert_after_soi(data, seg):
    return data[:2] + seg + data[2:]


def sof_with(data, precision=None, width=None, height=None, components=None, marker=None):
    off, m, total = next(s for s in segments(data) if isinstance(s[1], int) and 0xC0 <= s[1] <= 0xC2)
    body = bytearray(data[off + 4:off + total])
    if precision is not None:
        body[0] = precision
    if height is not None:
        body[1:3] = struct.pack(">H", height)
    if width is not None:
        body[3:5] = struct.pack(">H", width)
    if components is not None:
        body[5] = components
    return data[:off] + bytes([0xFF, marker if marker is not None else m]) + data[off + 2:off + 4] + bytes(body) + \
        data[off + total:]


# --- EXIF blocks (little-endian TIFF structure after "Exif\0\0") -----------------------

SHORT, LONG, ASCII, UNDEFINED, RATIONAL, DOUBLE = 3, 4, 2, 7, 5, 12


def ifd(entries, next_ifd=0):
    """entries: (tag, type, count, value-or-offset as 4 bytes)."""
    out = struct.pack("<H", len(entries))
    for tag, typ, count, value in entries:
        out += struct.pack("<HHI", tag, typ, count) + value
    return out + struct.pack("<I", next_ifd)


def u32(v):
    return struct.pack("<I", v)


def short(v):
    return struct.pack("<HH", v, 0)


def exif_app1(tiff_body):
    return segment(0xE1, b"Exif\0\0" + tiff_body)


def tiff(first_ifd_offset, rest):
    """TIFF header with IFD0 at first_ifd_offset; rest follows the 8-byte header."""
    return b"II*\0" + u32(first_ifd_offset) + rest


ORIENTATION = (0x0112, SHORT, 1, short(6))


def exif_cases():
    """(name, APP1 segment, what it reproduces). The picture itself is whole."""
    cases = []

    def add(name, body, what):
        cases.append((name, exif_app1(body), what))

    add("exif-ifd0-offset-past-end", tiff(0x7FFFFFF0, b""), "IFD0 offset far beyond the block")
    add("exif-ifd0-offset-wraps", tiff(0xFFFFFFFE, b""), "IFD0 offset that wraps a 32-bit pointer sum")
    add("exif-entry-count-huge", tiff(8, struct.pack("<H", 0xFFFF) + ifd([ORIENTATION])[2:]),
        "IFD0 claims 65535 entries in a 30-byte block")
    add("exif-value-count-huge", tiff(8, ifd([(0x010F, ASCII, 0x7FFFFFFF, u32(8)), ORIENTATION])),
        "a Make string of 2^31-1 bytes")
    add("exif-value-size-overflow", tiff(8, ifd([(0x011A, DOUBLE, 0x20000001, u32(8)), ORIENTATION])),
        "count x type size that overflows 32 bits (8 x 0x20000001)")
    add("exif-value-offset-past-end", tiff(8, ifd([(0x010F, ASCII, 64, u32(0x00FFFFFF)), ORIENTATION])),
        "a Make string stored beyond the block")
    add("exif-ifd0-next-loops", tiff(8, ifd([ORIENTATION], next_ifd=8)), "IFD0's next-IFD link points to itself")
    add("exif-subifd-loops-to-ifd0", tiff(8, ifd([ORIENTATION, (0x8769, LONG, 1, u32(8))])),
        "the Exif sub-IFD pointer leads back to IFD0")
    # IFD0 at 8 (2 entries = 30 bytes), Exif sub-IFD at 38 pointing at itself.
    sub = ifd([(0x8769, LONG, 1, u32(38))])
    add("exif-subifd-loops-to-itself", tiff(8, ifd([ORIENTATION, (0x8769, LONG, 1, u32(38))]) + sub),
        "the Exif sub-IFD holds a pointer to itself")
    # GPS and interoperability pointers out of range.
    add("exif-gps-offset-past-end", tiff(8, ifd([ORIENTATION, (0x8825, LONG, 1, u32(0x7FFFFFFF))])),
        "a GPS sub-IFD pointer beyond the block")
    interop = ifd([(0xA005, LONG, 1, u32(38))])
    add("exif-interop-loops", tiff(8, ifd([ORIENTATION, (0x8769, LONG, 1, u32(38))]) + interop),
        "an interoperability pointer that leads back into its own directory")
    add("exif-rational-count-overflow", tiff(8, ifd([(0x011A, RATIONAL, 0x20000001, u32(8)), ORIENTATION])),
        "an XResolution of 0x20000001 rationals, whose byte size wraps to 8")
    add("exif-short-count-overflow", tiff(8, ifd([(0x0102, SHORT, 0x80000002, u32(0)), ORIENTATION])),
        "a BitsPerSample of 0x80000002 shorts, whose byte size wraps to 4")
    # IFD0 (1 entry, 8..26) links to IFD1 at 26.
    add("exif-ifd1-count-huge", tiff(8, ifd([ORIENTATION], next_ifd=26) + struct.pack("<H", 0xFFFF) + b"\0" * 16),
        "a thumbnail directory that claims 65535 entries")
    ifd1 = ifd([(0x0201, LONG, 1, u32(0xFFFFFFF0)), (0x0202, LONG, 1, u32(0x20))])
    add("exif-thumbnail-offset-wraps", tiff(8, ifd([ORIENTATION], next_ifd=26) + ifd1),
        "a thumbnail at offset 0xFFFFFFF0 of 32 bytes, whose end wraps to 16")
    add("exif-orientation-wrong-type", tiff(8, ifd([(0x0112, LONG, 1, u32(6))])),
        "Orientation stored as LONG instead of SHORT")
    add("exif-orientation-count-4", tiff(8, ifd([(0x0112, SHORT, 4, u32(0x7FFFFF00))])),
        "Orientation with 4 values stored beyond the block")
    add("exif-orientation-out-of-range", tiff(8, ifd([(0x0112, SHORT, 1, short(0xFFFF))])),
        "Orientation 65535")
    add("exif-truncated-header", b"II*\0", "an Exif block that ends inside its TIFF header")
    add("exif-bad-byte-order", b"XX*\0" + u32(8) + ifd([ORIENTATION]), "an unknown byte-order mark")
    add("exif-unknown-type", tiff(8, ifd([(0x010F, 0xFFFF, 4, b"abcd"), ORIENTATION])), "an entry of type 65535")
    # Maker notes of a few makes are parsed as further directories.
    maker = ifd([(0x0001, SHORT, 0x4000, u32(0x00FFFF00))], next_ifd=0xFFFFFF00)
    make = b"Canon\0\0\0"
    # IFD0: Make (8 bytes at 68), ExifIFD at 76. Exif IFD: MakerNote at 94.
    ifd0 = ifd([(0x010F, ASCII, len(make), u32(68)), ORIENTATION, (0x8769, LONG, 1, u32(76))])  # 8..46
    ifd0 += b"\0" * (68 - 8 - len(ifd0))
    exif_ifd = ifd([(0x927C, UNDEFINED, len(maker), u32(94))])  # 76..94
    add("exif-makernote-canon-bad", tiff(8, ifd0 + make + exif_ifd + maker),
        "a Canon maker note whose entry and next link point beyond the block")
    nikon = b"Nikon\0\x02\x10\0\0" + b"MM\0*" + struct.pack(">I", 0x7FFFFFF0)
    make = b"NIKON\0\0\0"
    ifd0 = ifd([(0x010F, ASCII, len(make), u32(68)), ORIENTATION, (0x8769, LONG, 1, u32(76))])
    ifd0 += b"\0" * (68 - 8 - len(ifd0))
    exif_ifd = ifd([(0x927C, UNDEFINED, len(nikon), u32(94))])
    add("exif-makernote-nikon-bad", tiff(8, ifd0 + make + exif_ifd + nikon),
        "a Nikon type-3 maker note whose inner TIFF header points beyond the block")
    return cases


# --- the corpus -------------------------------------------------------------------------

def scan_of(data, nth=0):
    """(start, length) of the nth scan's entropy-coded data, restart markers included."""
    hits = [(off, total) for off, marker, total in segments(data) if marker == "scan"]
    return hits[nth]


def build(baseline, progressive, tiny, restart, arithmetic):
    """(name, bytes, options, expected, kind, what) for every generated file."""
    files = []

    def add(name, data, expected, what, options="", kind="damage"):
        files.append((name + ".jpg", bytes(data), options, expected, kind, what))

    # Controls: the runner must see these convert.
    add("control-baseline", baseline, OK, "the undamaged 64 x 48 baseline base", kind="control")
    add("control-progressive", progressive, OK, "the undamaged 64 x 48 progressive base", kind="control")
    add("control-tiny", tiny, OK, "the undamaged 1 x 1 fixture", kind="control")

    # Truncations: inside each marker, each length field and each segment's body, and
    # at several places in the scan data. Every one lacks part of the file.
    names = {0xE0: "app0", 0xDB: "dqt", 0xC0: "sof0", 0xC2: "sof2", 0xC4: "dht", 0xDA: "sos", 0xD9: "eoi"}
    for label, data, scan_points in (("baseline", baseline, (1, 64, 500, 1000, 1500)),
                                     ("progressive", progressive, (1, 50))):
        seen = {}
        for off, marker, total in segments(data):
            if marker == "scan":
                # Progressive files have many scans; cut inside the first, a middle and the last.
                n = seen.get("scan", 0)
                seen["scan"] = n + 1
                if label == "progressive" and n not in (0, 5, 9):
                    continue
                for p in scan_points:
                    if p < total:
                        add("cut-%s-scan%d-at-%d" % (label, n, off + p), data[:off + p], NOT_OK,
                            "%s file cut %d bytes into scan %d" % (label, p, n))
                continue
            name = names.get(marker, "%02x" % marker)
            n = seen.get(name, 0)
            seen[name] = n + 1
            if label == "progressive" and name in ("dht", "sos") and n not in (0, 4):
                continue
            points = {"marker": 1} if marker == 0xD9 else {"marker": 1, "length": 3, "body": total // 2}
            for where, p in points.items():
                cut = off + p
                add("cut-%s-%s-%d-%s-at-%d" % (label, name, n, where, cut), data[:cut], NOT_OK,
                    "%s file cut inside the %s of %s segment %d" % (label, where, name.upper(), n))
    add("cut-baseline-before-eoi", baseline[:-2], NOT_OK, "baseline file whose end marker is missing")
    add("cut-after-soi", baseline[:2], NOT_OK, "only the start-of-image marker")
    add("cut-tiny-in-scan", tiny[:-6], NOT_OK, "the 1 x 1 picture cut inside its 12-byte scan")

    # Segment lengths that cannot be right.
    for marker, name in ((0xE0, "app0"), (0xDB, "dqt"), (0xC0, "sof0"), (0xC4, "dht"), (0xDA, "sos")):
        for length, tag in ((0, "0"), (1, "1"), (0xFFFF, "65535")):
            add("length-%s-%s" % (name, tag), with_length(baseline, marker, length), NOT_OK,
                "%s segment length %d%s" % (name.upper(), length,
                                            " (longer than the file)" if length == 0xFFFF else ""))
    add("length-app0-short", with_length(baseline, 0xE0, 4), OK,
        "APP0 length 4, so the rest of the JFIF bytes are stray bytes the decoder skips; the picture is whole")

    # Random bytes: in place of everything after SOI, and between two header segments.
    rng = random.Random(20260)
    for i in range(3):
        noise = bytes(rng.randrange(256) for _ in range(1500))
        add("random-after-soi-%d" % i, b"\xFF\xD8" + noise, NOT_OK, "1500 seeded random bytes after SOI")
    noise = bytes(rng.randrange(256) for _ in range(200))
    add("random-after-soi-with-markers", b"\xFF\xD8" + noise.replace(b"\xFF", b"\xFF\xC4"), NOT_OK,
        "random bytes after SOI where every 0xFF starts a DHT marker")
    dqt = find(baseline, 0xDB)[0]
    add("random-between-headers", baseline[:dqt] + noise.replace(b"\xFF", b"\x00") + baseline[dqt:], OK,
        "200 random bytes between APP0 and DQT, which the decoder skips; the picture is whole")
    sos = find(baseline, 0xDA)[0]
    scan_start = sos + find(baseline, 0xDA)[2]
    scrambled = bytearray(baseline)
    for k in range(scan_start + 100, scan_start + 700, 7):
        scrambled[k] = rng.randrange(256)
    add("random-inside-scan", scrambled, NOT_OK, "scan data overwritten with random bytes in places")

    # EXIF blocks that lie; the picture itself is whole and must convert.
    for name, app1, what in exif_cases():
        add(name, insert_after_soi(baseline, app1), OK, what + "; the picture converts", kind="exif")
    # A thumbnail that claims 65500 x 65500 pixels: FreeImage decodes thumbnails whole.
    thumb = sof_with(tiny, width=65500, height=65500)
    ifd1 = ifd([(0x0201, LONG, 1, u32(26 + 30)), (0x0202, LONG, 1, u32(len(thumb)))])
    block = exif_app1(tiff(8, ifd([ORIENTATION], next_ifd=26) + ifd1 + thumb))
    add("exif-thumbnail-bomb", insert_after_soi(baseline, block), OK,
        "an EXIF thumbnail claiming 65500 x 65500 pixels; the picture converts in bounded memory", kind="bomb")
    bad = dict((n, a) for n, a, _ in exif_cases())["exif-entry-count-huge"]
    sof_end = sum(find(baseline, 0xC0)[0:3:2])
    add("exif-after-frame-behind-garbage", baseline[:sof_end] + b"\x00\x11\x22" + bad + baseline[sof_end:], OK,
        "a damaged EXIF block after the frame header, behind bytes the decoder skips", kind="exif")
    add("exif-cut-at-end", baseline[:2] + bad[:20], NOT_OK, "a file that ends inside its EXIF block")
    second_sos = find(progressive, 0xDA, 1)[0]
    add("exif-between-scans", progressive[:second_sos] + bad + progressive[second_sos:], OK,
        "a damaged EXIF block between the first and second scans of a progressive file", kind="exif")
    # Inside a scan, a marker the decoder does not know ends the scan; the decoder then
    # skips the marker alone and finds the EXIF block behind it.
    scan1 = sum(find(progressive, 0xDA)[0:3:2])
    add("exif-behind-unknown-marker-in-scan", progressive[:scan1] + b"\xFF\x0D\xEE\x79" + bad + progressive[scan1:],
        NOT_OK, "an unknown marker with a long length at the start of the first scan, then a damaged EXIF block",
        kind="exif")
    cut_thumb = tiny[:-6]
    ifd1 = ifd([(0x0201, LONG, 1, u32(26 + 30)), (0x0202, LONG, 1, u32(len(cut_thumb)))])
    add("exif-thumbnail-cut", insert_after_soi(baseline, exif_app1(
        tiff(8, ifd([ORIENTATION], next_ifd=26) + ifd1 + cut_thumb))), OK,
        "an EXIF thumbnail cut inside its scan, whose decoder warning is not the picture's", kind="exif")
    big = exif_app1(tiff(8, ifd([ORIENTATION])) + b"\0" * (65533 - 6 - 26))
    add("exif-block-max-length", insert_after_soi(baseline, big), OK,
        "an APP1 Exif block of the greatest length a segment can have")

    # Quantisation and Huffman tables.
    q = find(baseline, 0xDB)
    body = bytearray(baseline[q[0] + 4:q[0] + q[2]])
    body[0] = 0x05
    add("dqt-bad-index", replace_segment(baseline, 0xDB, bytes(body)), NOT_OK, "a DQT for table 5 (0..3 exist)")
    body[0] = 0x20
    add("dqt-bad-precision", replace_segment(baseline, 0xDB, bytes(body)), NOT_OK, "a DQT with precision 2")
    body[0] = 0x10
    add("dqt-16bit-short", replace_segment(baseline, 0xDB, bytes(body)), NOT_OK,
        "a 16-bit DQT whose length holds only 8-bit values")
    add("dqt-missing", drop_segments(baseline, 0xDB), NOT_OK, "no DQT at all: the frame uses undefined tables")
    h = find(baseline, 0xC4)
    body = bytearray(baseline[h[0] + 4:h[0] + h[2]])
    counts = bytearray(body)
    counts[1:17] = bytes([0xFF] * 16)
    add("dht-counts-overflow", replace_segment(baseline, 0xC4, bytes(counts)), NOT_OK,
        "a DHT whose code counts sum to 4080 values")
    over = bytearray(body)
    over[1:17] = bytes([0, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0])
    add("dht-oversubscribed", replace_segment(baseline, 0xC4, bytes(over)), NOT_OK,
        "a DHT with more codes of a length than the length allows")
    cls = bytearray(body)
    cls[0] = 0x24
    add("dht-bad-class-index", replace_segment(baseline, 0xC4, bytes(cls)), NOT_OK, "a DHT of class 2, table 4")

    # Frame header claims. The bases hold 64 x 48 = 3072 pixels.
    pixels = 64 * 48
    for limit, expected, what in ((pixels - 1, NOT_OK, "one more pixel than the limit"),
                                  (pixels, OK, "exactly the limit"),
                                  (pixels + 1, OK, "one pixel under the limit")):
        files.append(("sof-claims-%d.jpg" % pixels, bytes(baseline), "--pixel-limit=%d" % limit, expected, "limit",
                      "claims %d pixels with --pixel-limit=%d: %s" % (pixels, limit, what)))
    add("sof-zero-width", sof_with(baseline, width=0), NOT_OK, "a frame 0 pixels wide")
    add("sof-zero-height", sof_with(baseline, height=0), NOT_OK, "a frame 0 pixels high")
    add("sof-taller-than-data", sof_with(baseline, height=480), NOT_OK, "a frame ten times taller than its scan data")
    add("sof-precision-12", sof_with(baseline, precision=12), NOT_OK, "12-bit samples claimed over 8-bit data")
    add("sof-precision-16", sof_with(baseline, precision=16), NOT_OK, "16-bit samples claimed")
    add("sof-precision-12-progressive", sof_with(progressive, precision=12), NOT_OK,
        "12-bit samples in a progressive frame")
    add("sof-lossless", sof_with(baseline, marker=0xC3), NOT_OK, "a lossless (SOF3) frame over DCT data")
    add("sof-arithmetic", sof_with(baseline, marker=0xC9), NOT_OK,
        "an arithmetic-coded (SOF9) frame over Huffman data; decodes to noise, reported only as stray bytes before "
        "EOI")
    for n, what in ((0, "0 components"), (1, "1 component where the length says 3"),
                    (4, "4 components where the length says 3"), (255, "255 components")):
        add("sof-components-%d" % n, sof_with(baseline, components=n), NOT_OK, what)
    sof = find(baseline, 0xC0)
    body = bytearray(baseline[sof[0] + 4:sof[0] + sof[2]])
    body[6 + 3] = body[6]  # second component takes the first one's id
    add("sof-duplicate-component-id", replace_segment(baseline, 0xC0, bytes(body)), NOT_OK,
        "two frame components with the same id")
    body = bytearray(baseline[sof[0] + 4:sof[0] + sof[2]])
    body[6 + 1] = 0x55  # 5 x 5 sampling
    add("sof-bad-sampling", replace_segment(baseline, 0xC0, bytes(body)), NOT_OK, "a sampling factor of 5")
    s = find(baseline, 0xDA)
    body = bytearray(baseline[s[0] + 4:s[0] + s[2]])
    body[1] = 9
    add("sos-unknown-component", replace_segment(baseline, 0xDA, bytes(body)), NOT_OK,
        "a scan naming a component the frame lacks")
    body = bytearray(baseline[s[0] + 4:s[0] + s[2]])
    body[0] = 4
    add("sos-components-4", replace_segment(baseline, 0xDA, bytes(body)), NOT_OK,
        "a scan that lists 4 components in a segment sized for 3")
    add("dri-without-restarts", insert_after_soi(baseline, segment(0xDD, struct.pack(">H", 1))), NOT_OK,
        "a restart interval of 1 MCU in a scan that has no restart markers; the decoder fills all but the first "
        "MCU with grey, and passes on only its first warning (stray bytes before EOI)")
    sof_end = sum(find(baseline, 0xC0)[0:3:2])
    stray = baseline[:sof_end] + b"\x00\x11\x22" + baseline[sof_end:]
    add("stray-bytes-then-cut", stray[:len(stray) * 2 // 3], NOT_OK,
        "3 stray bytes after the frame header, then the file cut inside its scan; the decoder passes on only its "
        "first warning (the stray bytes), so the cut shows only when the data is read again")
    add("two-frames", insert_after_soi(baseline, baseline[sof[0]:sof[0] + sof[2]]), NOT_OK,
        "a second frame header")

    # Damaged scan data that the decoder reports only as stray bytes, as a progression
    # warning, or (arithmetic coding) as any warning at all.
    eoi = len(baseline) - 2
    assert baseline[eoi:] == b"\xff\xd9"
    add("eoi-padding-zeros", baseline[:eoi] + bytes(16) + baseline[eoi:], OK,
        "16 zero bytes before EOI, padding as cameras write it; the picture is whole")
    add("eoi-padding-ff", baseline[:eoi] + b"\xff" * 16 + baseline[eoi:], OK,
        "16 0xFF bytes before EOI, padding as cameras write it; the picture is whole")
    add("eoi-junk", baseline[:eoi] + bytes(range(1, 17)) + baseline[eoi:], NOT_OK,
        "16 bytes of data before EOI that no coefficient used: bytes were inserted or changed")
    start, length = scan_of(baseline)
    middle = start + length // 2
    add("scan-bytes-inserted", baseline[:middle] + bytes([0x5A, 0xC3, 0x96]) + baseline[middle:], NOT_OK,
        "3 bytes inserted in the middle of the scan; the rest of the picture is shifted and stray bytes stay "
        "before EOI")
    add("control-restart", restart, OK, "the undamaged 64 x 48 base with a restart marker after every MCU",
        kind="control")
    rst = [off for off, marker, total in segments(restart) if marker == "scan"][0]
    rst3 = restart.index(b"\xff\xd3", rst)
    add("restart-interval-junk", restart[:rst3 + 2] + bytes([0x12, 0x34, 0x56]) + restart[rst3 + 2:],
        NOT_OK, "3 bytes of junk at the start of the interval after RST3; the interval's own bytes are left over "
        "before RST4 (junk that happens to use up its interval exactly gives no warning and cannot be told)")
    add("control-arithmetic", arithmetic, OK, "the undamaged 64 x 48 base, arithmetic-coded", kind="control")
    start, length = scan_of(arithmetic)
    middle = start + length // 2
    add("arithmetic-5-bytes-deleted", arithmetic[:middle] + arithmetic[middle + 5:], NOT_OK,
        "an arithmetic-coded file with 5 bytes deleted from its scan")
    scan0 = [s for s in segments(progressive) if s[1] == 0xDA][0]
    data0 = scan_of(progressive)
    add("progressive-without-dc-scan",
        progressive[:scan0[0]] + progressive[data0[0] + data0[1]:], NOT_OK,
        "a progressive file without its first (DC) scan: the refinements have nothing to refine")

    # Bombs: a few kilobytes that claim 65500 x 65500 pixels (4.3 gigapixels).
    add("bomb-baseline", sof_with(baseline, width=65500, height=65500), NOT_OK,
        "baseline frame claiming 65500 x 65500; refused before the decoder allocates", kind="bomb")
    add("bomb-progressive", sof_with(progressive, width=65500, height=65500), NOT_OK,
        "progressive frame claiming 65500 x 65500; refused before the decoder allocates", kind="bomb")
    add("bomb-tiny", sof_with(tiny, width=65500, height=65500), NOT_OK,
        "the 634-byte picture claiming 65500 x 65500", kind="bomb")
    # A marker the decoder does not know makes it look for markers inside that segment,
    # where a whole progressive file claiming 65500 x 65500 hides before the real one.
    hidden = sof_with(progressive, width=65500, height=65500)[2:]
    add("bomb-behind-unknown-marker", insert_after_soi(baseline, segment(0x02, hidden)), NOT_OK,
        "an unknown marker 0x02 whose body holds a progressive picture claiming 65500 x 65500", kind="bomb")
    thumb = sof_with(tiny, width=65500, height=65500)
    add("bomb-jfxx-thumbnail", insert_after_soi(baseline, segment(0xE0, b"JFXX\0\x10" + thumb)), OK,
        "a JFXX extension thumbnail claiming 65500 x 65500 pixels; the picture converts in bounded memory",
        kind="bomb")
    return files


def make_bases(quillmer):
    with tempfile.TemporaryDirectory() as tmp:
        shutil.copy(SOURCE, os.path.join(tmp, "in.jpg"))
        for mode, name, size in (("standard", "base-baseline.jpg", (64, 48)),
                                 ("progressive", "base-progressive.jpg", (64, 48)),
                                 ("standard", "base-scan-320x240.jpg", (320, 240))):
            out = os.path.join(tmp, name)
            os.mkdir(out)
            subprocess.run([quillmer, "-q", "-i", "in.jpg", "-o", out, "-c", "jpg", "--width=%d" % size[0],
                            "--height=%d" % size[1], "--jpg-quality=90", "--jpg-save-as=" + mode], cwd=tmp,
                           check=True, env=dict(os.environ, HOME=tmp))
            shutil.copy(os.path.join(out, "in.jpg"), os.path.join(OUT, name))
        ppm = os.path.join(tmp, "base.ppm")
        with open(ppm, "wb") as f:
            subprocess.run(["djpeg", "-ppm", os.path.join(OUT, "base-baseline.jpg")], stdout=f, check=True)
        for options, name in ((["-restart", "1B"], "base-restart.jpg"), (["-arithmetic"], "base-arithmetic.jpg")):
            with open(os.path.join(OUT, name), "wb") as f:
                subprocess.run(["cjpeg", "-quality", "90", "-sample", "2x2"] + options + [ppm], stdout=f, check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--make-bases", metavar="QUILLMER", help="remake the two base pictures with this binary")
    args = parser.parse_args()
    os.makedirs(OUT, exist_ok=True)
    if args.make_bases:
        make_bases(args.make_bases)
    with open(os.path.join(OUT, "base-baseline.jpg"), "rb") as f:
        baseline = f.read()
    with open(os.path.join(OUT, "base-progressive.jpg"), "rb") as f:
        progressive = f.read()
    with open(TINY, "rb") as f:
        tiny = f.read()
    with open(os.path.join(OUT, "base-restart.jpg"), "rb") as f:
        restart = f.read()
    with open(os.path.join(OUT, "base-arithmetic.jpg"), "rb") as f:
        arithmetic = f.read()

    files = build(baseline, progressive, tiny, restart, arithmetic)
    for name in os.listdir(OUT):
        if name.endswith(".jpg") and not name.startswith("base-"):
            os.remove(os.path.join(OUT, name))
    manifest = ["# file\toptions\texpected\tkind"]
    readme = [
        "# Damaged JPEG inputs",
        "",
        "Written by `scripts/generate-malformed.py` from `base-baseline.jpg`, `base-progressive.jpg`",
        "(64 x 48, made by the program from `tests/fixtures/jpeg/subsampling-420.jpg`), `base-restart.jpg`",
        "and `base-arithmetic.jpg` (the same picture with a restart marker after every MCU, and",
        "arithmetic-coded, made by cjpeg) and `tests/fixtures/jpeg/tiny-1x1.jpg`; do not edit them",
        "by hand. `manifest.tsv` gives each file's options and expected outcome to the end-to-end runner (`tests/e2e/malformed_test.cpp`):",
        "`ok` means the debug listing says \"OK\" and the output exists; `not-ok` means \"Not OK\",",
        "exit status 1 and no output. In every case the program must not crash, hang or leave a",
        "`.part` file, and a bomb must be refused in well under 64 MB of memory. Rows of kind",
        "`fault` are outcomes the program does not reach yet (marked *not yet* below); the runner",
        "fails once one of them is mended, so that its kind is changed here.",
        "",
        "The runner also damages `base-scan-320x240.jpg`, and pictures it encodes from",
        "`tests/fixtures/jpeg/orient-1.jpg` and `subsampling-420.jpg` (4:2:2, 4:4:4, restart",
        "intervals, progressive, 256 x 192 to 1800 x 1200), each at 300 seeded places (1 to 39",
        "bytes of its scan data inserted, deleted or bit-flipped), converts each picture's 300",
        "files in one run and prints, for each picture, how many of the visibly damaged ones (more",
        "than 1,000 pixels off by more than 32 levels from the undamaged picture) were still",
        "converted; at most 30 may be. Damage that leaves neither a decoder warning nor a step in",
        "the blocks' DC coefficients cannot be told from a whole picture and is converted.",
        "",
        "| File | Fault | Must |",
        "|---|---|---|",
    ]
    written = set()
    for name, data, options, expected, kind, what in files:
        if name not in written:
            with open(os.path.join(OUT, name), "wb") as f:
                f.write(data)
            written.add(name)
        manifest.append("\t".join((name, options, expected, kind)))
        must = "converted" if expected == OK else "\"Not OK\""
        if kind == FAULT:
            must += " (*not yet*)"
        shown = name + (" `%s`" % options if options else "")
        readme.append("| `%s` | %s | %s |" % (shown, what, must))
    with open(os.path.join(OUT, "manifest.tsv"), "w") as f:
        f.write("\n".join(manifest) + "\n")
    with open(os.path.join(OUT, "README.md"), "w") as f:
        f.write("\n".join(readme) + "\n")
    total = sum(os.path.getsize(os.path.join(OUT, n)) for n in os.listdir(OUT))
    print("%d files, %d manifest rows, %d bytes in %s" % (len(written), len(files), total, OUT))


if __name__ == "__main__":
    sys.exit(main())
