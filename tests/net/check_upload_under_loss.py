#!/usr/bin/env python3
"""orbelctl firmware upload of 1 MiB to an emulated Tx completes with success on a LAN that
loses packets (scripts/lan --loss): a lost SYN or segment costs time, not the upload."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from orbel_lan import Orbelctl, expect, finish

orbelctl = Orbelctl(sys.argv[1], timeout=600)
with tempfile.NamedTemporaryFile(dir=os.environ.get("ORBEL_LAN_DIR"), suffix=".pkg") as image:
    image.write(bytes(i * 7 % 251 for i in range(1 << 20)))
    image.flush()
    rc, out, err = orbelctl("firmware", "upload", "--ip", "10.77.1.1", "--type", "tx", image.name)
expect(rc == 0 and "Upgrade Result: Firmware Upgrade Is Success!" in out,
       f"upload exited {rc}:\n{out[-2000:]}\n{err[-2000:]}")
finish("1 passed, 0 failed")
