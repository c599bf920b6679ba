#!/usr/bin/python3
"""A whole diagnosis through the accessibility bus alone, as a screen
reader drives the guide: the test starts a session bus of its own (the
AT-SPI bus and its registry are started on it by at-spi2-core, on demand),
runs the guide in a real window with its bridge on, and then only reads
the AT-SPI tree and acts through it with pyatspi: buttons pressed by their
Press action, the reading and the report's fields typed as editable text.
Before each answer it reads the page's question, and on the reading page
the expected range, which decides the answer.

The walk is the keyboard walk's: the thermistor check of a Solvanta heater,
the thermistor table found through the search and closed, the water
temperature entered, both answers, and the report saved with a serial
number and a note. The tree of each page is printed as it is read.

Usage: screenreader_walk.py ARDEVO WORKDIR
"""

import os
import re
import select
import shutil
import sys
import time

sys.dont_write_bytecode = True  # the source tree stays as cloned
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from windowtest import WAIT, Failure, Guide, check_report, main, report_text, say, until  # noqa: E402

SHEET = "Termistor: resistencia en kΩ por temperatura del agua"
# What the technician's meter reads across the thermistor, in ohms: the
# answer depends on the range the page gives for the temperature typed.
METER_OHMS = 11300


def start_bus(session):
    """A session bus for this test alone; what it starts on demand (the
    accessibility bus and its registry) belongs to its process group."""
    if not shutil.which("dbus-daemon"):
        raise Failure("no dbus-daemon (Debian's package dbus)")
    if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        raise Failure("no at-spi-bus-launcher (Debian's package at-spi2-core)")
    r, w = os.pipe()
    session.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--print-address={w}"],
                  env=dict(os.environ, DISPLAY=session.display), log="dbus.log", group=True, pass_fds=(w,))
    os.close(w)
    address = b""
    deadline = time.monotonic() + WAIT
    while not address.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([r], [], [], left)[0]:
            raise Failure("the session bus did not say its address: " + session.tail("dbus.log"))
        chunk = os.read(r, 4096)
        if not chunk:
            raise Failure("the session bus ended: " + session.tail("dbus.log"))
        address += chunk
    os.close(r)
    return address.decode().strip()


class Reader:
    """The guide as a screen reader sees it: its window's frame and the
    frame's children, in the order they are read."""

    def __init__(self, pyatspi, Atspi):
        self.pyatspi = pyatspi
        desktop = pyatspi.Registry.getDesktop(0)

        def app():
            for i in range(desktop.childCount):
                a = desktop.getChildAtIndex(i)
                if a is not None and a.name == "Ardevo" and a.childCount > 0:
                    return a
            return None

        self.app = until(app, "the guide on the accessibility bus")
        # What the tree says now, not what was cached before a page change.
        self.app.set_cache_mask(Atspi.Cache.NONE)

    def frame(self):
        for i in range(self.app.childCount):
            c = self.app.getChildAtIndex(i)
            if c is not None and c.getRoleName() == "frame":
                return c
        raise Failure("the guide has no frame")

    def nodes(self):
        out = []
        frame = self.frame()
        for i in range(frame.childCount):
            c = frame.getChildAtIndex(i)
            if c is not None:
                out.append((c.getRoleName(), c.name, c.description, c))
        return out

    def listing(self):
        frame = self.frame()
        lines = [f"[{frame.getRoleName()}] '{frame.name}'"]
        for role, name, description, acc in self.nodes():
            value = ""
            if role == "text":
                text = acc.queryText()
                value = f" = '{text.getText(0, text.characterCount)}'"
            lines.append(f"  [{role}] '{name}'" + (f" ({description})" if description else "") + value)
        return "\n".join(lines)

    def signature(self):
        return [(role, name) for role, name, _, _ in self.nodes()]

    def find(self, role, name):
        """The first object of `role` named `name` (a string or a pattern)."""
        for r, n, _, acc in self.nodes():
            if r == role and (re.search(name, n) if isinstance(name, re.Pattern) else n == name):
                return acc
        return None

    def wait_for(self, role, name, what=None):
        try:
            return until(lambda: self.find(role, name), what or f"a {role} '{name}'")
        except Failure as e:
            raise Failure(f"{e}; the tree:\n{self.listing()}")

    def heading(self):
        for role, name, _, _ in self.nodes():
            if role == "heading":
                return name
        return ""

    def described(self, description):
        return [name for _, name, d, _ in self.nodes() if d == description]

    def press(self, name, then=None):
        """Presses the button `name` by its action and waits for the page
        to change, and for `then` (a button or field it leads to) if given."""
        button = self.wait_for("push button", name)
        before = self.signature()
        action = button.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if "Press" not in names:
            raise Failure(f"'{name}' has no Press action: {names}")
        action.doAction(names.index("Press"))
        until(lambda: self.signature() != before, f"'{name}' to change the page")
        if then:
            self.wait_for(*then)
        say(f"pressed '{name}' -> '{self.heading()}'")

    def type_into(self, name, text):
        field = self.wait_for("text", name)
        field.queryEditableText().setTextContents(text)
        t = field.queryText()
        until(lambda: t.getText(0, t.characterCount) == text, f"'{name}' to hold '{text}'")

    def answer(self, question, label):
        """Reads the page's question, says it, and answers."""
        asked = self.described("Pregunta")
        if question not in asked:
            raise Failure(f"the page asks {asked}, not '{question}':\n{self.listing()}")
        say(f"'{self.heading()}' asks '{question}' -> '{label}'")


