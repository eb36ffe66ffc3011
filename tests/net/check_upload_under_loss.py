#!/usr/bin/env python3
"""orbelctl firmware upload of 1 MiB to an emulated Tx completes with success on a LAN that
loses packets (scripts/lan --loss): a lost SYN or segment costs time, not the upload."""
import os
import subprocess
import sys
import tempfile

orbelctl = sys.argv[1]
with tempfile.NamedTemporaryFile(dir=os.environ.get("ORBEL_LAN_DIR"), suffix=".pkg") as image:
    image.write(bytes(i * 7 % 251 for i in range(1 << 20)))
    image.flush()
    run = subprocess.run([orbelctl, "firmware", "upload", "--ip", "10.77.1.1", "--type", "tx",
                          image.name], capture_output=True, text=True, timeout=600)
if run.returncode != 0 or "Upgrade Result: Firmware Upgrade Is Success!" not in run.stdout:
    sys.exit(f"upload exited {run.returncode}:\n{run.stdout[-2000:]}\n{run.stderr[-2000:]}")
print("1 passed, 0 failed")
