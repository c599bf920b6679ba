#!/usr/bin/python3
"""A whole diagnosis by keyboard alone, in a real window on an X server of
the test's own: keys are typed through XTEST (xdotool) as a technician at a
desk types them, and each one's effect is seen from outside the window:
the page that shows and the control the focus ring moves to (the guide's
diagnostic log says both), the window's title, and at the end the PDF of
the service report on disk and a screenshot.

The walk: the thermistor check of a Solvanta heater, with a look at the
thermistor table through the search on the way, the water temperature
typed and entered with Return, both answers given, and the job's report
saved with a serial number and a note.

Usage: keyboard_walk.py ARDEVO WORKDIR
"""

import os
import re
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # the source tree stays as cloned
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from windowtest import WAIT, Failure, Guide, check_report, main, report_text, say, until  # noqa: E402

SHEET = "Termistor: resistencia en kΩ por temperatura del agua"


class Keyboard:
    def __init__(self, session, guide, window):
        self.env = dict(os.environ, DISPLAY=session.display)
        self.guide = guide
        self.window = window
        # Where the log of the page on screen starts: the page puts the
        # keyboard on its first control as it shows, before it is said shown.
        self.page_at = 0

    def xdotool(self, *args):
        r = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=WAIT)
        if r.returncode != 0:
            raise Failure(f"xdotool {' '.join(args)}: {r.stderr.strip()}")
        return r.stdout.strip()

    def key(self, *keys):
        self.xdotool("key", "--delay", "40", *keys)

    def type(self, text):
        self.xdotool("type", "--delay", "60", text)

    def title(self):
        return self.xdotool("getwindowname", self.window)

    def focused(self, since):
        """What has the keyboard, from what the guide last said since `since`;
        None until it has said anything."""
        with self.guide.cond:
            for line in reversed(self.guide.lines[since:]):
                m = re.search(r"ardevo\.diag: keyboard on (.*)$", line)
                if m:
                    return m.group(1)
        return None

    def tab_to(self, label):
        """Tab until the ring is on `label` (a string, or a pattern), as one
        looks at the screen between two presses."""
        matches = (lambda name: re.search(label, name)) if isinstance(label, re.Pattern) else \
            (lambda name: name == label)
        seen = []
        for _ in range(60):
            # A page that keeps the keyboard where it was (on the chrome)
            # says nothing of it.
            now = self.focused(self.page_at) or self.focused(0)
            seen.append(now)
            if matches(now):
                return
            mark = self.guide.mark()
            self.key("Tab")
            self.guide.wait_line(r"keyboard on ", mark, f"Tab to move the ring (towards {label})")
        raise Failure(f"Tab never reached {label}: {seen}")

    def press(self, keys, page):
        """Keys that lead to `page`, seen in the log."""
        mark = self.guide.mark()
        self.key(*keys.split())
        self.guide.wait_line(rf"ardevo\.diag: page {re.escape(page)}$", mark, f"{keys} to show {page}")
        self.page_at = mark
        say(f"{keys:12} -> {page}")


def walk(session, program):
    for tool in ("xdotool", "xdpyinfo", "pdftotext"):
        if not shutil.which(tool):
            raise Failure(f"no {tool} on PATH (see scripts/packages.txt)")
    session.start_x()
    guide = Guide(session, program, session.app_env())
    found = until(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Ardevo$"],
                                         env=dict(os.environ, DISPLAY=session.display), capture_output=True,
                                         text=True).stdout.split(), "the guide's window to show")
    kb = Keyboard(session, guide, found[0])
    # No window manager: the window is given the keyboard as a desktop would
    # give it to a window that opens.
    kb.xdotool("windowfocus", "--sync", kb.window)
    kb.guide.wait_line(r"keyboard on ", 0, "the home screen to take the keyboard")

    kb.tab_to("Diagnóstico de fallas")
    kb.press("Return", "common_one")
    kb.tab_to("Solvanta")
    kb.press("space", "common_two")
    kb.tab_to("Un código o una luz de falla")
    kb.press("Return", "common_three")
    kb.tab_to("Nuevo: pantalla")
    kb.press("Return", "common_four")
    kb.tab_to("Una temperatura del agua errónea")
    kb.press("Return", "THERM11_one")
    until(lambda: kb.title() == "Termistor — Ardevo", "the window to be titled after the family")
    kb.tab_to("Siguiente")
    kb.press("Return", "THERM11_two")

    # The table first: the search from the nav bar finds it, Escape closes
    # the sheet, Alt+Left leaves the search.
    kb.tab_to("Buscar")
    kb.press("Return", "searchPage")
    kb.tab_to("Buscar")  # the search field
    kb.type("tabla termistor")
    kb.tab_to(SHEET)
    kb.press("Return", "thermistortable")
    kb.press("Escape", "searchPage")
    kb.press("alt+Left", "THERM11_two")

    # The reading field has the keys as soon as its page shows.
    kb.guide.wait_line(r"keyboard on Temperatura del agua", kb.page_at, "the reading field to take the keyboard")
    mark = guide.mark()
    kb.type("72")
    kb.key("Return")
    _, said = guide.wait_line(r"ardevo\.diag: said (72 °F: .*)$", mark, "the verdict on 72 °F")
    say("said:", said.group(1))
    if "Dentro del rango" not in said.group(1) or "10175 a 12436" not in said.group(1):
        raise Failure("unexpected verdict: " + said.group(1))
    kb.tab_to("Sí")
    kb.press("Return", "THERM11_three")
    kb.tab_to("Sí")
    kb.press("Return", "THERM11_six")

    kb.press("alt+Home", "splash_screen")
    kb.tab_to("Informes de servicio")
    kb.press("Return", "reportList")
    kb.tab_to(re.compile(r"Solvanta, Reemplace el tablero de control$"))
    kb.press("Return", "reportView")
    kb.tab_to("Número de serie del calentador")
    kb.type("SV-250-0042")
    kb.tab_to("Notas")
    kb.type("Arnes revisado")
    kb.tab_to("Guardar PDF")
    since = time.time() - 1
    kb.key("Return")
    path, text = report_text(os.path.join(session.home, "Documents"), since)
    say("saved:", path)
    check_report(text, "SV-250-0042", "72 °F", SHEET, "Arnes revisado")
    session.screenshot("keyboard_walk.png")


if __name__ == "__main__":
    sys.exit(main(walk))
