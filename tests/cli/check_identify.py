#!/usr/bin/env python3
"""orbelctl identify against the emulated boxes of identify_boxes.conf in the virtual LAN.

Identify sets and then restores the OSD mode: each receiver is sent "on" (1) and then the mode
it had, in that order (the emulator's log), and reads back that mode over the network
afterwards; a transmitter is identified on the receivers of its group; one no receiver shows
is reported and changes nothing."""
import os
import subprocess
import sys

ORBELCTL = sys.argv[1]
LOG = os.environ["ORBEL_LAN_LOG"]
ENVELOPE_HEX = 28  # "IPTV_CMD", the console's address and its reply port
SET_OSD = 265
STAGE, SPARE = "10.77.1.1", "10.77.1.2"
WALL, DESK, LOBBY = "10.77.1.10", "10.77.1.11", "10.77.1.12"
failures = []


def mac(ip):
    return "024F" + "".join(f"{int(o):02X}" for o in ip.split("."))


def orbelctl(*args):
    """Exit code, standard output and standard error of one call."""
    done = subprocess.run([ORBELCTL, *args], capture_output=True, text=True, timeout=90)
    return done.returncode, done.stdout, done.stderr


def osd_sets(since):
    """The display modes each box was sent (direct form, code 265) after byte since of the log."""
    with open(LOG, encoding="utf-8", errors="replace") as f:
        f.seek(since)
        received = [w for w in map(str.split, f) if len(w) >= 10 and w[1] == "RECV"]
    sets = {}
    for w in received:
        frame = w[9][ENVELOPE_HEX:]
        if w[2] == "tcp" and int(frame[2:6], 16) == SET_OSD:
            sets.setdefault(w[5].split(":")[0], []).append(int(frame[12:14], 16))
    return sets


def identify(args, code, lines, sets, modes, err=None):
    """One identify: its exit code, the line printed per receiver, the modes each box was sent,
    and the mode each receiver reads back afterwards."""
    since = os.path.getsize(LOG)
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

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
