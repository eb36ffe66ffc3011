#!/usr/bin/env python3
"""orbelctl firmware upload to many boxes (batch_boxes.conf): every receiver gets the image side
by side, the refusing one fails with its reason while the others are done and report their
version, and selections that cannot be served send nothing.

    check_firmware_batch.py ORBELCTL"""
import os
import subprocess
import sys
import tempfile

ORBELCTL = sys.argv[1]
LOG = os.environ["ORBEL_LAN_LOG"]
failures = []


def mac(ip):
    return "024F" + "".join(f"{int(o):02X}" for o in ip.split("."))


def fnv1a(data):
    h = 14695981039346656037
    for b in data:
        h = ((h ^ b) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return f"{h:016x}"


def images_received():
    with open(LOG, encoding="utf-8", errors="replace") as f:
        return sorted(line.split()[3].rstrip(":") + " " + line.split()[-1] for line in f
                      if "firmware image type" in line)


def done(ip, name):
    return f'{mac(ip)} {ip} "{name}": done, version RX 3.1'


with tempfile.TemporaryDirectory() as tmp:
    image = os.path.join(tmp, "image.bin")
    data = bytes((i * 13 + 7) & 0xFF for i in range(20000))
    with open(image, "wb") as f:
        f.write(data)
    report = [done("10.77.1.1", "Bar Left"),
              f'{mac("10.77.1.2")} 10.77.1.2 "Refuser": failed: Invalid Write Size!',
              done("10.77.1.3", "Lobby"), done("10.77.1.4", "Stage"), done("10.77.1.5", "Foyer"),
              "4 done, 1 failed"]
    rows = [
        (["--all-rx"], 1, report, "1 of 5 boxes did not upgrade"),
        (["--mac", mac("10.77.1.1"), "--mac", mac("10.77.1.10")], 1, [], "Tx and Rx"),
        (["--mac", "024F0A4D0199"], 1, [], "no box with MAC 024F0A4D0199"),
        (["--all-tx", "--type", "rx"], 2, [], "--all-tx sends a Tx image"),
    ]
    for flags, code, stdout, err in rows:
        args = ["firmware", "upload", *flags, image]
        what = "orbelctl " + " ".join(args[:-1])
        try:
            run = subprocess.run([ORBELCTL, *args], capture_output=True, text=True, timeout=90)
        except subprocess.TimeoutExpired:
            failures.append(f"{what}: still running after 90 s")
            continue
        last = run.stderr.splitlines()[-1] if run.stderr else ""
        if run.returncode != code or run.stdout.splitlines() != stdout or err not in last:
            failures.append(f"{what}: exit {run.returncode}, stdout {run.stdout!r}, "
                            f"stderr {run.stderr[-600:]!r}")
    # Only the first call sent anything: the four accepting receivers got the image whole.
    expected = sorted(f"10.77.1.{n} {fnv1a(data)}" for n in (1, 3, 4, 5))
    if images_received() != expected:
        failures.append(f"images received {images_received()}, expected {expected}")

if failures:
    sys.exit("\n".join(failures))
print("firmware batch: all cases passed")