def walk(session, program):
    display = session.start_x()
    address = start_bus(session)
    os.environ["DISPLAY"] = display
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
    try:
        import pyatspi
        from gi.repository import Atspi
    except ImportError as e:
        raise Failure(f"no pyatspi for {sys.executable} (Debian's package python3-pyatspi): {e}")
    # The guide's log is kept for whoever reads a failure; the walk reads the tree.
    Guide(session, program, session.app_env(DBUS_SESSION_BUS_ADDRESS=address, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1"))
    sr = Reader(pyatspi, Atspi)
    until(lambda: sr.frame().name == "Ardevo" and sr.find("push button", "Diagnóstico de fallas"),
          "the home screen in the tree")
    print(sr.listing(), flush=True)

    sr.press("Diagnóstico de fallas", ("push button", "Solvanta"))
    sr.answer("¿Qué línea de calentador es?", "Solvanta")
    sr.press("Solvanta", ("push button", "Un código o una luz de falla"))
    sr.press("Un código o una luz de falla", ("push button", "Nuevo: pantalla"))
    sr.press("Nuevo: pantalla", ("push button", "Una temperatura del agua errónea"))
    sr.press("Una temperatura del agua errónea", ("push button", "Siguiente"))
    if sr.frame().name != "Termistor":
        raise Failure(f"the frame is named '{sr.frame().name}' in the thermistor family")
    sr.press("Siguiente", ("text", "Temperatura del agua, en °F"))

    # The table first, through the search.
    sr.press("Buscar", ("text", "Buscar"))
    sr.type_into("Buscar", "tabla termistor")
    sr.press(SHEET, ("push button", "Cerrar"))
    print(sr.listing(), flush=True)
    words = [name for role, name, _, _ in sr.nodes() if role in ("label", "heading")]
    if "kΩ" not in " ".join(words):
        raise Failure("the table's words are not in the tree:\n" + sr.listing())
    sr.press("Cerrar", ("text", "Buscar"))
    sr.press("Atrás", ("text", "Temperatura del agua, en °F"))

    # The reading: typed, entered, then the range the page gives decides.
    sr.type_into("Temperatura del agua, en °F", "72")
    sr.press("Enter", ("notification", re.compile("^72 °F")))
    print(sr.listing(), flush=True)
    nodes = [name for _, name, _, _ in sr.nodes()]
    at = nodes.index("Rango en Ω, mínimo y máximo:")
    low, high = int(nodes[at + 1]), int(nodes[at + 2])
    verdict = sr.find("notification", re.compile("^72 °F")).name
    say(f"expected {low} to {high} Ω; said '{verdict}'")
    if "Dentro del rango" not in verdict or f"{low} a {high}" not in verdict:
        raise Failure("the verdict does not match the range shown: " + verdict)
    yes = "Sí" if low <= METER_OHMS <= high else "No"
    sr.answer("¿La lectura está en ese rango?", yes)
    sr.press(yes, ("push button", "Sí"))

    # A step page as a reader hears it.
    say("The tree of a step page:")
    print(sr.listing(), flush=True)
    # The value may stand in its own box or close the instruction it belongs
    # to ("… Esperado: OL."); either way the reader hears it before answering.
    labels = [name for role, name, _, _ in sr.nodes() if role == "label"]
    expected = sr.described("Valor esperado") or [n for n in labels if "Esperado:" in n]
    safety = sr.described("Seguridad")
    asked = sr.described("Pregunta")
    if not expected or not safety or not asked:
        raise Failure("the step page's question, expected value or safety line is not there:\n" + sr.listing())
    say(f"expected value: '{expected[0]}'")
    # The harness in this walk is sound: the meter shows what the page expects.
    sr.answer(asked[0], "Sí")
    sr.press("Sí", ("push button", "Inicio"))
    conclusion = sr.heading()

    sr.press("Inicio", ("push button", "Informes de servicio"))
    sr.press("Informes de servicio", ("push button", re.compile(f"Solvanta, {re.escape(conclusion)}$")))
    row = sr.find("push button", re.compile(f"Solvanta, {re.escape(conclusion)}$"))
    sr.press(row.name, ("text", "Número de serie del calentador"))
    sr.type_into("Número de serie del calentador", "SV-250-0042")
    sr.type_into("Notas", "Arnes revisado")
    since = time.time() - 1
    sr.press("Guardar PDF", ("label", re.compile("^Guardado en: ")))
    said = sr.find("label", re.compile("^Guardado en: ")).name
    path, text = report_text(os.path.join(session.home, "Documents"), since)
    if os.path.basename(path) not in said:
        raise Failure(f"the page says '{said}', the PDF is {path}")
    say("saved:", path)
    check_report(text, "SV-250-0042", "72 °F", SHEET, "Arnes revisado")
    session.screenshot("screenreader_walk.png")


if __name__ == "__main__":
    sys.exit(main(walk))
