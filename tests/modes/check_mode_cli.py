#!/usr/bin/env python3
"""orbelctl mode list, show and delete on mode files, with no network: exact output, exit code
and file afterwards for each case. (save and apply scan, so they are tested in the virtual LAN.)"""
import json
import os
import subprocess
import sys
import tempfile

orbelctl = sys.argv[1]

ROOT = '<ROOT ID="12345">{}</ROOT>'
LOBBY = ('<MODE NAME="Lobby"><TX><NODE id="1" name="Camera A" chanel="3" mac="00A1B2C3D4E5"/></TX>'
         '<RX><NODE id="2" name="Écran 1" chanel="3" mac="00A1B2C3D4F0"/></RX></MODE>')
BAR = '<MODE NAME="Bar"><TX/><RX/></MODE>'
BROKEN = '<ROOT ID="12345"><MODE NAME="Lobby"><TX>'
LOBBY_JSON = {"name": "Lobby",
              "tx": [{"id": "1", "name": "Camera A", "group": "3", "mac": "00A1B2C3D4E5"}],
              "rx": [{"id": "2", "name": "Écran 1", "group": "3", "mac": "00A1B2C3D4F0"}]}

# (label, file before or None, arguments, exit code, exact stdout (or a JSON value), file after)
CASES = [
    ("list in file order", ROOT.format(LOBBY + BAR + BAR), ["list"], 0, "Lobby\nBar\nBar\n", None),
    ("list json", ROOT.format(LOBBY + BAR), ["list", "--json"], 0, ["Lobby", "Bar"], None),
    ("list without a file", None, ["list"], 0, "", None),
    ("list unreadable file", BROKEN, ["list"], 1, "", None),
    ("show table", ROOT.format(LOBBY), ["show", "Lobby"], 0,
     "kind\tid\tname\tgroup\tmac\nTx\t1\tCamera A\t3\t00A1B2C3D4E5\nRx\t2\tÉcran 1\t3\t00A1B2C3D4F0\n",
     None),
    ("show json", ROOT.format(LOBBY), ["show", "Lobby", "--json"], 0, LOBBY_JSON, None),
    ("show empty groups", ROOT.format(BAR), ["show", "Bar"], 0, "kind\tid\tname\tgroup\tmac\n",
     None),
    ("show unknown", ROOT.format(LOBBY), ["show", "lobby"], 1, "", None),
    ("show without a name", ROOT.format(LOBBY), ["show"], 2, "", None),
    ("delete first of two", ROOT.format(BAR + LOBBY + BAR), ["delete", "Bar"], 0,
     'Deleted mode "Bar".\n', ROOT.format(LOBBY + BAR)),
    ("delete unknown", ROOT.format(LOBBY), ["delete", "Bar"], 1, "", ROOT.format(LOBBY)),
    ("delete from unreadable file", BROKEN, ["delete", "Lobby"], 1, "", BROKEN),
    ("delete without a file", None, ["delete", "Lobby"], 1, "", None),
    ("unknown subcommand", ROOT.format(LOBBY), ["rename", "Lobby"], 2, "", ROOT.format(LOBBY)),
]

failures = []
for label, before, args, code, out, after in CASES:
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "XMLTEST.XML")
        if before is not None:
            with open(path, "w", encoding="utf-8") as f:
                f.write(before)
        run = subprocess.run([orbelctl, "mode", "--file", path] + args, capture_output=True,
                             text=True, timeout=30)
        got = json.loads(run.stdout) if isinstance(out, (list, dict)) and run.stdout else run.stdout
        expected_after = after if after is not None else before
        now = open(path, encoding="utf-8").read() if os.path.exists(path) else None
        problems = []
        if run.returncode != code:
            problems.append(f"exit {run.returncode}, expected {code}")
        if got != out:
            problems.append(f"stdout {got!r}, expected {out!r}")
        if code != 0 and not run.stderr.strip():
            problems.append("no message on stderr")
        if now != expected_after:
            problems.append(f"file {now!r}, expected {expected_after!r}")
        if problems:
            failures.append(f"{label}: " + "; ".join(problems) + f"\n  stderr: {run.stderr!r}")

# --file also works after the subcommand.
with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "m.xml")
    with open(path, "w", encoding="utf-8") as f:
        f.write(ROOT.format(BAR))
    run = subprocess.run([orbelctl, "mode", "list", "--file", path], capture_output=True,
                         text=True, timeout=30)
    if run.returncode != 0 or run.stdout != "Bar\n":
        failures.append(f"--file after the subcommand: {run.returncode} {run.stdout!r}")

if failures:
    sys.exit("\n".join(failures))
print(f"{len(CASES) + 1} passed, 0 failed")
