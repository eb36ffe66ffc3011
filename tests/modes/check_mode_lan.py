#!/usr/bin/env python3
"""orbelctl mode save and apply against the emulated boxes of mode_boxes.conf, inside the virtual
LAN: what is stored, exactly which identity commands reach the boxes and in which order, a box
that does not acknowledge, a second apply that sends only what was not acknowledged."""
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from orbel_lan import Orbelctl, expect, finish, log_position, received

orbelctl = Orbelctl(sys.argv[1])
IDENTITY_SETTERS = {80: "group", 84: "name", 88: "id"}

CAM_A, CAM_B, SCREEN_1, SCREEN_2, LATE = ("024F0A4D0101", "024F0A4D0102", "024F0A4D010A",
                                          "024F0A4D010B", "024F0A4D010C")
GHOST = "024F0A4D01FF"


def identity_commands(since):
    """The identity setters the boxes received after byte `since` of the log, in order; a
    request repeated to the same box straight after itself counts once."""
    seen = []
    last_of = {}  # MAC -> the last setter that box received
    for packet in received(since):
        if packet.transport == "udp" and packet.code in IDENTITY_SETTERS:
            command = (IDENTITY_SETTERS[packet.code], packet.payload[:12], packet.payload[12:])
            # A request a box leaves unanswered is sent again: count it once.
            if command != last_of.get(command[1]):
                seen.append(command)
            last_of[command[1]] = command
    return seen


def mode(file, *args):
    """One orbelctl mode call on file."""
    return orbelctl("mode", "--file", file, *args)


def row(device_id, name, group, mac):
    return {"id": str(device_id), "name": name, "group": str(group), "mac": mac}


def node(r):
    return (f'<NODE id="{r["id"]}" name="{r["name"]}" chanel="{r["group"]}" '
            f'mac="{r["mac"]}"/>')


def mode_xml(name, tx, rx):
    group = lambda tag, rows: f"<{tag}>{''.join(node(r) for r in rows)}</{tag}>" if rows else f"<{tag}/>"
    return f'<MODE NAME="{name}">{group("TX", tx)}{group("RX", rx)}</MODE>'


