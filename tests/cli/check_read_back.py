#!/usr/bin/env python3
"""orbelctl's setters and route against boxes whose acknowledgements never arrive
(read_back_boxes.conf): an unacknowledged change is read back once and reported as applied when
the box holds it, as unknown when the box does not answer the reading either."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from orbel_lan import DISCOVERY, Orbelctl, expect, finish, log_position, received

orbelctl = Orbelctl(sys.argv[1], timeout=90)
MUTED, MUTE = "10.77.1.20", "10.77.1.21"
READ_BACK = "applied (acknowledgement lost; read back)\n"


def commands(since):
    """The distinct requests other than discovery the boxes received after byte since of the
    log, in order, as "<code> <address sent to> <payload hex>" (a request sent again counts
    once)."""
    seen = [f"{p.code} {p.to} {p.payload}" for p in received(since) if p.code != DISCOVERY]
    return list(dict.fromkeys(seen))


ROWS = [
    # args, exit code, stdout, stderr holds, distinct commands the boxes received (None: any)
    (["set-group", "--ip", MUTED, "7"], 0, READ_BACK, "",
     [f"5 {MUTED} 0007", f"19 {MUTED} 00"]),
    (["get-group", "--ip", MUTED], 0, "7\n", "", [f"19 {MUTED} 00"]),
    (["set-osd", "--ip", MUTED, "on"], 0, READ_BACK, "", None),
    (["get-osd", "--ip", MUTED], 0, "Info Display On Mode\n", "", None),
    (["set-group", "--ip", MUTE, "7"], 1, "",
     "orbelctl set-group: unknown (no answer to the read either)",
     [f"5 {MUTE} 0007", f"19 {MUTE} 00"]),
    (["route", "--rx", "Muted", "--tx", "Camera"], 0,
     'Rx "Muted" now shows Tx "Camera" (group 6) (acknowledgement lost; read back)\n', "",
     [f"5 {MUTED} 0006", f"19 {MUTED} 00"]),
]

for args, code, out, err, sent in ROWS:
    what = "orbelctl " + " ".join(args)
    since = log_position()
    rc, stdout, stderr = orbelctl(*args)
    expect(rc == code, f"{what}: exit {rc}, expected {code}: {stderr!r}")
    expect(stdout == out, f"{what}: printed {stdout!r}, expected {out!r}")
    expect(err in stderr if err else not stderr, f"{what}: stderr {stderr!r}, expected {err!r}")
    if sent is not None:
        expect(commands(since) == sent,
               f"{what}: the boxes received {commands(since)}, expected {sent}")
finish(f"{len(ROWS)} of {len(ROWS)} calls as expected")
