#!/usr/bin/env python3
"""orbelctl firmware upload against boxes that acknowledge the first chunk late
(firmware_boxes.conf): every chunk's answer is read as that chunk's, so a refused chunk fails
the upload, with or without --no-wait, and an accepted image arrives whole.

    check_firmware_verdicts.py ORBELCTL"""
import os
import subprocess
import sys
import tempfile

ORBELCTL = sys.argv[1]
LOG = os.environ["ORBEL_LAN_LOG"]
ERASER, PATIENT, PICKY = "10.77.1.1", "10.77.1.2", "10.77.1.3"
failures = []


def fnv1a(data):
    h = 14695981039346656037
    for b in data:
        h = ((h ^ b) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return f"{h:016x}"


def images_received(box):
    with open(LOG, encoding="utf-8", errors="replace") as f:
        return [line.split()[-1] for line in f
                if f"box {box}: firmware image type 1 size" in line]


with tempfile.TemporaryDirectory() as tmp:
    image = os.path.join(tmp, "image.pkg")
    data = bytes((i * 11 + 5) & 0xFF for i in range(20000))
    with open(image, "wb") as f:
        f.write(data)
    rows = [
        ([ERASER, "--no-wait"], 1, "Invalid Write Size!"),
        ([ERASER], 1, "Invalid Write Size!"),
        ([PICKY, "--no-wait"], 1, "Wrong Upload Position!"),
        ([PATIENT, "--no-wait"], 0, "Firmware Upgrade Is Success!"),
        ([PATIENT], 0, "Firmware Upgrade Is Success!"),
    ]
    for (box, *flags), code, result in rows:
        args = ["firmware", "upload", "--ip", box, "--type", "tx", *flags, image]
        what = "orbelctl " + " ".join(args[:-1])
        try:
            run = subprocess.run([ORBELCTL, *args], capture_output=True, text=True, timeout=60)
        except subprocess.TimeoutExpired:
            failures.append(f"{what}: still running after 60 s")
            continue
        if run.returncode != code or run.stdout != f"Upgrade Result: {result}\n":
            failures.append(f"{what}: exit {run.returncode}, stdout {run.stdout!r}, "
                            f"stderr {run.stderr[-400:]!r}")
    # The refusing boxes never held a whole image; the patient one got it intact, twice.
    for box, expected in ((ERASER, []), (PICKY, []), (PATIENT, [fnv1a(data)] * 2)):
        got = images_received(box)
        if got != expected:
            failures.append(f"box {box} received images {got}, expected {expected}")

if failures:
    sys.exit("\n".join(failures))
print("firmware verdicts: all cases passed")
