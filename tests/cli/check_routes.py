#!/usr/bin/env python3
"""orbelctl route and routes against the emulated boxes of route_boxes.conf in the virtual LAN.

A table of calls with the exit code, the output and the commands the boxes received: a route
sends exactly one group id command, in the direct form, to the Rx and nothing to anyone else."""
import json
import os
import subprocess
import sys

ORBELCTL = sys.argv[1]
LOG = os.environ["ORBEL_LAN_LOG"]
ENVELOPE_HEX = 28  # "IPTV_CMD", the console's address and its reply port
DISCOVERY = 254
failures = []


def mac(ip):
    return "024F" + "".join(f"{int(o):02X}" for o in ip.split("."))


def commands(since):
    """The requests other than discovery the boxes received after byte since of the log, as
    "<code> <address sent to> <payload hex>"."""
    seen = []
    with open(LOG, encoding="utf-8", errors="replace") as f:
        f.seek(since)
        for line in f:
            w = line.split()
            if len(w) >= 10 and w[1] == "RECV":
                frame = w[9][ENVELOPE_HEX:]
                code, length = int(frame[2:6], 16), int(frame[6:10], 16)
                if code != DISCOVERY:
                    seen.append(f"{code} {w[5].split(':')[0]} {frame[12:10 + 2 * length]}")
    return seen


def box(name, ip):
    return {"name": name, "mac": mac(ip), "ip": ip}


def rx(name, ip, group, *shows):
    return {**box(name, ip), "groupId": group, "shows": list(shows)}


PLAYER, CAMERA = box("Player", "10.77.1.1"), box("Camera", "10.77.1.2")
DECK, DECK_TWO = box("Deck", "10.77.1.3"), box("Deck Two", "10.77.1.4")
ROUTES_BEFORE = [rx("Lobby", "10.77.1.10", 5, PLAYER), rx("Hall", "10.77.1.11", 9),
                 rx("Twin", "10.77.1.12", 7, DECK, DECK_TWO), rx("Twin", "10.77.1.13", 5, PLAYER)]
TABLE_AFTER = (
    f"{'Rx':<32}  Group  {'Mac':<12}  Shows\n"
    f"{'Lobby':<32}      6  024F0A4D010A  Camera\n"
    f"{'Hall':<32}      9  024F0A4D010B  none\n"
    f"{'Twin':<32}      7  024F0A4D010C  several: Deck, Deck Two\n"
    f"{'Twin':<32}      5  024F0A4D010D  Player\n")

ROWS = [
    # args, exit code, stdout (text, or parsed JSON as a list), stderr holds, commands sent
    (["routes", "--json", "--time", "1"], 0, ROUTES_BEFORE, "", []),
    (["route", "--rx", "Lobby", "--tx", "Camera"], 0,
     'Rx "Lobby" now shows Tx "Camera" (group 6)\n', "", ["5 10.77.1.10 0006"]),
    (["route", "--rx", mac("10.77.1.10"), "--tx", mac("10.77.1.2")], 0,
     'Rx "Lobby" already shows Tx "Camera" (group 6); nothing was sent\n', "", []),
    (["route", "--rx", mac("10.77.1.13"), "--tx", "Deck Two"], 0,
     'Rx "Twin" now shows Tx "Deck Two" (group 7; Tx "Deck" carries it too)\n', "",
     ["5 10.77.1.13 0007"]),
    (["route", "--rx", mac("10.77.1.13"), "--tx", "Player"], 0,
     'Rx "Twin" now shows Tx "Player" (group 5)\n', "", ["5 10.77.1.13 0005"]),
    (["route", "--rx", "Nobody", "--tx", "Camera"], 1, "",
     'orbelctl route: no Rx has the MAC or name "Nobody"\n', []),
    (["route", "--rx", "Twin", "--tx", "Camera"], 1, "",
     'orbelctl route: "Twin" matches 2 Rx boxes (a MAC or name they share); nothing was sent\n',
     []),
    (["route", "--rx", "Lobby", "--tx", "Lobby"], 1, "",
     'orbelctl route: no Tx has the MAC or name "Lobby"\n', []),
    (["route", "--rx", "Lobby"], 2, "", "--tx is required", []),
    (["routes", "--time", "1"], 0, TABLE_AFTER, "", []),
]


def main():
    for args, code, out, err, sent in ROWS:
        what = "orbelctl " + " ".join(args)
        since = os.path.getsize(LOG)
        run = subprocess.run([ORBELCTL, *args], capture_output=True, text=True, timeout=60)
        got = json.loads(run.stdout) if isinstance(out, list) and run.returncode == 0 else run.stdout
        if run.returncode != code:
            failures.append(f"{what}: exit {run.returncode}, expected {code}: {run.stderr!r}")
        if got != out:
            failures.append(f"{what}: printed {got!r}, expected {out!r}")
        if (err and err not in run.stderr) or (not err and run.stderr):
            failures.append(f"{what}: stderr {run.stderr!r}, expected {err!r}")
        if commands(since) != sent:
            failures.append(f"{what}: the boxes received {commands(since)}, expected {sent}")
    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(ROWS) - len(failures)} of {len(ROWS)} calls as expected" if not failures
          else f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
