#!/usr/bin/env python3
"""The survey's page as a person sees it: a survey of the bitmap and the tone
samples under Wine, its index.html rendered by headless Chromium, and the
screenshot checked for the table (its heading row and the colour of an
outcome) and for the thumbnail's and the waveform's pixels.

usage: survey_page_test.py BIN_DIR   (run on the display and in the prefix of
the other tests; the browser is `chromium` on PATH, or $CHROMIUM)
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib


def read_png(path):
    """The picture as (width, height, rows of (r, g, b) tuples); 8-bit RGB or
    RGBA, not interlaced, as Chromium writes its screenshots."""
    with open(path, "rb") as file:
        data = file.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError("unexpected PNG layout %r" % (header,))
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, channels)])
        previous = line
    return width, height, rows


def windows_path(path):
    return subprocess.run(["winepath", "-w", path], check=True, capture_output=True, text=True).stdout.strip()


def main():
    bin_dir = sys.argv[1]
    browser = os.environ.get("CHROMIUM") or shutil.which("chromium")
    if not browser:
        print("no chromium on PATH (./run installs Debian's chromium)")
        return 1
    work = tempfile.mkdtemp(prefix="survey-page-")
    try:
        plugins, samples, report = (os.path.join(work, name) for name in ("plugins", "samples", "report"))
        os.mkdir(plugins)
        os.mkdir(samples)
        for name in ("npbmpview.dll", "nptone.dll"):
            shutil.copy(os.path.join(bin_dir, name), plugins)
        for name in ("sample.bmp", "sample.tone"):
            shutil.copy(os.path.join(bin_dir, name), samples)
        survey = subprocess.run(["wine", os.path.join(bin_dir, "tljvdemo.exe"), "survey", windows_path(plugins),
                                 "--samples", windows_path(samples), "--out", windows_path(report)],
                                capture_output=True, text=True, timeout=300)
        if survey.returncode != 0 or "2 runs: 2 drew, 1 played sound" not in survey.stdout:
            print("the survey failed:", survey.returncode, survey.stdout, survey.stderr)
            return 1
        shot = os.path.join(work, "page.png")
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + os.path.join(work, "browser"), "--window-size=1280,900",
                 "--screenshot=" + shot]
        # Chromium refuses to start as root without giving up its sandbox.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            flags.append("--no-sandbox")
        subprocess.run([browser] + flags + ["file://" + os.path.join(report, "index.html")],
                       capture_output=True, timeout=120)
        if not os.path.exists(shot):
            print("chromium made no screenshot")
            return 1
        width, height, rows = read_png(shot)
        counts = {}
        for row in rows:
            for pixel in row:
                counts[pixel] = counts.get(pixel, 0) + 1
        wanted = {
            "the table's heading row (#eeeeee)": ((0xEE, 0xEE, 0xEE), 2000),
            "an outcome that drew (#bfe8bf)": ((0xBF, 0xE8, 0xBF), 1000),
            # The bitmap sample's four quarters, in its thumbnail 160 wide.
            "the thumbnail's red quarter": ((255, 0, 0), 2500),
            "the thumbnail's green quarter": ((0, 255, 0), 2500),
            "the thumbnail's blue quarter": ((0, 0, 255), 2500),
            "the tone's waveform (#004080)": ((0x00, 0x40, 0x80), 1000),
        }
        failed = False
        for what, (colour, least) in wanted.items():
            found = counts.get(colour, 0)
            print("%s: %d pixels" % (what, found))
            if found < least:
                print("  fewer than %d: not shown" % least)
                failed = True
        return 1 if failed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
