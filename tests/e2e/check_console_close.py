#!/usr/bin/env python3
"""The window ended by SIGTERM while orbelctl commands run through it: it closes at once, as its
close box would, and logs why; each orbelctl hears that the console closed and exits non-zero.

    check_console_close.py ZELVAN_ORBEL ORBELCTL

Runs in a virtual LAN of its own (scripts/lan gives it a runtime folder of its own)."""
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from orbel_lan import expect, finish, log_position, poll, received, start_window

CONSOLE, ORBELCTL = sys.argv[1], sys.argv[2]
SOCKET = pathlib.Path(os.environ["XDG_RUNTIME_DIR"]) / "zelvan-orbel" / "control.sock"
SCREEN = "10.77.1.10"
CLOSED = "orbelctl: the console closed before the command finished"
SET_OSD, OSD_ON = 265, 1
work = pathlib.Path(tempfile.mkdtemp(prefix="orbel-close-"))
env = dict(os.environ, XDG_STATE_HOME=str(work / "state"), XDG_DATA_HOME=str(work / "data"),
           XDG_CONFIG_HOME=str(work / "config"), QT_QPA_PLATFORM="offscreen")
log = work / "state" / "zelvan-orbel" / "console.log"


def shown(since):
    """Whether the screen was sent "show your information" (the emulator's log) after since."""
    return any(p.transport == "tcp" and p.code == SET_OSD and p.to == SCREEN and
               int(p.payload[:2], 16) == OSD_ON for p in received(since))


def logged(text):
    return log.exists() and text in log.read_text(errors="replace")


console, up = start_window(CONSOLE, env, work / "console.err", SOCKET)
commands = []
try:
    if up:
        # A receiver that would show its information for ten minutes: the signal comes once it
        # shows it, so the command is under way, not ended by itself.
        since = log_position()
        commands = [
            subprocess.Popen([ORBELCTL, "identify", "--ip", SCREEN, "--seconds", "600"], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True),
        ]
        expect(poll(lambda: logged("control socket: orbelctl identify"), 60),
               "the console did not take the command")
        expect(poll(lambda: shown(since) or commands[0].poll() is not None, 60),
               "the screen was not told to show its information within 60 s")
        if commands[0].poll() is not None:
            expect(False, f"identify ended by itself before the signal: "
                          f"{commands[0].stderr.read()!r}")
        console.send_signal(signal.SIGTERM)
        sent = time.monotonic()
        # The close returns at once; the bound only allows for a loaded machine.
        expect(poll(lambda: console.poll() is not None, 20, step=0.01),
               "the window was still open 20 s after SIGTERM")
        print(f"the window ended {time.monotonic() - sent:.2f} s after SIGTERM")
        expect(console.returncode == 0, f"the window ended with {console.returncode}")
        for k, command in enumerate(commands):
            expect(poll(lambda: command.poll() is not None, 20),
                   f"orbelctl {k} still ran 20 s after the console closed")
            if command.poll() is not None:
                err = command.stderr.read()
                expect(command.returncode not in (0, None) and CLOSED in err,
                       f"orbelctl {k}: exit {command.returncode}, stderr {err!r}")
        expect(logged("SIGTERM: the console closes"), "console.log does not say why it closed")
finally:
    for process in [console, *commands]:
        if process.poll() is None:
            process.kill()
            process.wait()
shutil.rmtree(work, ignore_errors=True)

finish("console close: all cases passed")
