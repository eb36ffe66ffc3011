#!/usr/bin/env python3
"""orbelctl scan --json in the virtual LAN lists the emulator's boxes (tests/net/lan_boxes.conf)."""
import json
import subprocess
import sys

orbelctl = sys.argv[1]
run = subprocess.run([orbelctl, "scan", "--time", "1", "--json", "--verbose"], capture_output=True,
                     text=True, timeout=60)
if run.returncode != 0:
    sys.exit(f"orbelctl scan exited {run.returncode}: {run.stderr[-2000:]}")
rows = json.loads(run.stdout)
got = [(r["type"], r["name"], r["ip"], r["mac"], r["groupId"], r["deviceId"]) for r in rows]
expected = [
    ("tx", "Stage", "10.77.1.2", "024F0A4D0102", 1, 2),
    ("tx", "Side Door", "10.77.1.3", "024F0A4D0103", 1, 3),
    ("tx", "Lobby", "10.77.1.1", "024F0A4D0101", 3, 1),
    ("rx", "Hall", "10.77.1.11", "024F0A4D010B", 1, 1),
    ("rx", "Foyer", "10.77.1.12", "024F0A4D010C", 5, 1),
    ("rx", "Bar", "10.77.1.10", "024F0A4D010A", 3, 2),
    ("rx", "Slow", "10.77.2.6", "024F0A4D0206", 7, 7),
    ("rx", "Chatty", "10.77.2.4", "024F0A4D0204", 9, 9),
]
if got != expected:
    sys.exit(f"scan rows differ:\n got      {got}\n expected {expected}")
if "Broadcast IP:10.77.255.255" not in run.stderr:
    sys.exit("with --verbose the diagnostic lines did not go to standard error")
table = subprocess.run([orbelctl, "scan", "--time", "1"], capture_output=True, text=True, timeout=60)
lines = table.stdout.splitlines()
if table.returncode != 0 or lines[0] != "Tx Device: 3" or "Rx Device: 5" not in lines:
    sys.exit(f"table output unexpected:\n{table.stdout}")
if table.stderr:
    sys.exit(f"without --verbose the scan wrote to standard error: {table.stderr[-2000:]}")
print("1 passed, 0 failed")
