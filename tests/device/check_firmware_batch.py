#!/usr/bin/env python3
"""orbelctl firmware upload to many boxes (batch_boxes.conf): every receiver gets the image side
by side, the refusing one fails with its reason while the others are done and report their
version, and selections that cannot be served send nothing.

    check_firmware_batch.py ORBELCTL"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from orbel_lan import (DISCOVERY, Orbelctl, expect, finish, firmware_images, fnv1a, log_position,
                       mac, received)

orbelctl = Orbelctl(sys.argv[1])


def done(ip, name):
    # The emulator runs the version it was given before and after an upgrade.
    return f'{mac(ip)} {ip} "{name}": done, version RX 3.1 -> RX 3.1'


with tempfile.TemporaryDirectory() as tmp:
    image = os.path.join(tmp, "image.bin")
    data = bytes((i * 13 + 7) & 0xFF for i in range(20000))
    with open(image, "wb") as f:
        f.write(data)
    report = [done("10.77.1.1", "Bar Left"),
              f'{mac("10.77.1.2")} 10.77.1.2 "Refuser": failed: Invalid Write Size!',
              done("10.77.1.3", "Lobby"), done("10.77.1.4", "Stage"), done("10.77.1.5", "Foyer"),
              "4 done, 1 failed"]
    # The overall line counts what the boxes acknowledged: four whole images and the refuser's
    # first chunk.
    overall = "5 of 5 boxes finished, 88192 of 100000 bytes delivered"
    rows = [
        (["--all-rx"], 1, report, "1 of 5 boxes did not upgrade"),
        (["--mac", mac("10.77.1.1"), "--mac", mac("10.77.1.10")], 1, [], "Tx and Rx"),
        (["--mac", "024F0A4D0199"], 1, [], "no box with MAC 024F0A4D0199"),
        (["--all-tx", "--type", "rx"], 2, [], "--all-tx sends a Tx image"),
    ]
    for flags, code, stdout, err in rows:
        args = ["firmware", "upload", *flags, image]
        what = "orbelctl " + " ".join(args[:-1])
        rc, out, stderr = orbelctl(*args)
        last = stderr.splitlines()[-1] if stderr else ""
        expect(rc == code and out.splitlines() == stdout and err in last,
               f"{what}: exit {rc}, stdout {out!r}, stderr {stderr[-600:]!r}")
        if stdout:
            alls = [line for line in stderr.splitlines() if line.startswith("all: ")]
            expect(alls and alls[-1].endswith("] 88%, " + overall),
                   f"{what}: overall line {alls[-1:]!r}")
    # Only the first call sent anything: the four accepting receivers got the image whole.
    expected = sorted(f"10.77.1.{n} {fnv1a(data)}" for n in (1, 3, 4, 5))
    images = sorted(f"{image.box} {image.hash}" for image in firmware_images())
    expect(images == expected, f"images received {images}, expected {expected}")

# A device or a named pipe as the file is refused at once, naming it, and nothing is sent: read
# whole, /dev/zero would fill the memory and a pipe without a writer would never end.
with tempfile.TemporaryDirectory() as tmp:
    pipe = os.path.join(tmp, "image.fifo")
    os.mkfifo(pipe)
    for path, kind in (("/dev/zero", "a character device"), (pipe, "a named pipe (FIFO)")):
        for args in (["firmware", "upload", "--ip", "10.77.1.1", "--type", "rx", path],
                     ["firmware", "upload", "--all-rx", path],
                     ["send-block", "--ip", "10.77.1.1", "--file", path]):
            since = log_position()
            rc, out, err = orbelctl(*args, timeout=60)
            expect(rc == 2 and f"cannot read {path}: it is {kind}, not a regular file" in err,
                   f"orbelctl {' '.join(args)}: exit {rc}: {err!r}")
            sent = [p for p in received(since) if p.code != DISCOVERY]
            expect(sent == [], f"orbelctl {' '.join(args)} sent {sent}")

finish("firmware batch: all cases passed")
