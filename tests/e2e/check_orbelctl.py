#!/usr/bin/env python3
"""orbelctl end to end against the emulated boxes of e2e_boxes.conf in the virtual LAN.

    check_orbelctl.py ORBELCTL operations|network|firmware|faults

Each part is a table of orbelctl calls with the exit code and the output they must give; a
setter is followed by the reader that shows its effect on the box."""
import json
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from orbel_lan import Orbelctl, expect, failures, finish, firmware_images, fnv1a, mac, poll

orbelctl, PART = Orbelctl(sys.argv[1], timeout=60), sys.argv[2]
CAM, STAGE, TINY, SIZER = "10.77.1.1", "10.77.1.2", "10.77.1.3", "10.77.2.8"
SCREEN, MOVER, LEASER, RESETTER = "10.77.1.10", "10.77.1.11", "10.77.1.12", "10.77.1.13"
SLEEPER = "10.77.1.14"


def check(args, code=0, out=None, json_out=None, err=None):
    """One call: its exit code, its standard output (text or parsed JSON) and its standard
    error: one line when the box did not answer or refused, nothing on success unless
    --verbose asked for the diagnostic lines, and err in it when given."""
    rc, stdout, stderr = orbelctl(*args)
    what = "orbelctl " + " ".join(args)
    if rc != code:
        failures.append(f"{what}: exit {rc}, expected {code}; stderr: {stderr.strip()}")
        return stdout
    if out is not None and stdout != out:
        failures.append(f"{what}: printed {stdout!r}, expected {out!r}")
    if json_out is not None:
        try:
            got = json.loads(stdout)
        except json.JSONDecodeError as e:
            failures.append(f"{what}: not JSON ({e}): {stdout!r}")
            return stdout
        if got != json_out:
            failures.append(f"{what}: JSON {got}, expected {json_out}")
    verbose = "-v" in args or "--verbose" in args
    if code == 0 and not verbose and stderr:
        failures.append(f"{what}: stderr without --verbose: {stderr!r}")
    if code != 1 and err is not None and err not in stderr:
        failures.append(f"{what}: stderr lacks {err!r}: {stderr[-300:]!r}")
    if code == 1:
        lines = stderr.splitlines()
        if len(lines) != 1 or not lines[0].startswith(f"orbelctl {args[0]}"):
            failures.append(f"{what}: stderr is not one line naming the command: {stderr!r}")
        elif err is not None and err not in lines[0]:
            failures.append(f"{what}: stderr {lines[0]!r} lacks {err!r}")
    return stdout


def wait_until(args, expected, seconds):
    """Repeats a reading until it prints expected; False when it never does within seconds."""
    return poll(lambda: orbelctl(*args)[:2] == (0, expected), seconds, step=0.3)


