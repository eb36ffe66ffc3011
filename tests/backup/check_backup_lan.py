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
from orbel_lan import DISCOVERY, Orbelctl, expect, finish, log_position, mac, received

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

# A file holding one value no box can take, or an address another box answers at, is refused
# whole: every refusal is named and no box receives anything but the scan's discovery.
with open(saved, encoding="utf-8") as f:
    whole = json.load(f)


def changed(index, alone=False, **values):
    """The saved file with the box at index given values (alone: that box only), written
    beside it."""
    copy = json.loads(json.dumps(whole))
    if alone:
        copy["boxes"] = [b for b in copy["boxes"] if b["mac"] == index]
    box = [b for b in copy["boxes"] if b["mac"] == index][0]
    box.update(values)
    box.pop("nameBytes", None)
    path = os.path.join(work, "refused.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(copy, f)
    return path


REFUSED = [
    ("escape in a name", mac(CAM), {"name": "Cam\x1b]0;owned\x07"},
     f"{mac(CAM)}: name holds the control character U+001B"),
    ("newline in a name", mac(SCREEN), {"name": "Screen\nRx 9"},
     f"{mac(SCREEN)}: name holds the control character U+000A"),
    ("bell in a name", mac(WALL), {"name": "Wall\x07"},
     f"{mac(WALL)}: name holds the control character U+0007"),
    ("no address", mac(WALL), {"address": "0.0.0.0"}, "address 0.0.0.0 is no address"),
    ("no netmask", mac(STAGE), {"netmask": "0.0.0.0"},
     "netmask 0.0.0.0 puts every address in one subnet"),
    # Screen is not in this file: only the scan finds it at that address.
    ("another box's address", mac(WALL), {"alone": True, "address": SCREEN},
     f"Wall ({mac(WALL)}): address {SCREEN} is held by the box {mac(SCREEN)}"),
]
for label, box, values, why in REFUSED:
    since = log_position()
    out, err = run(["backup", "restore", changed(box, **values)], 1)
    expect(why in err and "the file is refused; nothing sent" in err and "\x1b" not in err,
           f"{label}: {err!r}")
    sent = [p for p in received(since) if p.code != DISCOVERY]
    expect(sent == [], f"{label}: the boxes received {sent}")
    expect("change" not in out, f"{label}: a plan was shown: {out!r}")
last = os.path.join(work, "last.json")
run(["backup", "save", last])
expect(boxes(last) == third, "a refused restore changed a box")

finish("backup: all cases passed")
