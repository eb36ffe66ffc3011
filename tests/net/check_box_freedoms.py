#!/usr/bin/env python3
"""orbelctl against boxes of freedom_boxes.conf that answer in every way a box may: from another
address than their record names, slowly, with unused record fields that change, or without a
payload. Each must be served right, no request may reach a box more often than it should, and a
silent box beside them must be credited nothing."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from orbel_lan import Orbelctl, expect, finish, log_position, mac, received

orbelctl = Orbelctl(sys.argv[1])
TWO_ADDR, QUIET, SLOW07, SLOW15, FICKLE, BARE = (f"10.77.1.{i}" for i in range(2, 8))


def sent_to(since, ip, code):
    """How many requests with code reached the box at ip after byte since: by its address, or by
    its MAC at the head of a broadcast-form payload."""
    return sum(1 for p in received(since) if p.code == code and
               (p.to == ip or (p.transport == "udp" and p.payload[:12] == mac(ip))))


def by_mac_answers():
    """A box answering from another address: its by-MAC commands succeed, while the silent box
    beside it is credited nothing (the window's Update shows the two side by side)."""
    rc, out, err = orbelctl("set-group", "--mac", mac(TWO_ADDR), "9")
    expect(rc == 0, f"set-group --mac to the box answering from another address: {rc} {err!r}")
    rc, out, err = orbelctl("get-group", "--mac", mac(TWO_ADDR))
    expect(rc == 0 and out.strip() == "9", f"get-group --mac: {rc} {out!r} {err!r}")
    rc, out, err = orbelctl("get-name", "--mac", mac(TWO_ADDR))
    expect(rc == 0 and out.strip() == "TwoAddr", f"get-name --mac: {rc} {out!r} {err!r}")
    for args in (["set-group", "--mac", mac(QUIET), "9"], ["get-group", "--mac", mac(QUIET)]):
        rc, out, err = orbelctl(*args)
        # It answers no discovery either: the console says so, and credits it nothing.
        expect(rc == 1 and "no box with this MAC answered" in err,
               f"{' '.join(args)} to the silent box: {rc} {out!r} {err!r}")


def counted_sends():
    """A slow box gets every setter once; a read goes out again only after a second of silence,
    so a box answering in 0.7 s gets it once and one answering in 1.5 s at most twice."""
    cases = [  # command, its request code, the most sends for a 0.7-s and a 1.5-s box
        (["set-group", "--mac", "{mac}", "12"], 80, 1, 1),
        (["get-group", "--mac", "{mac}"], 82, 1, 2),
        (["set-group", "--ip", "{ip}", "13"], 5, 1, 1),
        (["get-group", "--ip", "{ip}"], 19, 1, 2),
        (["set-name", "--mac", "{mac}", "Renamed"], 84, 1, 1),
        (["get-name", "--ip", "{ip}"], 31, 1, 2),
        (["set-device-id", "--ip", "{ip}", "44"], 51, 1, 1),
        (["set-param11", "--ip", "{ip}", "00112233445566778899AABBCCDDEEFF"], 11, 1, 1),
        (["set-param43", "--ip", "{ip}", "00112233445566778899AABBCCDDEEFF"], 43, 1, 1),
        (["send-block", "--ip", "{ip}", "--hex", "01020304"], 498, 1, 1),
    ]
    for ip, column in ((SLOW07, 0), (SLOW15, 1)):
        for args, code, *limits in cases:
            words = [a.format(mac=mac(ip), ip=ip) for a in args]
            start = log_position()
            rc, _, err = orbelctl(*words)
            expect(rc == 0, f"{' '.join(words)}: exit {rc} {err!r}")
            count = sent_to(start, ip, code)
            limit = limits[column]
            expect(1 <= count <= limit, f"{' '.join(words)}: the box received code {code} "
                                        f"{count} times, at most {limit} expected")


def changing_records():
    """A box whose unused record fields change with every answer is listed once, and a mode
    sends it one command."""
    rc, out, err = orbelctl("scan", "--time", "1")
    rows = [line for line in out.splitlines() if FICKLE in line]
    expect(rc == 0 and len(rows) == 1, f"scan lists Fickle {len(rows)} times: {out!r} {err!r}")
    with tempfile.TemporaryDirectory() as folder:
        file = os.path.join(folder, "modes.xml")
        with open(file, "w", encoding="utf-8") as f:
            f.write('<?xml version="1.0"?><ROOT ID="12345"><MODE NAME="Fickle"><TX/><RX>'
                    f'<NODE id="6" name="Fickle" chanel="5" mac="{mac(FICKLE)}"/></RX></MODE>'
                    '</ROOT>\n')
        start = log_position()
        rc, out, err = orbelctl("mode", "--file", file, "apply", "Fickle", "--time", "1")
        expect(rc == 0, f"mode apply: exit {rc} {out!r} {err!r}")
        count = sent_to(start, FICKLE, 80)
        expect(count == 1, f"mode apply sent Fickle {count} group commands")


def empty_answers():
    """A box answering without a payload: a setter is acknowledged, a read fails saying why."""
    rc, _, err = orbelctl("set-group", "--ip", BARE, "3")
    expect(rc == 0, f"set-group to a box acknowledging with no payload: {rc} {err!r}")
    rc, out, err = orbelctl("get-group", "--ip", BARE)
    expect(rc != 0 and "the box answered without a value" in err,
           f"get-group from a box answering with no payload: {rc} {out!r} {err!r}")


by_mac_answers()
counted_sends()
changing_records()
empty_answers()
finish("boxes answering in every way a box may are served right")
