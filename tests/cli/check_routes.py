#!/usr/bin/env python3
"""orbelctl route and routes against the emulated boxes of route_boxes.conf in the virtual LAN.

A table of calls with the exit code, the output and the commands the boxes received: a route
sends exactly one group id command, in the direct form, to the Rx and nothing to anyone else."""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from orbel_lan import DISCOVERY, Orbelctl, expect, finish, log_position, mac, received

orbelctl = Orbelctl(sys.argv[1], timeout=60)


def commands(since):
    """The requests other than discovery the boxes received after byte since of the log, as
    "<code> <address sent to> <payload hex>"."""
    return [f"{p.code} {p.to} {p.payload}" for p in received(since) if p.code != DISCOVERY]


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


for args, code, out, err, sent in ROWS:
    what = "orbelctl " + " ".join(args)
    since = log_position()
    rc, stdout, stderr = orbelctl(*args)
    got = json.loads(stdout) if isinstance(out, list) and rc == 0 else stdout
    expect(rc == code, f"{what}: exit {rc}, expected {code}: {stderr!r}")
    expect(got == out, f"{what}: printed {got!r}, expected {out!r}")
    expect(err in stderr if err else not stderr, f"{what}: stderr {stderr!r}, expected {err!r}")
    expect(commands(since) == sent,
           f"{what}: the boxes received {commands(since)}, expected {sent}")
finish(f"{len(ROWS)} of {len(ROWS)} calls as expected")