def operations():
    rows = [
        # Identity, by MAC and by IP. A name holding the bytes 23 29 74 (a reply's marker) is
        # set and reported set: the console's own broadcast of it is no answer.
        (["set-name", "--mac", mac(CAM), "Hall #)tv"], 0, ""),
        (["get-name", "--mac", mac(CAM)], 0, "Hall #)tv\n"),
        (["set-name", "--mac", mac(CAM), "Cam Two"], 0, ""),
        (["get-name", "--mac", mac(CAM)], 0, "Cam Two\n"),
        (["get-name", "--ip", CAM], 0, "Cam Two\n"),
        (["set-group", "--ip", SCREEN, "7"], 0, ""),
        (["get-group", "--ip", SCREEN, "--json"], 0, {"groupId": 7}),
        (["get-group", "--mac", mac(SCREEN)], 0, "7\n"),
        (["set-device-id", "--mac", mac(SCREEN), "300"], 2, None),
        (["set-device-id", "--mac", mac(SCREEN), "12"], 0, ""),
        (["get-device-id", "--ip", SCREEN, "--json"], 0, {"deviceId": 12}),
        # Common configuration and status.
        (["set-baud", "--ip", SCREEN, "9600"], 0, ""),
        (["get-baud", "--ip", SCREEN, "--json"], 0, {"value": 9600, "baud": 9600}),
        (["set-streaming", "--ip", CAM, "multicast"], 0, ""),
        (["get-streaming", "--ip", CAM], 0, "Multicast\n"),
        (["get-link", "--ip", CAM, "--json"], 0, {"value": 1, "text": "Link Up"}),
        (["get-video-lock", "--ip", SCREEN], 0, "Lock\n"),
        (["status", "--ip", CAM, "--kind", "tx"], 0,
         "Link: Link Up\nHDCP: On\nVideo Lock: Unlock\nTx Version: TX 3.0\nEncoder Version: ENC 1.1\n"),
        (["status", "--ip", SCREEN, "--kind", "rx", "--json"], 0,
         {"link": {"value": 1, "text": "Link Up"}, "hdcp": {"value": 0, "text": "Off"},
          "videoLock": {"value": 1, "text": "Lock"}, "rxVersion": "RX 2.4.1"}),
        (["set-param43", "--ip", SCREEN, "00112233445566778899AABBCCDDEEFF"], 0, ""),
        (["get-param45", "--ip", SCREEN], 0,
         "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF\n"),
        (["send-block", "--ip", CAM, "--hex", "0A0B0C"], 0, ""),
        (["read-block", "--ip", CAM, "--json"], 0, {"length": 3, "hex": "0A 0B 0C"}),
        # Scripts written when every operation needed --kind still run: it is ignored.
        (["get-name", "--ip", CAM, "--kind", "rx"], 0, "Cam Two\n"),
        (["get-group", "--mac", mac(SCREEN), "--kind", "tx"], 0, "7\n"),
        # Transmitter video.
        (["set-bitrate", "--ip", CAM, "hd", "8000"], 0, ""),
        (["get-bitrate", "--ip", CAM, "hd"], 0, "8000 Kbps\n"),
        (["get-bitrate", "--ip", CAM, "sd", "--json"], 0, {"class": "SD", "kbps": 2000}),
        (["set-output-path", "--ip", CAM, "2"], 0, ""),
        (["get-output-path", "--ip", CAM, "--json"], 0,
         {"value": 2, "text": "Disable Loopthrough Output"}),
        (["set-downscale", "--ip", CAM, "hd", "sd"], 0, ""),
        (["get-downscale", "--ip", CAM], 0, "Full HD\nHD -> SD\n"),
        # Receiver display; the receiver names the transmitter of its group.
        (["set-screen", "--ip", SCREEN, "off"], 0, ""),
        (["get-screen", "--ip", SCREEN], 0, "Screen Off\n"),
        (["set-osd", "--ip", SCREEN, "off"], 0, ""),
        (["get-osd", "--ip", SCREEN, "--json"], 0, {"value": 2, "text": "Info Display Off Mode"}),
        (["get-tx-ip", "--ip", SCREEN], 0, "Tx Device IP: 0.0.0.0\n"),
        (["set-group", "--mac", mac(SCREEN), "2"], 0, ""),
        (["get-tx-ip", "--ip", SCREEN, "--json"], 0, {"txIp": STAGE}),
        # Maintenance readings: a Tx and an Rx answer them in different layouts.
        (["get-version", "--ip", CAM, "--kind", "tx", "--json"], 0,
         {"txVersion": "TX 3.0", "encoderVersion": "ENC 1.1"}),
        (["get-version", "--ip", SCREEN, "--kind", "rx"], 0, "Rx Version: RX 2.4.1\n"),
        (["get-param259", "--ip", SCREEN, "--kind", "rx"], 0, "0\n"),
        # Usage errors.
        (["get-bitrate", "--ip", CAM, "uhd"], 2, None),
        (["get-name"], 2, None),
        (["get-name", "--ip", CAM, "--mac", mac(CAM)], 2, None),
        (["get-mac", "--mac", mac(CAM)], 2, None),
        (["get-version", "--ip", CAM], 2, None),
        (["status", "--ip", CAM, "--kind", "encoder"], 2, None),
        (["send-block", "--ip", CAM], 2, None),
        (["send-block", "--ip", CAM, "--hex", "0A", "--file", "/dev/null"], 2, None),
    ]
    for args, code, expected in rows:
        if isinstance(expected, dict):
            check(args, code, json_out=expected)
        else:
            check(args, code, out=expected)
    check(["get-param259", "--ip", CAM], 2, err="--kind tx|rx is required")
    record = json.loads(check(["get-param259", "--ip", CAM, "--kind", "tx", "--json"]) or "{}")
    expect(record.get("value") == "0A 0B 0C 0D" and
           [e[:2] for e in record.get("entries", [])] == ["01", "02"],
           f"get-param259 of a Tx with two entries: {record}")
    # The console's diagnostic lines reach stderr only with --verbose.
    check(["get-name", "--ip", CAM, "--verbose"], out="Cam Two\n", err="Broadcast IP:10.77.255.255")


