#!/usr/bin/env python3
"""orbelctl backup against the emulated boxes of backup_boxes.conf inside the virtual LAN.

A backup, then settings of several boxes changed through orbelctl, then a restore: every box
reads back over the network as the file holds it. Then a copy onto a replacement box, and the
refusals: a bad file (nothing sent) and a copy onto a box of the other kind."""
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from orbel_lan import Orbelctl, expect, finish, mac

orbelctl = Orbelctl(sys.argv[1], timeout=150)
CAM, STAGE, SPARE, SCREEN, WALL = "10.77.1.1", "10.77.1.2", "10.77.1.3", "10.77.1.10", "10.77.1.11"
NETWORK = {"address", "netmask", "gateway", "dhcp"}


def run(args, code=0):
    rc, out, err = orbelctl(*args)
    expect(rc == code, f"orbelctl {' '.join(args)}: exit {rc}, expected {code}\n{out}{err}")
    return out, err


def boxes(path):
    with open(path, encoding="utf-8") as f:
        return {box["mac"]: box for box in json.load(f)["boxes"]}


def without(box, keys):
    return {k: v for k, v in box.items() if k not in keys}


work = tempfile.mkdtemp()
saved, after, copied = (os.path.join(work, n) for n in ("saved.json", "after.json", "copy.json"))

run(["backup", "save", saved])
first = boxes(saved)
expect(len(first) == 5, f"saved {len(first)} boxes, expected 5")
cam = first.get(mac(CAM), {})
expect(cam.get("name") == "Cam" and cam.get("bitrateHdKbps") == 6000 and
       cam.get("outputPath") == 1 and cam.get("kind") == "tx", f"Cam saved as {cam}")
expect(first.get(mac(SCREEN), {}).get("osdMode") == 2, "Screen's OSD mode not saved")

for change in (["set-name", "--ip", CAM, "Changed"], ["set-bitrate", "--ip", CAM, "hd", "3000"],
               ["set-downscale", "--ip", CAM, "fullhd", "2"], ["set-streaming", "--ip", STAGE,
               "unicast"], ["set-group", "--mac", mac(SCREEN), "2"], ["set-osd", "--ip", SCREEN,
               "on"], ["set-screen", "--ip", WALL, "on"], ["set-device-id", "--mac", mac(WALL),
               "77"], ["set-ip", "--mac", mac(WALL), "10.77.1.30", "255.255.0.0", "10.77.0.1"]):
    run(change)

out, _ = run(["backup", "restore", saved, "--dry-run"])
for line in ('name "Changed" -> "Cam"', "HD bitrate 3000 -> 6000", "group id 2 -> 1",
             "address 10.77.1.30 -> 10.77.1.11", "Spare (024F0A4D0103): as saved"):
    expect(line in out, f"the plan lacks {line!r}:\n{out}")
out, _ = run(["get-group", "--mac", mac(SCREEN)])
expect(out.strip() == "2", f"a dry run changed Screen's group: {out!r}")

out, _ = run(["backup", "restore", saved])
expect("done: group id 2 -> 1" in out and "restart: done, back at 10.77.1.11" in out,
       f"the report lacks the group change or Wall's restart:\n{out}")
run(["backup", "save", after])
second = boxes(after)
for key, box in first.items():
    expect(second.get(key) == box, f"{key} after the restore: {second.get(key)}, saved {box}")

# Spare takes Cam's settings but keeps its own address; Cam is left as it is.
out, _ = run(["backup", "restore", saved, "--from", mac(CAM), "--to", mac(SPARE)])
run(["backup", "save", copied])
third = boxes(copied)
kept = NETWORK | {"mac", "version", "encoderVersion"}
expect(without(third.get(mac(SPARE), {}), kept) == without(cam, kept),
       f"Spare after the copy: {third.get(mac(SPARE))}, Cam: {cam}")
expect(third.get(mac(SPARE), {}).get("address") == SPARE, "the copy moved Spare's address")
expect(third.get(mac(CAM)) == cam, "the copy changed Cam")

with open(os.path.join(work, "bad.json"), "w", encoding="utf-8") as f:
    f.write('{"format": "zelvan-orbel-backup", "version": 1, "boxes": [{"mac": "zz"}]}')
_, err = run(["backup", "restore", os.path.join(work, "bad.json")], 1)
expect("box 1: \"mac\" must be 12 hex digits; nothing sent" in err, f"bad file: {err!r}")
_, err = run(["backup", "restore", saved, "--from", mac(CAM), "--to", mac(SCREEN)], 1)
out, _ = run(["get-name", "--mac", mac(SCREEN)])
expect(out.strip() == "Screen", f"a refused copy renamed Screen: {out!r}")

finish("backup: all cases passed")
