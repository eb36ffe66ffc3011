#!/usr/bin/env python3
"""orbelctl's choice of the local interface in the virtual LAN (tests/net/lan_boxes.conf).

    check_interface_choice.py ORBELCTL idle-bridge|named|none

idle-bridge: an idle bridge listed before the console's veth (scripts/lan --idle-bridge) is
passed over and the scan finds every box. named: --interface (before or after the subcommand)
and ORBEL_INTERFACE pick the interface, and one that cannot be used is a clear error
(scripts/lan --idle-bridge --extra-veth). none: no interface has an address
(scripts/lan --no-address): a clear error and nothing sent. Where no box can be reached the
emulator's log must show nothing received."""
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from orbel_lan import Orbelctl, expect, finish, log_position, received

orbelctl, PART = Orbelctl(sys.argv[1], timeout=60), sys.argv[2]
VETH = os.environ["ORBEL_LAN_CONSOLE_IF"]
BRIDGE = os.environ["ORBEL_LAN_BRIDGE_IF"]
EXTRA = os.environ["ORBEL_LAN_EXTRA_IF"]
BOXES = 8  # the boxes of lan_boxes.conf that answer a scan
VETH_LINE = f"Interface {VETH}: 10.77.0.1, broadcast 10.77.255.255"
HINT = "name the LAN's interface with --interface NAME or ORBEL_INTERFACE"


def command_of(args):
    """The subcommand of an orbelctl call: the first word that is no option or its value."""
    words = iter(args)
    for word in words:
        if word == "--interface":
            next(words)
        elif not word.startswith("-"):
            return word
    return ""


def check(args, code=0, boxes=None, err=None, env=None):
    """One orbelctl call: its exit code, the number of boxes a JSON scan listed, and err in its
    standard error (for a failure: its only line, naming the command). A call that reaches no
    box must leave nothing at the emulator."""
    what = " ".join(f"{k}={v}" for k, v in (env or {}).items()) + " orbelctl " + " ".join(args)
    since = log_position()
    rc, out, stderr = orbelctl(*args, env=env)
    if not expect(rc == code, f"{what}: exit {rc}, expected {code}: {stderr[-500:]}"):
        return
    expect(err is None or err in stderr, f"{what}: stderr lacks {err!r}: {stderr[-500:]!r}")
    if code == 1:
        lines = stderr.splitlines()
        # The mode commands print the message alone, the others after the command's name.
        prefix = "" if command_of(args) == "mode" else f"orbelctl {command_of(args)}: "
        expect(len(lines) == 1 and lines[0].startswith(prefix),
               f"{what}: stderr is not one line naming the command: {stderr!r}")
    if boxes is not None:
        listed = len(json.loads(out))
        expect(listed == boxes, f"{what}: listed {listed} boxes, expected {boxes}")
    if code != 0 or boxes == 0:
        sent = len(received(since))
        expect(sent == 0, f"{what}: the emulator received {sent} packets")


SCAN = ["scan", "--time", "1", "--json", "--verbose"]

if PART == "idle-bridge":
    check(SCAN, boxes=BOXES, err=VETH_LINE)
    # Named, the idle bridge is taken as asked, and nobody answers there.
    check(["--interface", BRIDGE, *SCAN], boxes=0,
          err=f"Interface {BRIDGE}: 172.31.0.1, broadcast 172.31.255.255")
elif PART == "named":
    extra_line = f"Interface {EXTRA}: 10.78.0.1, broadcast 10.78.255.255"
    check(SCAN, boxes=BOXES, err=VETH_LINE)
    check(["--interface", EXTRA, *SCAN], boxes=0, err=extra_line)
    check([*SCAN, "--interface", VETH], boxes=BOXES, err=VETH_LINE)
    check(SCAN, boxes=0, err=extra_line, env={"ORBEL_INTERFACE": EXTRA})
    check(["--interface", VETH, *SCAN], boxes=BOXES, err=VETH_LINE,
          env={"ORBEL_INTERFACE": EXTRA})
    check(["--interface", "nosuch0", "scan"], 1,
          err="Network interface nosuch0 does not exist (there are: lo, ")
    check(["--interface", "orbxb", "scan"], 1,
          err="Network interface orbxb cannot be used: no IPv4 address; " + HINT)
    check(["--interface", "lo", "scan"], 1, err="Network interface lo cannot be used: loopback")
    check(["get-name", "--ip", "10.77.1.1", "--interface", "nosuch0"], 1,
          err="Network interface nosuch0 does not exist")
    check(["get-name", "--ip", "10.77.1.1", "--interface", VETH], 0)
    with tempfile.TemporaryDirectory() as folder:
        check(["mode", "save", "Night", "--file", os.path.join(folder, "modes.xml"), "--time", "1",
               "--interface", "nosuch0"], 1, err="Network interface nosuch0 does not exist")
elif PART == "none":
    none = f"No usable network interface: looked at lo (loopback), {VETH} (no IPv4 address); "
    check(["scan", "--time", "1", "--json"], 1, err=none + HINT)
    check(["get-name", "--mac", "024F0A4D0101"], 1, err=none)
    check(["--interface", VETH, "scan"], 1,
          err=f"Network interface {VETH} cannot be used: no IPv4 address")
    expect(not received(), f"the emulator received {len(received())} packets")
else:
    sys.exit(f"unknown part {PART}")

finish("1 passed, 0 failed")