def check_back(args, address, settings):
    """A restart with --wait: one line saying where and when the box came back, then what it
    shows there."""
    stdout = check(args)
    first, _, rest = stdout.partition("\n")
    expect(re.fullmatch(rf"back at {re.escape(address)} after \d+ s", first) and rest == settings,
           f"orbelctl {' '.join(args)}: printed {stdout!r}")


def settings(name, group, ip, netmask="255.255.0.0", gateway="10.77.0.1", dhcp="Off"):
    return (f"Name: {name}\nGroup Id: {group}\nIP: {ip}\nNetmask: {netmask}\n"
            f"Gateway: {gateway}\nDHCP: {dhcp}\n")


def network():
    new, config = "10.77.5.5", ["10.77.5.5", "255.255.0.0", "10.77.0.1"]
    check(["set-ip", "--mac", mac(MOVER)] + config)
    check(["get-ip", "--mac", mac(MOVER), "--json"],
          json_out={"ip": new, "netmask": "255.255.0.0", "gateway": "10.77.0.1"})
    check(["get-name", "--ip", MOVER], out="Mover\n")  # not moved before the reboot
    check(["reboot", "--mac", mac(MOVER)])
    check(["get-name", "--ip", MOVER], 1, err="did not answer")  # silent
    expect(wait_until(["get-name", "--ip", new], "Mover\n", 10),
           "the rebooted box never answered on its new address")
    check(["get-name", "--ip", MOVER], 1)  # the old address is gone

    # --wait returns once the box is back at the address it was given.
    check(["set-ip", "--ip", new, "10.77.5.6", "255.255.0.0", "10.77.0.1"])
    check_back(["reboot", "--ip", new, "--wait"], "10.77.5.6", settings("Mover", 2, "10.77.5.6"))
    check(["get-name", "--ip", new], 1)
    check(["reboot", "--ip", SLEEPER, "--wait", "--wait-timeout", "2"], 1,
          err=f"the box did not come back at {SLEEPER} within 2 s")
    check(["reboot", "--ip", CAM, "--wait-timeout", "2"], 2)
    check(["reboot", "--ip", "10.77.2.1", "--wait"], 1, err="where it restarts is unknown")

    check(["set-dhcp", "--ip", LEASER, "on"])
    check(["get-dhcp", "--mac", mac(LEASER), "--json"], json_out={"value": 1, "text": "On"})
    check(["reboot", "--ip", LEASER])
    expect(wait_until(["get-name", "--ip", "10.77.250.1"], "Leaser\n", 10),
           "the box with DHCP on took no address from the pool")
    check(["get-ip", "--mac", mac(LEASER)], out="IP: 10.77.250.1\nNetmask: 255.255.0.0\nGateway: 10.77.0.1\n")
    # With DHCP on the box is found by its MAC wherever it restarts; a factory reset too.
    check_back(["reboot", "--mac", mac(LEASER), "--wait"], "10.77.250.1",
               settings("Leaser", 2, "10.77.250.1", dhcp="On"))
    check(["set-name", "--ip", "10.77.250.1", "Leased"])
    check_back(["factory-reset", "--ip", "10.77.250.1", "--wait"], LEASER,
               settings("Leaser", 2, LEASER))

    check(["set-mac", "--ip", RESETTER, "02AB00000001"])
    check(["get-mac", "--ip", RESETTER], out="02AB00000001\n")
    check(["set-name", "--mac", "02AB00000001", "Renamed"])
    check(["factory-reset", "--mac", "02AB00000001"])
    expect(wait_until(["get-name", "--mac", mac(RESETTER)], "Resetter\n", 10),
           "a factory reset did not bring back the configured MAC and name")


