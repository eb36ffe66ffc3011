#!/usr/bin/env python3
"""orbelctl against the emulated boxes of odd_boxes.conf inside the virtual LAN.

Names from a box (or the mode file) reach the terminal escaped in every text output, as they are
in JSON; two boxes with one MAC are reported by a scan and never programmed by that MAC, while
their addresses still reach each of them."""
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from orbel_lan import Orbelctl, expect, finish, log_position, received

orbelctl = Orbelctl(sys.argv[1])
BY_MAC_SETTERS = {80, 84, 88}  # group, name, device id in the broadcast form
TWIN_A, TWIN_B, PLAIN = "10.77.1.5", "10.77.1.6", "10.77.1.7"
# Boxes that hold, from the start, names that orbelctl refuses to give (no control character).
HELD = {"\x1b[2J\x1b[H": "10.77.1.8", "\x1b]0;owned\x07": "10.77.1.9",
        "A\nRx 9 Fake 1 024F0A4D0909": "10.77.1.10", "cr\rtab\tdel\x7f": "10.77.1.11",
        "c1 \u009b2J": "10.77.1.12"}
TWIN_MAC, PLAIN_MAC = "024F0A4D0105", "024F0A4D0107"
SHARED = f"MAC {TWIN_MAC} is used by 2 boxes ({TWIN_A}, {TWIN_B})"
REFUSAL = SHARED + ": not sent; address the box by its address"


def by_mac_setters(since):
    """The MACs the broadcast-form identity setters the boxes received after byte since of the
    log were sent to."""
    return [p.payload[:12] for p in received(since)
            if p.transport == "udp" and p.code in BY_MAC_SETTERS]


# A name as a box holds it, and as every text output must show it.
NAMES = [
    ("Küche", "Küche"),
    ("会议室", "会议室"),
    ("\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"),  # clear the screen
    ("\x1b]0;owned\x07", "\\x1b]0;owned\\x07"),  # retitle the terminal
    ("A\nRx 9 Fake 1 024F0A4D0909", "A\\x0aRx 9 Fake 1 024F0A4D0909"),  # a forged row
    ("cr\rtab\tdel\x7f", "cr\\x0dtab\\x09del\\x7f"),
    ("c1 \u009b2J", "c1 \\u{9b}2J"),
    ("back\\x1b", "back\\\\x1b"),
]


def names():
    for raw, shown in NAMES:
        what = repr(raw)
        ip = HELD.get(raw)
        rc, _, err = orbelctl("set-name", "--ip", PLAIN, raw)
        if ip is None:
            ip = PLAIN
            expect(rc == 0, f"set-name {what}: exit {rc}: {err!r}")
        else:
            expect(rc != 0 and "control character" in err and "\x1b" not in err,
                   f"set-name {what} is refused: exit {rc}: {err!r}")
        rc, out, _ = orbelctl("get-name", "--ip", ip)
        expect(out == shown + "\n", f"get-name {what}: {out!r}, expected {shown!r}")
        rc, out, _ = orbelctl("get-name", "--ip", ip, "--json")
        expect(json.loads(out) == {"name": raw}, f"get-name --json {what}: {out!r}")
        rc, out, _ = orbelctl("scan", "--time", "1")
        row = [line for line in out.splitlines() if ip in line]
        expect(len(row) == 1 and shown in row[0], f"scan {what}: {row!r}")
        expect(len(out.splitlines()) == 14, f"scan {what}: not 9 boxes in 2 tables: {out!r}")

    # A mode cannot keep such a name: the save is refused, naming the box.
    mode_file = os.path.join(tempfile.mkdtemp(), "modes.xml")
    rc, _, err = orbelctl("mode", "--file", mode_file, "save", "--time", "1", "Evening")
    expect(rc != 0 and "U+001B" in err and "024F0A4D0108" in err and "\x1b" not in err
           and not os.path.exists(mode_file), f"mode save with a held name: exit {rc}: {err!r}")
    rc, _, err = orbelctl("mode", "--file", mode_file, "save", "--time", "1", NAMES[3][0])
    expect(rc != 0 and "\x1b" not in err and not os.path.exists(mode_file),
           f"mode save named {NAMES[3][0]!r}: exit {rc}: {err!r}")
    # A mode file written by another tool may still hold them; show and list escape both.
    raw, shown = NAMES[2]
    mode_name, shown_mode_name = NAMES[3]
    with open(mode_file, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0"?><ROOT ID="12345"><MODE NAME="&#27;]0;owned&#7;"><TX/><RX>'
                f'<NODE id="1" name="&#27;[2J&#27;[H" chanel="1" mac="{PLAIN_MAC}"/></RX></MODE>'
                '</ROOT>\n')
    rc, out, _ = orbelctl("mode", "--file", mode_file, "show", mode_name)
    row = [line.split("\t") for line in out.splitlines() if line.endswith(PLAIN_MAC)]
    expect(len(row) == 1 and row[0][2] == shown, f"mode show: {out!r}")
    rc, out, _ = orbelctl("mode", "--file", mode_file, "show", mode_name, "--json")
    expect(raw in [r["name"] for r in json.loads(out)["rx"]], f"mode show --json: {out!r}")
    rc, out, _ = orbelctl("mode", "--file", mode_file, "list")
    expect(out == shown_mode_name + "\n", f"mode list: {out!r}")
    orbelctl("set-name", "--ip", PLAIN, "Plain")
    for n, ip in enumerate(HELD.values()):
        orbelctl("set-name", "--ip", ip, f"Renamed {n}")


