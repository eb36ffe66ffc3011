#!/usr/bin/env python3
"""orbelctl mode save and apply against the emulated boxes of mode_boxes.conf, inside the virtual
LAN: what is stored, exactly which identity commands reach the boxes and in which order, a box
that does not acknowledge, a second apply that sends only what was not acknowledged."""
import json
import os
import subprocess
import sys
import tempfile

orbelctl = sys.argv[1]
LOG = os.environ["ORBEL_LAN_LOG"]
ENVELOPE_HEX = 28  # "IPTV_CMD", the console's address and its reply port
IDENTITY_SETTERS = {80: "group", 84: "name", 88: "id"}

CAM_A, CAM_B, SCREEN_1, SCREEN_2, LATE = ("024F0A4D0101", "024F0A4D0102", "024F0A4D010A",
                                          "024F0A4D010B", "024F0A4D010C")
GHOST = "024F0A4D01FF"

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def log_size():
    return os.path.getsize(LOG)


def identity_commands(since):
    """The identity setters the boxes received after byte `since` of the log, in order; a
    request repeated to the same box straight after itself counts once."""
    seen = []
    last_of = {}  # MAC -> the last setter that box received
    with open(LOG, encoding="utf-8", errors="replace") as f:
        f.seek(since)
        for line in f:
            w = line.split()
            if len(w) < 10 or w[1] != "RECV" or w[2] != "udp":
                continue
            frame = w[9][ENVELOPE_HEX:]
            code = int(frame[2:6], 16)
            if code in IDENTITY_SETTERS:
                payload = frame[12:12 + 2 * (int(frame[6:10], 16) - 1)]
                command = (IDENTITY_SETTERS[code], payload[:12].upper(), payload[12:].upper())
                # A request a box leaves unanswered is sent again: count it once.
                if command != last_of.get(command[1]):
                    seen.append(command)
                last_of[command[1]] = command
    return seen


def packets(since):
    with open(LOG, encoding="utf-8", errors="replace") as f:
        f.seek(since)
        return [line for line in f if " RECV " in line]


def mode(file, *args, timeout=90):
    run = subprocess.run([orbelctl, "mode", "--file", file] + list(args), capture_output=True,
                         text=True, timeout=timeout)
    return run.returncode, run.stdout, run.stderr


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
    start = log_size()
    for bad in ["", "x" * 33]:
        code, _, err = mode(file, "save", bad)
        check(code == 2 and err, f"save {bad!r}: exit {code}, stderr {err!r}")
    check(not packets(start), "a refused save sent packets")
    check(not os.path.exists(file), "a refused save wrote the mode file")

    # save: the boxes of a fresh scan, in the registry's order, in a new file and folder.
    base_tx = [row(1, "Camera A", 1, CAM_A), row(2, "Camera B", 2, CAM_B)]
    base_rx = [row(1, "Screen 1", 1, SCREEN_1), row(2, "Screen 2", 2, SCREEN_2),
               row(3, "Late", 1, LATE)]
    code, out, err = mode(file, "save", "Base", "--time", "3")
    check(code == 0 and out == f'Saved mode "Base": 2 Tx and 3 Rx boxes, in {file}.\n',
          f"save Base: exit {code}, stdout {out!r}, stderr {err[-500:]!r}")
    check(err == "", f"save Base without --verbose wrote to stderr: {err[-500:]!r}")
    with open(file, encoding="utf-8") as f:
        stored = f.read()
    check(stored == f'<ROOT ID="12345">{mode_xml("Base", base_tx, base_rx)}</ROOT>',
          f"stored file {stored!r}")

    start = log_size()
    code, _, err = mode(file, "save", "Base")
    check(code == 1 and "already stored" in err, f"save Base again: exit {code}, {err!r}")
    check(not packets(start), "a refused save over a stored name scanned")

    # apply with nothing changed sends nothing.
    start = log_size()
    code, out, err = mode(file, "apply", "Base", "--time", "3", "--verbose")
    check(code == 0 and out == 'Mode "Base": 0 of 0 changes applied; 0 of its boxes not present.\n',
          f"apply Base: exit {code}, stdout {out!r}")
    check("Broadcast IP:10.77.255.255" in err, f"apply --verbose: no diagnostic lines: {err[-500:]!r}")
    check(identity_commands(start) == [], f"apply Base sent {identity_commands(start)}")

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

    start = log_size()
    code, out, err = mode(file, "apply", "Show", "--time", "3")
    refused = (f'not sent: Rx row 3 "{long_name}" ({SCREEN_2}): name is '
               f'{len(long_name.encode())} bytes long, more than 32\n')
    expected_out = (f'not present: Tx "Ghost" ({GHOST})\n' + refused +
                    f'applied: Tx "Camera B" ({CAM_B}): group id 4\n'
                    f'applied: Rx "Screen 1" ({SCREEN_1}): name "{new_name}"\n'
                    f'applied: Rx "Screen 1" ({SCREEN_1}): group id 2\n'
                    f'NOT applied: Rx "Late" ({LATE}): group id 5\n'
                    'Mode "Show": 3 of 4 changes applied; 1 of its boxes not present.\n')
    check(code == 1, f"apply Show: exit {code}")
    check(out == expected_out, f"apply Show stdout:\n{out}\nexpected:\n{expected_out}")
    check("These changes were not applied" in err and f'Rx "Late" ({LATE}): group id 5' in err
          and "These rows were not sent" in err, f"apply Show stderr: {err[-800:]!r}")
    name_field = new_name.encode("utf-8").hex().upper().ljust(64, "0")
    expected_cmds = [("group", CAM_B, "0004"), ("name", SCREEN_1, name_field),
                     ("group", SCREEN_1, "0002"), ("group", LATE, "0005")]
    # Boxes are served side by side: each box's commands keep their order, the boxes do not.
    by_box = sorted(identity_commands(start), key=lambda c: c[1])
    check(by_box == sorted(expected_cmds, key=lambda c: c[1]),
          f"boxes received {identity_commands(start)}, expected {expected_cmds}")

    # Everything acknowledged is not sent again; what Late did not take is, and fails again.
    start = log_size()
    code, out, err = mode(file, "apply", "Show", "--time", "3")
    check(code == 1 and out == (f'not present: Tx "Ghost" ({GHOST})\n' + refused +
                                f'NOT applied: Rx "Late" ({LATE}): group id 5\n'
                                'Mode "Show": 0 of 1 changes applied; 1 of its boxes not present.\n'),
          f"second apply: exit {code}, stdout {out!r}")
    check(identity_commands(start) == [("group", LATE, "0005")],
          f"second apply sent {identity_commands(start)}")

    # What the boxes hold now, by a fresh scan.
    code, out, err = mode(file, "save", "After", "--time", "3")
    check(code == 0, f"save After: exit {code}, {err[-500:]!r}")
    code, out, err = mode(file, "show", "After", "--json")
    after = json.loads(out) if code == 0 else None
    expected_after = {"name": "After",
                      "tx": [row(1, "Camera A", 1, CAM_A), row(2, "Camera B", 4, CAM_B)],
                      "rx": [row(1, new_name, 2, SCREEN_1), row(2, "Screen 2", 2, SCREEN_2),
                             row(3, "Late", 1, LATE)]}
    check(after == expected_after, f"boxes after apply: {after}")
    code, out, _ = mode(file, "list")
    check(out == "Base\nShow\nAfter\n", f"list: {out!r}")

if failures:
    sys.exit("\n".join(failures))
print("1 passed, 0 failed")
