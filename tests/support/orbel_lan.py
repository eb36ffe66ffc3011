"""What the orbelctl checks share: calling orbelctl, a box's MAC, what the emulator's log says the
boxes received, and the count of failed expectations.

A check under tests/<area>/ finds it beside its own folder, so it runs the same from ctest and
by hand:

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
    from orbel_lan import Orbelctl, expect, finish
"""
import collections
import os
import subprocess
import sys
import time

# The hex digits that come before a request's frame in a RECV line: "IPTV_CMD", the console's
# address and its reply port.
ENVELOPE_HEX = 28
DISCOVERY = 254

Run = collections.namedtuple("Run", "code out err")
Packet = collections.namedtuple("Packet", "transport to code payload")
Image = collections.namedtuple("Image", "box type size hash")

failures = []


class Orbelctl:
    """One orbelctl binary with the time limit and the variables every call of a check gets."""

    def __init__(self, path, timeout=90, env=None):
        self.path, self.timeout, self.env = path, timeout, env or {}

    def __call__(self, *args, timeout=None, cwd=None, env=None):
        """Exit code, standard output and standard error of one call (env adds variables); a
        call still running after the time limit is stopped and has no exit code."""
        try:
            done = subprocess.run([self.path, *args], capture_output=True, text=True, cwd=cwd,
                                  timeout=timeout or self.timeout,
                                  env={**os.environ, **self.env, **(env or {})})
        except subprocess.TimeoutExpired as late:
            return Run(None, "", f"still running after {late.timeout:g} s\n")
        return Run(done.returncode, done.stdout, done.stderr)


def mac(ip):
    """The MAC the emulator gives a configured box at ip: 02 4F and the address's four bytes."""
    return "024F" + "".join(f"{int(o):02X}" for o in ip.split("."))


def fnv1a(data):
    """The FNV-1a 64 hash of data in hex, as the emulator logs a firmware image it received."""
    h = 14695981039346656037
    for b in data:
        h = ((h ^ b) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return f"{h:016x}"


def log_position():
    """Where the emulator's log ends now; the readers below take it to see only what follows."""
    return os.path.getsize(os.environ["ORBEL_LAN_LOG"])


def log_lines(since=0):
    """The lines of the emulator's log after byte since."""
    with open(os.environ["ORBEL_LAN_LOG"], encoding="utf-8", errors="replace") as log:
        log.seek(since)
        return log.readlines()


def received(since=0):
    """Every packet the boxes received after byte since: transport, address it was sent to,
    request code and payload in upper-case hex (no code and no payload when it is no frame)."""
    packets = []
    for words in map(str.split, log_lines(since)):
        if len(words) < 6 or words[1] != "RECV":
            continue
        # A frame: 74, code, length (payload and its sum), header sum, payload, payload sum.
        frame = words[9][ENVELOPE_HEX:] if len(words) >= 10 else ""
        code = int(frame[2:6], 16) if len(frame) >= 12 else None
        payload = frame[12:10 + 2 * int(frame[6:10], 16)].upper() if code is not None else ""
        packets.append(Packet(words[2], words[5].rsplit(":", 1)[0], code, payload))
    return packets


def firmware_images(since=0):
    """The whole firmware images the boxes received after byte since, as the log notes them."""
    images = []
    for words in map(str.split, log_lines(since)):
        if words[1:3] == ["NOTE", "box"] and words[4:7] == ["firmware", "image", "type"]:
            images.append(Image(words[3].rstrip(":"), int(words[7]), int(words[9]), words[11]))
    return images


def expect(ok, what):
    """Counts what as a failure unless ok holds; returns ok."""
    if not ok:
        failures.append(what)
    return ok


def poll(condition, seconds, step=0.1):
    """Asks condition every step seconds until it holds or seconds have passed; whether it held."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(step)
    return condition()


def start_window(console, env, err_path, socket, seconds=60):
    """Starts the window (program console, stderr into err_path) and waits for its control
    socket: the process and whether it is up (when not, the failure is counted)."""
    process = subprocess.Popen([console], env=env, stdout=subprocess.DEVNULL,
                               stderr=open(err_path, "w"))
    if not poll(lambda: socket.exists() or process.poll() is not None, seconds):
        failures.append(f"the window made no control socket within {seconds} s")
    elif process.poll() is not None:
        failures.append(f"the window ended at start-up with {process.returncode}")
    else:
        return process, True
    return process, False


def finish(passed):
    """Ends the check: each failure on a line of its own and exit 1, else passed and exit 0."""
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        sys.exit(1)
    print(passed)
    sys.exit(0)