def shared_mac():
    rc, out, err = orbelctl("scan", "--time", "1")
    expect(rc == 0 and out.count(TWIN_MAC) == 2, f"scan lists both twins: {out!r}")
    expect(f"warning: {SHARED}; a command by this MAC is not sent\n" in err,
           f"scan warns of the twins: {err!r}")
    rc, out, err = orbelctl("scan", "--time", "1", "--json")
    shared_with = {row["ip"]: (row.get("macSharedWith"), row.get("macSharedBy"))
                   for row in json.loads(out)}
    expect(shared_with == {"10.77.1.1": (None, None), TWIN_A: ([TWIN_B], 2),
                           TWIN_B: ([TWIN_A], 2), PLAIN: (None, None),
                           **{ip: (None, None) for ip in HELD.values()}},
           f"scan --json names the other twin: {shared_with}")

    since = log_position()
    for args in (["set-name", "--mac", TWIN_MAC, "Both"], ["set-group", "--mac", TWIN_MAC, "7"],
                 ["get-name", "--mac", TWIN_MAC]):
        rc, out, err = orbelctl(*args)
        expect(rc == 1 and err == f"orbelctl {args[0]}: {REFUSAL}\n" and out == "",
               f"{' '.join(args)}: exit {rc}, {out!r}, {err!r}")
    expect(by_mac_setters(since) == [], f"sent by the shared MAC: {by_mac_setters(since)}")
    # By address each twin is reached, and a MAC of one box still works.
    for ip, name in ((TWIN_A, "Twin One"), (TWIN_B, "Twin Two")):
        rc, _, err = orbelctl("set-name", "--ip", ip, name)
        expect(rc == 0, f"set-name --ip {ip}: exit {rc}: {err!r}")
        rc, out, _ = orbelctl("get-name", "--ip", ip)
        expect(out == name + "\n", f"get-name --ip {ip}: {out!r}")
    rc, _, err = orbelctl("set-name", "--mac", PLAIN_MAC, "Plain By Mac")
    expect(rc == 0, f"set-name --mac of one box: exit {rc}: {err!r}")

    # A mode that routes the twins apart: neither is sent, the rest is, and the count says so.
    mode_file = os.path.join(tempfile.mkdtemp(), "modes.xml")
    rc, _, err = orbelctl("mode", "--file", mode_file, "save", "--time", "1", "Night")
    expect(rc == 0, f"mode save: exit {rc}: {err!r}")
    for ip, name in ((TWIN_A, "Changed A"), (TWIN_B, "Changed B"), (PLAIN, "Changed P")):
        orbelctl("set-name", "--ip", ip, name)
    since = log_position()
    rc, out, err = orbelctl("mode", "--file", mode_file, "apply", "--time", "1", "Night")
    expect(rc == 1, f"mode apply with twins: exit {rc}")
    expect(f'not sent: Rx row 1 "Twin One" ({TWIN_MAC}): {REFUSAL}\n' in out,
           f"mode apply names the twins: {out!r}")
    expect(out.endswith('Mode "Night": 1 of 1 changes applied; 0 of its boxes not present; 1 of '
                        'its boxes not sent (their MAC is used by more than one box).\n'),
           f"mode apply summary: {out!r}")
    expect(REFUSAL in err, f"mode apply stderr: {err!r}")
    expect(by_mac_setters(since) == [PLAIN_MAC], f"mode apply sent: {by_mac_setters(since)}")
    for ip, name in ((TWIN_A, "Changed A"), (TWIN_B, "Changed B"), (PLAIN, "Plain By Mac")):
        rc, out, _ = orbelctl("get-name", "--ip", ip)
        expect(out == name + "\n", f"after apply, {ip} is {out!r}, expected {name!r}")


SET_IP = {3, 92}  # the direct and the broadcast form
NETWORK = ["255.255.0.0", "10.77.0.1"]


def held_address():
    """set-ip to an address another box answers at is refused before anything is sent; the
    box's own address is still given."""
    cases = [  # how the box is addressed, the address given, the box that holds it
        (["--mac", PLAIN_MAC], "10.77.1.1", "024F0A4D0101"),
        (["--ip", PLAIN], "10.77.1.8", "024F0A4D0108"),
        (["--ip", PLAIN], PLAIN, None),
    ]
    for target, address, holder in cases:
        since = log_position()
        args = ["set-ip", *target, address, *NETWORK]
        rc, out, err = orbelctl(*args)
        sent = [p.code for p in received(since) if p.code in SET_IP]
        if holder is None:
            expect(rc == 0 and sent == [3], f"{' '.join(args)}: exit {rc}, sent {sent}: {err!r}")
            continue
        line = f"orbelctl set-ip: address {address} is held by the box {holder}\n"
        expect(rc == 1 and err == line and out == "",
               f"{' '.join(args)}: exit {rc}, {out!r}, {err!r}")
        expect(sent == [], f"{' '.join(args)}: set-ip sent anyway: {sent}")


names()
shared_mac()
held_address()
finish("odd boxes: all cases passed")
