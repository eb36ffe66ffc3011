#!/usr/bin/env python3
"""orbelctl scan --json in the virtual LAN lists the emulator's boxes (tests/net/lan_boxes.conf)."""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from orbel_lan import Orbelctl, expect, finish

orbelctl = Orbelctl(sys.argv[1], timeout=60)
EXPECTED = [
    ("tx", "Stage", "10.77.1.2", "024F0A4D0102", 1, 2),
    ("tx", "Side Door", "10.77.1.3", "024F0A4D0103", 1, 3),
    ("tx", "Lobby", "10.77.1.1", "024F0A4D0101", 3, 1),
    ("rx", "Hall", "10.77.1.11", "024F0A4D010B", 1, 1),
    ("rx", "Foyer", "10.77.1.12", "024F0A4D010C", 5, 1),
    ("rx", "Bar", "10.77.1.10", "024F0A4D010A", 3, 2),
    ("rx", "Slow", "10.77.2.6", "024F0A4D0206", 7, 7),
    ("rx", "Chatty", "10.77.2.4", "024F0A4D0204", 9, 9),
]

rc, out, err = orbelctl("scan", "--time", "1", "--json", "--verbose")
if expect(rc == 0, f"orbelctl scan exited {rc}: {err[-2000:]}"):
    got = [(r["type"], r["name"], r["ip"], r["mac"], r["groupId"], r["deviceId"])
           for r in json.loads(out)]
    expect(got == EXPECTED, f"scan rows differ:\n got      {got}\n expected {EXPECTED}")
    expect("Broadcast IP:10.77.255.255" in err,
           "with --verbose the diagnostic lines did not go to standard error")
rc, out, err = orbelctl("scan", "--time", "1")
lines = out.splitlines()
expect(rc == 0 and lines[:1] == ["Tx Device: 3"] and "Rx Device: 5" in lines,
       f"table output unexpected:\n{out}")
expect(not err, f"without --verbose the scan wrote to standard error: {err[-2000:]}")
finish("1 passed, 0 failed")