def firmware():
    with tempfile.TemporaryDirectory() as tmp:
        image = os.path.join(tmp, "image.pkg")
        data = bytes((i * 7 + 3) & 0xFF for i in range(20000))
        with open(image, "wb") as f:
            f.write(data)
        empty = os.path.join(tmp, "empty.bin")
        open(empty, "wb").close()
        rows = [
            (["--ip", CAM, "--type", "tx", image], 0, "Firmware Upgrade Is Success!"),
            (["--ip", CAM, "--type", "encoder", "--no-wait", image], 0, "Firmware Upgrade Is Success!"),
            (["--ip", STAGE, "--type", "tx", image], 1, "Firmware Upgrade Is Failed!"),
            (["--ip", CAM, "--type", "rx", image], 1, "Invalid Firmware Type!"),
            (["--ip", TINY, "--type", "tx", image], 1, "Target Device Memory Allocation Is Failed!"),
            (["--ip", SIZER, "--type", "tx", image], 1, "Invalid Firmware Size!"),
            (["--ip", "10.77.2.1", "--type", "rx", image], 1, "Firmware Upload Is Failed!"),
        ]
        for args, code, result in rows:
            what = "firmware upload " + " ".join(args)
            rc, stdout, stderr = orbelctl("firmware", "upload", *args, timeout=90)
            expect(rc == code and stdout == f"Upgrade Result: {result}\n",
                   f"{what}: exit {rc}, stdout {stdout!r}, stderr {stderr[-300:]!r}")
            expect("Uploading - (0 Byte)" in stderr and "20000 bytes" in stderr,
                   f"{what}: no progress shown: {stderr[-300:]!r}")
            if code == 1:
                expect(stderr.splitlines()[-1] == f"orbelctl firmware upload: {result}",
                       f"{what}: last stderr line {stderr.splitlines()[-1]!r}")
        received = [i for i in firmware_images() if i.type == 1 and i.size == len(data)]
        expect(received and received[0].hash == fnv1a(data),
               f"the box did not receive the image intact: {received}")
        check(["firmware", "state", "--ip", STAGE, "--json"],
              json_out={"value": 3, "text": "Firmware Upgrade Is Failed!"})
        for args in (["--ip", CAM, "--type", "tx", empty], ["--ip", CAM, "--type", "pkg", image],
                     ["--type", "tx", image], ["--ip", CAM, "--type", "tx", tmp + "/none"]):
            check(["firmware", "upload"] + args, 2)


def faults():
    rows = [
        ("10.77.2.1", 1, "silent"),
        ("10.77.2.2", 1, "slower than the reply wait"),
        ("10.77.2.4", 1, "a reply shorter than its layout"),
        ("10.77.2.5", 1, "a wrong header checksum"),
        ("10.77.2.6", 1, "a wrong payload checksum"),
        ("10.77.2.7", 0, "a wrong reply code first: skipped"),
    ]
    for ip, code, what in rows:
        before = len(failures)
        check(["get-name", "--ip", ip], code, err="did not answer or refused" if code else None)
        failures[before:] = [f"{what}: {f}" for f in failures[before:]]
    check(["get-ip", "--ip", "10.77.2.3"], 1)  # a status byte that is not 0
    check(["get-ip", "--mac", mac("10.77.2.3")], 1)
    check(["set-name", "--ip", "10.77.2.4", "x"], 0)  # a short acknowledgement
    # One-byte answers clipped to nothing: an answer, but without a value.
    for args in (["get-streaming"], ["firmware", "state"]):
        check(args + ["--ip", "10.77.2.4"], 1, err="the box answered without a value")


{"operations": operations, "network": network, "firmware": firmware, "faults": faults}[PART]()
finish(f"{PART}: all cases passed")
