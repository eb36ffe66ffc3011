#!/usr/bin/env python3
"""orbelctl mode list, show and delete on mode files, with no network: exact output, exit code
and file afterwards for each case. (save and apply scan, so they are tested in the virtual LAN;
here only names that are refused before any scan.)"""
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from orbel_lan import Orbelctl, failures, finish

orbelctl = Orbelctl(sys.argv[1], timeout=30)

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

for label, before, args, code, out, after in CASES:
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "XMLTEST.XML")
        if before is not None:
            with open(path, "w", encoding="utf-8") as f:
                f.write(before)
        run = orbelctl("mode", "--file", path, *args)
        got = json.loads(run.out) if isinstance(out, (list, dict)) and run.out else run.out
        expected_after = after if after is not None else before
        now = open(path, encoding="utf-8").read() if os.path.exists(path) else None
        problems = []
        if run.code != code:
            problems.append(f"exit {run.code}, expected {code}")
        if got != out:
            problems.append(f"stdout {got!r}, expected {out!r}")
        if code != 0 and not run.err.strip():
            problems.append("no message on stderr")
        if now != expected_after:
            problems.append(f"file {now!r}, expected {expected_after!r}")
        if problems:
            failures.append(f"{label}: " + "; ".join(problems) + f"\n  stderr: {run.err!r}")

# --file also works after the subcommand.
with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "m.xml")
    with open(path, "w", encoding="utf-8") as f:
        f.write(ROOT.format(BAR))
    run = orbelctl("mode", "list", "--file", path)
    if run.code != 0 or run.out != "Bar\n":
        failures.append(f"--file after the subcommand: {run.code} {run.out!r}")


def describe(path):
    """The type, size and link text of what is at path, to compare before and after."""
    st = os.lstat(path)
    link = os.readlink(path) if stat.S_ISLNK(st.st_mode) else ""
    return (stat.S_IFMT(st.st_mode), st.st_size, link)


# What lies at the path besides a regular file: every command answers at once with the reason,
# and leaves it (and its folder) as it was.
ODD = [
    ("named pipe", lambda path: os.mkfifo(path), "it is a named pipe (FIFO), not a regular file"),
    ("link to /dev/zero", lambda path: os.symlink("/dev/zero", path),
     "it is a character device, not a regular file"),
]
odd_runs = 0
for label, make, reason in ODD:
    for args in (["list"], ["show", "Lobby"], ["delete", "Lobby"]):
        odd_runs += 1
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "XMLTEST.XML")
            make(path)
            before = describe(path)
            run = orbelctl("mode", "--file", path, *args, timeout=20)
            problems = []
            if run.code != 1:
                problems.append(f"exit {run.code}, expected 1")
            if reason not in run.err or path not in run.err:
                problems.append(f"stderr {run.err!r} names neither {reason!r} nor the path")
            if describe(path) != before or os.listdir(folder) != ["XMLTEST.XML"]:
                problems.append(f"changed: {describe(path)} {os.listdir(folder)}")
            if problems:
                failures.append(f"{label}, {args[0]}: " + "; ".join(problems))

# Names a mode file cannot hold are refused before anything else happens. Should that check ever
# fail, the command would go on to scan: it runs in a network namespace of its own (as root)
# and names an interface that does not exist, so no packet can leave either way.
isolate = ["unshare", "--net"] if os.geteuid() == 0 and shutil.which("unshare") else []
NO_INTERFACE = ["--interface", "orbel-none0"]
BAD_NAMES = [
    ("mode save, control character", ["mode", "save", "Lob\x01by"], "control character U+0001"),
    ("mode save, invalid UTF-8", [b"mode", b"save", b"Lobby \xc3"], "not valid UTF-8"),
    ("set-name, control character", ["set-name", "--mac", "00A1B2C3D4E5", "Screen\x1b"],
     "control character U+001B"),
    ("set-name, non-character", ["set-name", "--mac", "00A1B2C3D4E5", "Screen \uffff"],
     "non-character U+FFFF"),
]
for label, args, reason in BAD_NAMES:
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "XMLTEST.XML")
        with open(path, "w", encoding="utf-8") as f:
            f.write(ROOT.format(BAR))
        mode_file = [b"--file", path.encode()] if args[0] in ("mode", b"mode") else []
        command = [a.encode() if isinstance(a, str) else a for a in
                   isolate + [orbelctl.path] + NO_INTERFACE + args[:1] + mode_file + args[1:]]
        run = subprocess.run(command, capture_output=True, timeout=30)
        stderr = run.stderr.decode("utf-8", "replace")
        problems = []
        if run.returncode == 0:
            problems.append("exit 0")
        if reason not in stderr:
            problems.append(f"stderr {stderr!r} does not say {reason!r}")
        if open(path, encoding="utf-8").read() != ROOT.format(BAR) or os.listdir(folder) != [
                "XMLTEST.XML"]:
            problems.append("the mode file changed")
        if problems:
            failures.append(f"{label}: " + "; ".join(problems))

# A file the store rewrites reads back in another XML reader, with every name as it was.
with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "XMLTEST.XML")
    names = ["tab\tline\ncr\r", 'q"<&>\'', "Salle \U0010FFFF"]
    with open(path, "w", encoding="utf-8") as f:
        f.write('<ROOT ID="12345"><MODE NAME="gone"><TX/><RX/></MODE>' + "".join(
            '<MODE NAME="{}"><TX><NODE id="1" name="{}" chanel="2" mac="3"/></TX><RX/></MODE>'.format(
                *[n.replace("&", "&amp;").replace('"', "&quot;").replace("<", "&lt;")
                  .replace("\t", "&#9;").replace("\n", "&#10;").replace("\r", "&#13;")] * 2)
            for n in names) + "</ROOT>")
    run = orbelctl("mode", "--file", path, "delete", "gone")
    try:
        root = ElementTree.parse(path).getroot()
        read = [m.get("NAME") for m in root] + [m.find("TX")[0].get("name") for m in root]
    except ElementTree.ParseError as error:
        read = f"not readable: {error}"
    if run.code != 0 or read != names + names:
        failures.append(f"rewritten file: exit {run.code}, read back {read!r}")

# Two shells deleting modes from one file at once, each its own half: none comes back.
with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "XMLTEST.XML")
    with open(path, "w", encoding="utf-8") as f:
        f.write(ROOT.format("".join(f'<MODE NAME="m{i}"><TX/><RX/></MODE>' for i in range(100))))
    exits = [[], []]

    def delete_half(k):
        for i in range(k, 100, 2):
            exits[k].append(orbelctl("mode", "--file", path, "delete", f"m{i}", timeout=60).code)

    workers = [threading.Thread(target=delete_half, args=(k,)) for k in (0, 1)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    left = orbelctl("mode", "--file", path, "list").out.split()
    if exits != [[0] * 50, [0] * 50] or left:
        failures.append(f"deleting at once: exits {exits}, left {left}")

finish(f"{len(CASES) + 3 + odd_runs + len(BAD_NAMES)} passed, 0 failed")
