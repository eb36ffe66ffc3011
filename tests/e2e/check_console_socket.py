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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from orbel_lan import Orbelctl, expect, finish, poll, start_window

CONSOLE, ORBELCTL = sys.argv[1], sys.argv[2]
RUNTIME = os.environ["XDG_RUNTIME_DIR"]
SOCKET = pathlib.Path(RUNTIME) / "zelvan-orbel" / "control.sock"
CAM, SCREEN = "10.77.1.1", "10.77.1.10"
work = pathlib.Path(tempfile.mkdtemp(prefix="orbel-socket-"))
env = dict(os.environ, XDG_STATE_HOME=str(work / "state"), XDG_DATA_HOME=str(work / "data"),
           XDG_CONFIG_HOME=str(work / "config"), QT_QPA_PLATFORM="offscreen")
orbelctl = Orbelctl(ORBELCTL, env=env)


console, up = start_window(CONSOLE, env, work / "console.err", SOCKET)
try:
    if up:
        # Alone, orbelctl cannot open the ports the window holds: what works below went through
        # the socket.
        rc, _, err = orbelctl("get-name", "--ip", CAM, env={"XDG_RUNTIME_DIR": str(work)})
        expect(rc == 1 and "9001/9002" in err, f"orbelctl without the socket: {rc} {err!r}")

        rc, out, err = orbelctl("scan")
        expect(rc == 0 and "Cam" in out and "Screen" in out,
               f"scan through the window: {rc} {out!r} {err!r}")
        rc, out, err = orbelctl("set-name", "--ip", SCREEN, "Wall")
        expect(rc == 0, f"set-name through the window: {rc} {err!r}")
        rc, out, err = orbelctl("get-name", "--ip", SCREEN)
        expect(rc == 0 and out == "Wall\n", f"get-name through the window: {rc} {out!r} {err!r}")
        # A failure keeps its exit code and its one line on orbelctl's own stderr.
        rc, out, err = orbelctl("get-name", "--ip", os.environ["ORBEL_LAN_UNUSED_IP"])
        expect(rc == 1 and err.startswith("orbelctl get-name:"),
               f"a failure through the window: {rc} {err!r}")
        # Relative paths are orbelctl's own working folder's.
        rc, out, err = orbelctl("mode", "--file", "site.xml", "save", "Evening", cwd=work)
        expect(rc == 0 and (work / "site.xml").exists(),
               f"mode save through the window: {rc} {out!r} {err!r}")
        # Two scripts at once are both served.
        runs = [subprocess.Popen([ORBELCTL, "get-name", "--ip", ip], env=env,
                                 stdout=subprocess.PIPE, text=True) for ip in (CAM, SCREEN)]
        names = [r.communicate(timeout=90)[0] for r in runs]
        expect(names == ["Cam\n", "Wall\n"] and all(r.returncode == 0 for r in runs),
               f"two commands at once: {names}")

        # A device or a named pipe given as an image is refused at once, naming it, and the
        # window goes on serving.
        pipe = work / "image.fifo"
        os.mkfifo(pipe)
        images = ["/dev/zero", str(pipe)]
        for image in images:
            rc, out, err = orbelctl("firmware", "upload", "--ip", CAM, "--type", "tx", image,
                                    timeout=60)
            expect(rc == 2 and err.startswith(f"orbelctl firmware upload: cannot read {image}: ")
                   and "not a regular file" in err,
                   f"firmware upload of {image}: {rc} {out!r} {err!r}")
            expect(console.poll() is None, f"the window ended after the upload of {image}")
            rc, out, err = orbelctl("get-name", "--ip", CAM, timeout=60)
            expect(rc == 0 and out == "Cam\n",
                   f"get-name after the upload of {image}: {rc} {out!r} {err!r}")

        # Another user reaches neither the socket nor the boxes.
        private = pathlib.Path(tempfile.mkdtemp(prefix="orbelctl-"))
        copy = private / "orbelctl"
        shutil.copy(ORBELCTL, copy)
        private.chmod(0o755)
        stranger = subprocess.run(
            ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", str(copy),
             "get-name", "--ip", CAM], capture_output=True, text=True, timeout=90,
            env=dict(env, HOME=str(private)))
        expect(stranger.returncode == 1 and "cannot reach the running console" in stranger.stderr,
               f"another user: exit {stranger.returncode} {stranger.stderr!r}")
        shutil.rmtree(private)

        log = (work / "state" / "zelvan-orbel" / "console.log")
        text = log.read_text(errors="replace") if log.exists() else ""
        served = ["set-name --ip 10.77.1.10 Wall",
                  *(f"firmware upload --ip {CAM} --type tx {image}" for image in images)]
        for line in served:
            expect(f"control socket: orbelctl {line}" in text,
                   f"the console's log lacks {line!r}: {text[-500:]}")
finally:
    console.send_signal(signal.SIGTERM)
    try:
        console.wait(timeout=30)
    except subprocess.TimeoutExpired:
        console.kill()
        console.wait()

# The window is gone and its socket left behind: orbelctl works alone again.
rc, out, err = orbelctl("get-name", "--ip", SCREEN)
expect(rc == 0 and out == "Wall\n", f"orbelctl once the window is gone: {rc} {out!r} {err!r}")
shutil.rmtree(work, ignore_errors=True)

finish("console socket: all cases passed")