with tempfile.TemporaryDirectory() as folder:
    file = os.path.join(folder, "zelvan-orbel", "XMLTEST.XML")

    # Names the Save Mode dialog would refuse are refused before anything is sent.
    start = log_position()
    for bad in ["", "x" * 33]:
        code, _, err = mode(file, "save", bad)
        expect(code == 2 and err, f"save {bad!r}: exit {code}, stderr {err!r}")
    expect(not received(start), "a refused save sent packets")
    expect(not os.path.exists(file), "a refused save wrote the mode file")

    # save: the boxes of a fresh scan, in the registry's order, in a new file and folder.
    base_tx = [row(1, "Camera A", 1, CAM_A), row(2, "Camera B", 2, CAM_B)]
    base_rx = [row(1, "Screen 1", 1, SCREEN_1), row(2, "Screen 2", 2, SCREEN_2),
               row(3, "Late", 1, LATE)]
    code, out, err = mode(file, "save", "Base", "--time", "3")
    expect(code == 0 and out == f'Saved mode "Base": 2 Tx and 3 Rx boxes, in {file}.\n',
           f"save Base: exit {code}, stdout {out!r}, stderr {err[-500:]!r}")
    expect(err == "", f"save Base without --verbose wrote to stderr: {err[-500:]!r}")
    with open(file, encoding="utf-8") as f:
        stored = f.read()
    expect(stored == f'<ROOT ID="12345">{mode_xml("Base", base_tx, base_rx)}</ROOT>',
           f"stored file {stored!r}")

    start = log_position()
    code, _, err = mode(file, "save", "Base")
    expect(code == 1 and "already stored" in err, f"save Base again: exit {code}, {err!r}")
    expect(not received(start), "a refused save over a stored name scanned")

    # apply with nothing changed sends nothing.
    start = log_position()
    code, out, err = mode(file, "apply", "Base", "--time", "3", "--verbose")
    expect(code == 0 and
           out == 'Mode "Base": 0 of 0 changes applied; 0 of its boxes not present.\n',
           f"apply Base: exit {code}, stdout {out!r}")
    expect("Broadcast IP:10.77.255.255" in err,
           f"apply --verbose: no diagnostic lines: {err[-500:]!r}")
    expect(identity_commands(start) == [], f"apply Base sent {identity_commands(start)}")

    # A routing written by hand: Camera B to group 4, Screen 1 renamed and to group 2, Late to
    # group 5, a box that is not on the LAN, Screen 2 renamed with a name longer than a name field
    # (a row that cannot be sent as it stands, so none of it is). Commands go out Tx before Rx,
    # per box name, group id, device id, in the mode's row order.
    new_name = "Écran ☀ hall"
    long_name = "Écran principal ☀ du grand hall d'entrée"
    show_tx = [row(1, "Camera A", 1, CAM_A), row(9, "Ghost", 1, GHOST), row(2, "Camera B", 4, CAM_B)]
    show_rx = [row(1, new_name, 2, SCREEN_1), row(3, "Late", 5, LATE), row(2, long_name, 7, SCREEN_2)]
    with open(file, "w", encoding="utf-8") as f:
        f.write(stored.replace("</ROOT>", mode_xml("Show", show_tx, show_rx) + "</ROOT>"))

    start = log_position()
    code, out, err = mode(file, "apply", "Show", "--time", "3")
    refused = (f'not sent: Rx row 3 "{long_name}" ({SCREEN_2}): name is '
               f'{len(long_name.encode())} bytes long, more than 32\n')
    expected_out = (f'not present: Tx "Ghost" ({GHOST})\n' + refused +
                    f'applied: Tx "Camera B" ({CAM_B}): group id 4\n'
                    f'applied: Rx "Screen 1" ({SCREEN_1}): name "{new_name}"\n'
                    f'applied: Rx "Screen 1" ({SCREEN_1}): group id 2\n'
                    f'unknown (no answer to the read either): Rx "Late" ({LATE}): group id 5\n'
                    'Mode "Show": 3 of 4 changes applied; 1 of its boxes not present.\n')
    expect(code == 1, f"apply Show: exit {code}")
    expect(out == expected_out, f"apply Show stdout:\n{out}\nexpected:\n{expected_out}")
    expect("Whether these changes were applied is unknown" in err and f'Rx "Late" ({LATE}): group id 5' in err
           and "These rows were not sent" in err, f"apply Show stderr: {err[-800:]!r}")
    name_field = new_name.encode("utf-8").hex().upper().ljust(64, "0")
    expected_cmds = [("group", CAM_B, "0004"), ("name", SCREEN_1, name_field),
                     ("group", SCREEN_1, "0002"), ("group", LATE, "0005")]
    # Boxes are served side by side: each box's commands keep their order, the boxes do not.
    by_box = sorted(identity_commands(start), key=lambda c: c[1])
    expect(by_box == sorted(expected_cmds, key=lambda c: c[1]),
           f"boxes received {identity_commands(start)}, expected {expected_cmds}")

    # Everything acknowledged is not sent again; what Late did not take is, and stays unknown.
    start = log_position()
    code, out, err = mode(file, "apply", "Show", "--time", "3")
    expect(code == 1 and
           out == (f'not present: Tx "Ghost" ({GHOST})\n' + refused +
                   f'unknown (no answer to the read either): Rx "Late" ({LATE}): group id 5\n'
                   'Mode "Show": 0 of 1 changes applied; 1 of its boxes not present.\n'),
           f"second apply: exit {code}, stdout {out!r}")
    expect(identity_commands(start) == [("group", LATE, "0005")],
           f"second apply sent {identity_commands(start)}")

    # What the boxes hold now, by a fresh scan.
    code, out, err = mode(file, "save", "After", "--time", "3")
    expect(code == 0, f"save After: exit {code}, {err[-500:]!r}")
    code, out, err = mode(file, "show", "After", "--json")
    after = json.loads(out) if code == 0 else None
    expected_after = {"name": "After",
                      "tx": [row(1, "Camera A", 1, CAM_A), row(2, "Camera B", 4, CAM_B)],
                      "rx": [row(1, new_name, 2, SCREEN_1), row(2, "Screen 2", 2, SCREEN_2),
                             row(3, "Late", 1, LATE)]}
    expect(after == expected_after, f"boxes after apply: {after}")
    code, out, _ = mode(file, "list")
    expect(out == "Base\nShow\nAfter\n", f"list: {out!r}")

finish("1 passed, 0 failed")
