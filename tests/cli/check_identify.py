#!/usr/bin/env python3
"""orbelctl identify against the emulated boxes of identify_boxes.conf in the virtual LAN.

Identify sets and then restores the OSD mode: each receiver is sent "on" (1) and then the mode
it had, in that order (the emulator's log), and reads back that mode over the network
afterwards; a transmitter is identified on the receivers of its group; one no receiver shows
is reported and changes nothing."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from orbel_lan import Orbelctl, failures, finish, log_position, mac, received

orbelctl = Orbelctl(sys.argv[1])
SET_OSD = 265
STAGE, SPARE = "10.77.1.1", "10.77.1.2"
WALL, DESK, LOBBY = "10.77.1.10", "10.77.1.11", "10.77.1.12"


def osd_sets(since):
    """The display modes each box was sent (direct form, code 265) after byte since of the log."""
    sets = {}
    for packet in received(since):
        if packet.transport == "tcp" and packet.code == SET_OSD:
            sets.setdefault(packet.to, []).append(int(packet.payload[:2], 16))
    return sets


def identify(args, code, lines, sets, modes, err=None):
    """One identify: its exit code, the line printed per receiver, the modes each box was sent,
    and the mode each receiver reads back afterwards."""
    since = log_position()
    rc, out, stderr = orbelctl("identify", *args)
    got = osd_sets(since)
    read_back = {ip: orbelctl("get-osd", "--ip", ip)[1].strip() for ip in modes}
    checks = [
        (rc == code, f"exit {rc}, expected {code}; stderr {stderr!r}"),
        (out.splitlines() == lines, f"printed {out!r}, expected {lines!r}"),
        (err is None or err in stderr, f"stderr {stderr!r} lacks {err!r}"),
        (got == sets, f"display modes sent {got}, expected {sets}"),
        (read_back == modes, f"modes read back {read_back}, expected {modes}"),
    ]
    failures.extend(f"orbelctl identify {' '.join(args)}: {problem}" for ok, problem in checks if not ok)


identify(["--ip", WALL, "--seconds", "1"], 0,
         [f"Wall {WALL}: shown, then set back to Info Display Off Mode"],
         {WALL: [1, 2]}, {WALL: "Info Display Off Mode"})
identify(["--mac", mac(STAGE), "--seconds", "1"], 0,
         [f"Wall {WALL}: shown, then set back to Info Display Off Mode",
          f"Desk {DESK}: shown, then set back to Info Display Auto Mode"],
         {WALL: [1, 2], DESK: [1, 0]},
         {WALL: "Info Display Off Mode", DESK: "Info Display Auto Mode", LOBBY: "Info Display Off Mode"})
identify(["--ip", SPARE], 1, [], {}, {}, err="the transmitter Spare (group 9) is shown by no receiver")
identify(["--ip", "10.77.200.200"], 1, [], {}, {}, err="no box answered the scan at 10.77.200.200")

finish("identify: all cases passed")
