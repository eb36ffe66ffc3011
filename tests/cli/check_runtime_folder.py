#!/usr/bin/env python3
"""orbelctl without a runtime folder, beside a folder of its old fixed name in /tmp that another
user could have made first: it neither uses nor minds that folder, and its command runs.

    check_runtime_folder.py ORBELCTL"""
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from orbel_lan import expect, finish

ORBELCTL = sys.argv[1]
SQUATTED = pathlib.Path(f"/tmp/zelvan-orbel-{os.geteuid()}")
NOBODY = 65534



def squat(folder):
    """Makes folder as another user would: open to all, and when we may, not ours."""
    folder.chmod(0o777)
    if os.geteuid() == 0:
        os.chown(folder, NOBODY, NOBODY)


home = pathlib.Path(tempfile.mkdtemp(prefix="orbelctl-home-"))
created = covered = False
try:
    try:
        SQUATTED.mkdir()
        created = True
        squat(SQUATTED)
    except FileExistsError:
        # Somebody's folder is there: it is left alone, and a squatted one is laid over it in
        # this check's own mount namespace (scripts/lan gives it one) when that can be done.
        cover = home / "squatted"
        cover.mkdir()
        squat(cover)
        covered = subprocess.run(["mount", "--bind", str(cover), str(SQUATTED)],
                                 capture_output=True, timeout=30).returncode == 0
        if not covered:
            print(f"note: {SQUATTED} was there already and could not be covered",
                  file=sys.stderr)
    before = os.lstat(SQUATTED)
    env = {k: v for k, v in os.environ.items()
           if k not in ("XDG_RUNTIME_DIR", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME")}
    env["HOME"] = str(home)
    try:
        run = subprocess.run([ORBELCTL, "scan", "--json"], env=env, capture_output=True,
                             text=True, timeout=90)
        rc, out, err = run.returncode, run.stdout, run.stderr
    except subprocess.TimeoutExpired:
        rc, out, err = None, "", "still running after 90 s"
    expect(rc == 0, f"scan without a runtime folder: exit {rc}: {err!r}")
    try:
        ips = sorted(row["ip"] for row in json.loads(out))
    except (ValueError, TypeError, KeyError) as e:
        ips = f"not the scan's JSON ({e}): {out!r}"
    expect(ips == ["10.77.1.1", "10.77.1.10", "10.77.1.11", "10.77.1.12", "10.77.1.2"],
           f"scan without a runtime folder found {ips}")
    after = os.lstat(SQUATTED)
    expect((after.st_mode, after.st_uid) == (before.st_mode, before.st_uid),
           f"{SQUATTED} was changed: mode {after.st_mode:o}, owner {after.st_uid}")
    if created or covered:
        expect(list(SQUATTED.iterdir()) == [], f"orbelctl left {list(SQUATTED.iterdir())} there")
finally:
    if covered:
        subprocess.run(["umount", str(SQUATTED)], timeout=30)
    if created:
        shutil.rmtree(SQUATTED, ignore_errors=True)
    shutil.rmtree(home, ignore_errors=True)

finish("runtime folder: all cases passed")
