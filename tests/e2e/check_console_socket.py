#!/usr/bin/env python3
"""orbelctl beside the open window: its commands go through the console's control socket.

    check_console_socket.py ZELVAN_ORBEL ORBELCTL

Runs in a virtual LAN of its own (scripts/lan gives it a runtime folder of its own). The window
runs offscreen and holds the boxes' ports; orbelctl must reach the boxes through it, in its own
working folder, and another user must not reach it at all."""
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time

CONSOLE, ORBELCTL = sys.argv[1], sys.argv[2]
RUNTIME = os.environ["XDG_RUNTIME_DIR"]
SOCKET = pathlib.Path(RUNTIME) / "zelvan-orbel" / "control.sock"
LOG = os.environ["ORBEL_LAN_LOG"]
CAM, SCREEN = "10.77.1.1", "10.77.1.10"
failures = []
work = pathlib.Path(tempfile.mkdtemp(prefix="orbel-socket-"))
env = dict(os.environ, XDG_STATE_HOME=str(work / "state"), XDG_DATA_HOME=str(work / "data"),
           XDG_CONFIG_HOME=str(work / "config"), QT_QPA_PLATFORM="offscreen")


def orbelctl(*args, cwd=None, extra_env=None):
    run = subprocess.run([ORBELCTL, *args], capture_output=True, text=True, timeout=90, cwd=cwd,
                         env=dict(env, **(extra_env or {})))
    return run.returncode, run.stdout, run.stderr


def expect(what, ok, detail=""):
    if not ok:
        failures.append(f"{what}: {detail}")


def poll(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


console = subprocess.Popen([CONSOLE], env=env, stdout=subprocess.DEVNULL,
                           stderr=open(work / "console.err", "w"))
try:
    if not poll(lambda: SOCKET.exists() or console.poll() is not None, 60):
        failures.append("the window made no control socket within 60 s")
    elif console.poll() is not None:
        failures.append(f"the window ended at start-up with {console.returncode}")
    else:
        # Alone, orbelctl cannot open the ports the window holds: what works below went through
        # the socket.
        rc, _, err = orbelctl("get-name", "--ip", CAM, extra_env={"XDG_RUNTIME_DIR": str(work)})
        expect("orbelctl without the socket", rc == 1 and "9001/9002" in err, f"{rc} {err!r}")

        rc, out, err = orbelctl("scan")
        expect("scan through the window", rc == 0 and "Cam" in out and "Screen" in out,
               f"{rc} {out!r} {err!r}")
        rc, out, err = orbelctl("set-name", "--ip", SCREEN, "Wall")
        expect("set-name through the window", rc == 0, f"{rc} {err!r}")
        rc, out, err = orbelctl("get-name", "--ip", SCREEN)
        expect("get-name through the window", rc == 0 and out == "Wall\n", f"{rc} {out!r} {err!r}")
        # A failure keeps its exit code and its one line on orbelctl's own stderr.
        rc, out, err = orbelctl("get-name", "--ip", os.environ["ORBEL_LAN_UNUSED_IP"])
        expect("a failure through the window", rc == 1 and err.startswith("orbelctl get-name:"),
               f"{rc} {err!r}")
        # Relative paths are orbelctl's own working folder's.
        rc, out, err = orbelctl("mode", "--file", "site.xml", "save", "Evening", cwd=work)
        expect("mode save through the window", rc == 0 and (work / "site.xml").exists(),
               f"{rc} {out!r} {err!r}")
        # Two scripts at once are both served.
        runs = [subprocess.Popen([ORBELCTL, "get-name", "--ip", ip], env=env,
                                 stdout=subprocess.PIPE, text=True) for ip in (CAM, SCREEN)]
        names = [r.communicate(timeout=90)[0] for r in runs]
        expect("two commands at once", names == ["Cam\n", "Wall\n"] and
               all(r.returncode == 0 for r in runs), f"{names}")

        # Another user reaches neither the socket nor the boxes.
        private = pathlib.Path(tempfile.mkdtemp(prefix="orbelctl-"))
        copy = private / "orbelctl"
        shutil.copy(ORBELCTL, copy)
        private.chmod(0o755)
        stranger = subprocess.run(
            ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", str(copy),
             "get-name", "--ip", CAM], capture_output=True, text=True, timeout=90,
            env=dict(env, HOME=str(private)))
        expect("another user", stranger.returncode == 1 and
               "cannot reach the running console" in stranger.stderr,
               f"exit {stranger.returncode} {stranger.stderr!r}")
        shutil.rmtree(private)

        log = (work / "state" / "zelvan-orbel" / "console.log")
        text = log.read_text(errors="replace") if log.exists() else ""
        expect("the console's log", "control socket: orbelctl set-name --ip 10.77.1.10 Wall" in text,
               text[-500:])
finally:
    console.send_signal(signal.SIGTERM)
    try:
        console.wait(timeout=30)
    except subprocess.TimeoutExpired:
        console.kill()
        console.wait()

# The window is gone and its socket left behind: orbelctl works alone again.
rc, out, err = orbelctl("get-name", "--ip", SCREEN)
expect("orbelctl once the window is gone", rc == 0 and out == "Wall\n", f"{rc} {out!r} {err!r}")
shutil.rmtree(work, ignore_errors=True)

for failure in failures:
    print("FAIL", failure)
sys.exit(1 if failures else 0)
