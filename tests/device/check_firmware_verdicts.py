#!/usr/bin/env python3
"""orbelctl firmware upload against boxes that acknowledge the first chunk late
(firmware_boxes.conf): every chunk's answer is read as that chunk's, so a refused chunk fails
the upload, with or without --no-wait, and an accepted image arrives whole.

    check_firmware_verdicts.py ORBELCTL"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from orbel_lan import Orbelctl, expect, finish, firmware_images, fnv1a

orbelctl = Orbelctl(sys.argv[1], timeout=60)
ERASER, PATIENT, PICKY = "10.77.1.1", "10.77.1.2", "10.77.1.3"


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
        rc, out, err = orbelctl(*args)
        expect(rc == code and out == f"Upgrade Result: {result}\n",
               f"{what}: exit {rc}, stdout {out!r}, stderr {err[-400:]!r}")
    # The refusing boxes never held a whole image; the patient one got it intact, twice.
    for box, expected in ((ERASER, []), (PICKY, []), (PATIENT, [fnv1a(data)] * 2)):
        got = [image.hash for image in firmware_images() if image.box == box and image.type == 1]
        expect(got == expected, f"box {box} received images {got}, expected {expected}")

finish("firmware verdicts: all cases passed")
