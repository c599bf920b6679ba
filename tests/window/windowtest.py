"""What the walks through a real window share: an X server of their own, the
guide started on it with its diagnostic log read line by line, waits that
end on a condition or a generous deadline (the machine may be loaded), and
the checks of the service report the walk saves.

Every process started here is ended here, by its own id; nothing is left
holding the test's output open.
"""

import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

# A step of the walk may wait this long for what it expects on a busy machine.
WAIT = float(os.environ.get("ARDEVO_WINDOW_WAIT", "90"))


class Failure(Exception):
    pass


def say(*words):
    print(*words, flush=True)


def until(condition, what, timeout=WAIT, every=0.05):
    """Checks `condition` until it holds (its value is returned) or the
    deadline passes (a Failure naming `what`)."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"waited {timeout:.0f} s for {what}")
        # The only wait between two looks: bounded, on a condition.
        select.select([], [], [], every)


class Session:
    """The test's folder, its processes and its X server."""

    def __init__(self, work):
        self.work = work
        if os.path.isdir(work):
            shutil.rmtree(work)
        os.makedirs(work)
        self.home = os.path.join(work, "home")
        os.makedirs(os.path.join(self.home, "config"))
        os.makedirs(os.path.join(self.home, "data"))
        os.makedirs(os.path.join(self.home, "runtime"), mode=0o700)
        self.processes = []
        self.display = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def log(self, name):
        return open(os.path.join(self.work, name), "wb")

    def spawn(self, args, env=None, log=None, group=False, **kw):
        out = self.log(log) if log else subprocess.DEVNULL
        p = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=kw.pop("stdout", out),
                             stderr=kw.pop("stderr", out), start_new_session=group, **kw)
        self.processes.append((p, group))
        return p

    def close(self):
        for p, group in reversed(self.processes):
            if p.poll() is None:
                try:
                    (os.killpg if group else os.kill)(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                try:
                    p.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    (os.killpg if group else os.kill)(p.pid, signal.SIGKILL)
                    p.wait()
            elif group:
                # What the process started may outlive it (a bus's services).
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        self.processes.clear()

    def start_x(self):
        """An X server on a display no other program uses: Xvfb picks a free
        one and writes its number once it takes connections."""
        if not shutil.which("Xvfb"):
            raise Failure("no Xvfb (Debian's package xvfb)")
        r, w = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1400x24", "-nolisten", "tcp", "-ac"],
                   log="xvfb.log", pass_fds=(w,))
        os.close(w)
        number = b""
        deadline = time.monotonic() + WAIT
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([r], [], [], left)[0]:
                raise Failure("Xvfb did not say its display: " + self.tail("xvfb.log"))
            chunk = os.read(r, 16)
            if not chunk:
                raise Failure("Xvfb ended: " + self.tail("xvfb.log"))
            number += chunk
        os.close(r)
        self.display = ":" + number.decode().strip()
        until(lambda: subprocess.run(["xdpyinfo", "-display", self.display], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL).returncode == 0,
              "the X server to answer xdpyinfo")
        say("X server on", self.display)
        return self.display

    def tail(self, name, lines=5):
        try:
            with open(os.path.join(self.work, name), "rb") as f:
                return b" | ".join(f.read().splitlines()[-lines:]).decode(errors="replace")
        except OSError:
            return "(no log)"

    def app_env(self, **extra):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "ARDEVO_CONFIG", "QT_LOGGING_RULES")}
        env.update(
            DISPLAY=self.display,
            QT_QPA_PLATFORM="xcb",
            HOME=self.home,
            XDG_CONFIG_HOME=os.path.join(self.home, "config"),
            XDG_DATA_HOME=os.path.join(self.home, "data"),
            XDG_RUNTIME_DIR=os.path.join(self.home, "runtime"),
            ARDEVO_CONFIG=os.path.join(self.home, "none.ini"),
            # Each page as it shows, where the keyboard went, what was said.
            QT_LOGGING_RULES="ardevo.diag.info=true",
            LANG="C.UTF-8",
        )
        env.update(extra)
        return env

    def screenshot(self, name):
        """The whole screen, for whoever reads the test's folder."""
        if not shutil.which("import"):
            say("no screenshot: no import (Debian's package imagemagick)")
            return None
        path = os.path.join(self.work, name)
        subprocess.run(["import", "-display", self.display, "-window", "root", path],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=WAIT, check=True)
        say("screenshot:", path)
        return path


class Guide:
    """The guide's program on the session's display, its diagnostic log
    read as it comes."""

    def __init__(self, session, program, env):
        self.lines = []
        self.ended = False
        self.cond = threading.Condition()
        self.process = session.spawn([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.log = session.log("ardevo.log")
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.process.stderr:
            self.log.write(raw)
            self.log.flush()
            line = raw.decode(errors="replace").rstrip("\n")
            with self.cond:
                self.lines.append(line)
                self.cond.notify_all()
        with self.cond:
            self.ended = True
            self.cond.notify_all()

    def mark(self):
        with self.cond:
            return len(self.lines)

    def wait_line(self, pattern, since=0, what=None, timeout=WAIT):
        """The first line from `since` on that matches, as its match."""
        rx = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for i in range(since, len(self.lines)):
                    m = rx.search(self.lines[i])
                    if m:
                        return i, m
                left = deadline - time.monotonic()
                if self.ended or left <= 0:
                    break
                self.cond.wait(left)
        last = " | ".join(self.lines[-5:])
        raise Failure(f"waited for {what or pattern!r}; the guide said last: {last}"
                      + (f" (it ended with {self.process.returncode})" if self.process.poll() is not None else ""))


def report_text(documents, since):
    """The text of the one PDF saved in `documents` after `since`."""
    pdfs = until(lambda: [f for f in (os.listdir(documents) if os.path.isdir(documents) else [])
                          if f.endswith(".pdf") and os.path.getmtime(os.path.join(documents, f)) >= since],
                 "the report's PDF in " + documents)
    if len(pdfs) != 1:
        raise Failure(f"{len(pdfs)} PDFs saved: {pdfs}")
    path = os.path.join(documents, pdfs[0])
    # A PDF is written through a temporary file and renamed: once it is
    # there it is whole.
    text = subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True, text=True, timeout=WAIT,
                          check=True).stdout
    return path, " ".join(text.split())


def check_report(text, serial, reading, sheet, note):
    """What the saved report must say of the walk: every answer, the reading
    with its verdict, the sheet looked at, the serial and the note typed."""
    expected = [serial, "Solvanta", "Una temperatura del agua errónea", reading, "Dentro del rango",
                "10175", "12436", sheet, "Reemplace el tablero de control", note]
    missing = [w for w in expected if w not in text]
    if missing:
        raise Failure(f"the saved report lacks {missing}: {text[:2000]}")


def main(walk):
    """Runs `walk(session, program)`; the exit status says how it went."""
    if len(sys.argv) != 3:
        print(f"usage: {sys.argv[0]} ARDEVO WORKDIR", file=sys.stderr)
        return 2
    program, work = sys.argv[1], sys.argv[2]
    with Session(work) as session:
        try:
            walk(session, program)
        except Failure as e:
            print("FAIL:", e, file=sys.stderr, flush=True)
            print("logs in", work, file=sys.stderr)
            return 1
    say("PASS")
    return 0
