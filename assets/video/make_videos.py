#!/usr/bin/env python3
"""Builds the how-to videos from drawn frames.

Each video is a list of steps: a caption (Spanish, one action) and a scene drawn
as SVG line art in the style of assets/art. A step's moving parts (probe tips,
hose ends, the meter's reading) ease from where the previous step left them, so
the viewer sees the hand move. Frames go through rsvg-convert and ffmpeg
(Debian's librsvg2-bin and ffmpeg) into VP9 in MP4 files; those are
committed, so neither is needed to build or run the guide.

    assets/video/make_videos.py [OUTDIR] [--only NAME] [--index FILE] [--test-clip FILE] [--frames DIR]

Nothing is written outside OUTDIR (default: this folder) but the file --index
names. The index art is written when all six are made: to ../art when OUTDIR
is this folder, else into OUTDIR.
"""
import argparse
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def fact_base():
    """The heaters' facts (assets/facts/heaters.json): the values the lessons show are the guide's."""
    with open(os.path.join(HERE, "..", "facts", "heaters.json"), encoding="utf-8") as fh:
        doc = json.load(fh)
    return doc, {f["id"]: f["value"] for f in doc["facts"]}


FACTS, FACT = fact_base()


def num(v):
    """A number as the pages write it: a point decimal, a minus sign."""
    s = str(int(v)) if float(v).is_integer() else repr(float(v))
    return s.replace("-", "\u2212")


def rng(v, reverse=False):
    a, b = sorted(v, reverse=reverse)
    return f"{num(a)} a {num(b)}"


def kohms(ohms):
    return f"{ohms / 1000:.1f}"


FPS = 12
INK = "#1a1a1a"
RED = "#c0392b"
YELLOW = "#f2c94c"
FONT = "Liberation Sans"
METER_SCALE = 0.9


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def lerp(a, b, t):
    return a + (b - a) * t


def ease(t):
    return 0.5 - 0.5 * math.cos(math.pi * min(max(t, 0.0), 1.0))


# ---------------------------------------------------------------- drawing kit

def text(x, y, s, size=26, weight="normal", anchor="middle", fill=INK):
    return (f'<text x="{x:.1f}" y="{y:.1f}" font-family="{FONT}" font-size="{size}" '
            f'font-weight="{weight}" text-anchor="{anchor}" fill="{fill}">{esc(s)}</text>')


TOP = 80  # the title band; its right end is left dark for the page's pause control


def caption(w, h, step, total, lines, title):
    """The title band on top and the caption card at the bottom: one action, large type."""
    band = 170 if h > 500 else 118
    y0 = h - band
    top = TOP if h > 500 else 46
    out = [f'<rect x="0" y="{y0}" width="{w}" height="{band}" fill="#ffffff"/>',
           f'<line x1="0" y1="{y0}" x2="{w}" y2="{y0}" stroke="{INK}" stroke-width="3"/>',
           f'<rect x="0" y="0" width="{w}" height="{top}" fill="#1f3b57"/>']
    if h > 500:
        out += [text(16, 34, title, 24, "bold", "start", "#ffffff"),
                text(16, 64, f"Paso {step} de {total}", 20, "bold", "start", "#d6e4f0")]
    else:
        out += [text(16, 32, title, 24, "bold", "start", "#ffffff"),
                text(w - 16, 32, f"Paso {step} de {total}", 22, "bold", "end", "#ffffff")]
    size = 28 if h > 500 else 24
    lines = wrapped(lines, w - 2 * MARGIN, size)
    gap = size + 8
    first = y0 + (band - gap * len(lines)) / 2 + size * 0.8
    for i, line in enumerate(lines):
        colour = RED if line.startswith("!") else INK
        out.append(text(w / 2, first + i * gap, line.lstrip("!"), size, "bold", "middle", colour))
    return "\n".join(out)


MARGIN = 16  # the caption keeps this far from the frame's edges


def advance(s, size):
    """A generous width of bold Liberation Sans: wide letters count more."""
    wide, narrow = "mwMWÑOQGCDHNU", "il.,:;'!|fjrtI ·()"
    units = sum(0.82 if c in wide else 0.3 if c in narrow else 0.57 for c in s)
    return units * size


def wrapped(lines, width, size):
    """Each caption line broken at spaces so that it fits the frame; a safety
    line keeps its mark on every piece."""
    out = []
    for line in lines:
        mark = "!" if line.startswith("!") else ""
        words, current = line.lstrip("!").split(" "), ""
        for word in words:
            trial = (current + " " + word).strip()
            if current and advance(trial, size) > width:
                out.append(mark + current)
                current = word
            else:
                current = trial
        out.append(mark + current)
    return out


def multimeter(x, y, mode, reading):
    """A handheld multimeter; mode is one of OFF, VCA, VCC, OHM, CONT."""
    angles = {"OFF": -90, "VCA": -40, "VCC": 0, "OHM": 40, "CONT": 80}
    a = math.radians(angles[mode] - 90)
    cx, cy = x + 110, y + 190
    px, py = cx + 44 * math.cos(a), cy + 44 * math.sin(a)
    parts = [f'<rect x="{x}" y="{y}" width="220" height="330" rx="22" fill="{YELLOW}" stroke="{INK}" stroke-width="4"/>',
             f'<rect x="{x + 18}" y="{y + 18}" width="184" height="82" rx="8" fill="#e8f1dc" stroke="{INK}" stroke-width="3"/>',
             text(x + 110, y + 80, reading, 48, "bold"),
             f'<circle cx="{cx}" cy="{cy}" r="52" fill="#d9d9d9" stroke="{INK}" stroke-width="3"/>',
             f'<line x1="{cx}" y1="{cy}" x2="{px:.1f}" y2="{py:.1f}" stroke="{INK}" stroke-width="7" stroke-linecap="round"/>']
    for name, label in (("OFF", "OFF"), ("VCA", "VCA"), ("VCC", "VCC"), ("OHM", "Ω"), ("CONT", "•)))")):
        b = math.radians(angles[name] - 90)
        lx, ly = cx + 80 * math.cos(b), cy + 80 * math.sin(b) + 8
        weight = "bold"
        # The chosen setting in a dark red that reads on the meter's yellow.
        fill = "#8a1c1c" if name == mode else INK
        parts.append(text(lx, ly, label, 20 if name != "CONT" else 17, weight, "middle", fill))
    parts += [f'<circle cx="{x + 62}" cy="{y + 298}" r="11" fill="{INK}"/>',
              f'<circle cx="{x + 158}" cy="{y + 298}" r="11" fill="{RED}"/>',
              text(x + 62, y + 276, "COM", 16, "bold"),
              text(x + 158, y + 276, "VΩ", 16, "bold")]
    # Drawn at 0.9 so the meter and the part it measures share the picture
    # above the caption; the jacks are returned in picture coordinates.
    s = METER_SCALE
    group = f'<g transform="translate({x},{y}) scale({s}) translate({-x},{-y})">' + "\n".join(parts) + "</g>"
    return group, (x + 62 * s, y + 298 * s), (x + 158 * s, y + 298 * s)


def lead(jack, tip, colour):
    """The cable from a jack to the bottom of its probe; drawn under the meter."""
    (jx, jy), (tx, ty) = jack, tip
    return (f'<path d="M{jx},{jy} C{jx + 40},{jy + 40} {tx},{ty + 200} {tx},{ty + 98}" fill="none" '
            f'stroke="{colour}" stroke-width="7" stroke-linecap="round"/>')


def probe(tip, colour):
    """A probe held with its tip at `tip`."""
    tx, ty = tip
    hx = tx
    return "\n".join([
        f'<rect x="{hx - 11}" y="{ty + 22}" width="22" height="78" rx="8" fill="{colour}" stroke="{INK}" stroke-width="2"/>',
        f'<line x1="{tx}" y1="{ty}" x2="{tx}" y2="{ty + 24}" stroke="#7f8c8d" stroke-width="5" stroke-linecap="round"/>'])


def terminal_block(x, y, labels, title):
    parts = [f'<rect x="{x}" y="{y}" width="{70 * len(labels) + 30}" height="110" rx="8" fill="#ecf0f1" stroke="{INK}" stroke-width="3"/>',
             text(x + (70 * len(labels) + 30) / 2, y - 14, title, 22, "bold")]
    for i, lab in enumerate(labels):
        cx = x + 50 + 70 * i
        # The number above its terminal: a probe held on the terminal hangs below it.
        parts += [f'<circle cx="{cx}" cy="{y + 56}" r="20" fill="#bdc3c7" stroke="{INK}" stroke-width="3"/>',
                  f'<line x1="{cx - 12}" y1="{y + 56}" x2="{cx + 12}" y2="{y + 56}" stroke="{INK}" stroke-width="3"/>',
                  text(cx, y + 28, lab, 20, "bold")]
    return "\n".join(parts)


def terminal_point(x, y, i):
    return (x + 50 + 70 * i, y + 56)


def switch_part(x, y, closed, title):
    """A two-terminal switch (air flow or limit switch), disconnected."""
    parts = [f'<rect x="{x}" y="{y}" width="200" height="120" rx="14" fill="#ecf0f1" stroke="{INK}" stroke-width="3"/>',
             text(x + 100, y - 14, title, 22, "bold"),
             f'<rect x="{x + 36}" y="{y + 120}" width="22" height="46" fill="#bdc3c7" stroke="{INK}" stroke-width="3"/>',
             f'<rect x="{x + 142}" y="{y + 120}" width="22" height="46" fill="#bdc3c7" stroke="{INK}" stroke-width="3"/>',
             f'<circle cx="{x + 60}" cy="{y + 62}" r="6" fill="{INK}"/>',
             f'<circle cx="{x + 140}" cy="{y + 62}" r="6" fill="{INK}"/>']
    if closed:
        parts.append(f'<line x1="{x + 60}" y1="{y + 62}" x2="{x + 140}" y2="{y + 62}" stroke="{INK}" stroke-width="5"/>')
    else:
        parts.append(f'<line x1="{x + 60}" y1="{y + 62}" x2="{x + 132}" y2="{y + 34}" stroke="{INK}" stroke-width="5"/>')
    return "\n".join(parts)


def thermistor(x, y):
    return "\n".join([
        f'<rect x="{x}" y="{y}" width="160" height="40" rx="10" fill="#bdc3c7" stroke="{INK}" stroke-width="3"/>',
        f'<path d="M{x + 160},{y + 12} L{x + 230},{y + 12} M{x + 160},{y + 28} L{x + 230},{y + 28}" stroke="{INK}" stroke-width="4"/>',
        f'<rect x="{x + 230}" y="{y - 10}" width="60" height="60" rx="6" fill="#ecf0f1" stroke="{INK}" stroke-width="3"/>',
        f'<circle cx="{x + 245}" cy="{y + 20}" r="6" fill="{INK}"/>',
        f'<circle cx="{x + 275}" cy="{y + 20}" r="6" fill="{INK}"/>',
        text(x + 80, y - 16, "Termistor (desconectado)", 22, "bold")])


def card(x, y, w, h, lines, fill="#fff7d6", size=24):
    out = [f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="12" fill="{fill}" stroke="{INK}" stroke-width="3"/>']
    for i, line in enumerate(lines):
        out.append(text(x + w / 2, y + 34 + i * (size + 8), line, size, "bold"))
    return "\n".join(out)


def breaker(x, y, on):
    lever = y + 24 if on else y + 74
    return "\n".join([
        f'<rect x="{x}" y="{y}" width="90" height="140" rx="8" fill="#ecf0f1" stroke="{INK}" stroke-width="3"/>',
        f'<rect x="{x + 30}" y="{lever}" width="30" height="42" rx="5" fill="{INK if on else RED}"/>',
        text(x + 45, y + 166, "ON" if on else "OFF", 22, "bold", "middle", INK if on else RED),
        text(x + 45, y - 14, "Interruptor", 21, "bold")])


def gas_valve(x, y, port_open, which):
    """Gas valve with the inlet port (left) and the outlet port (right)."""
    parts = [f'<rect x="{x}" y="{y}" width="240" height="150" rx="12" fill="#d5d8dc" stroke="{INK}" stroke-width="3"/>',
             text(x + 120, y - 14, "Válvula de gas", 22, "bold"),
             f'<rect x="{x - 70}" y="{y + 55}" width="70" height="40" fill="#aab7b8" stroke="{INK}" stroke-width="3"/>',
             f'<rect x="{x + 240}" y="{y + 55}" width="70" height="40" fill="#aab7b8" stroke="{INK}" stroke-width="3"/>',
             # Below their pipes, beside the ports: the manometer's hose comes up from below a port.
             text(x - 35, y + 122, "Entrada", 18, "bold"),
             text(x + 262, y + 122, "Salida", 18, "bold")]
    for name, px in (("entrada", x + 40), ("salida", x + 200)):
        open_ = port_open and which == name
        parts.append(f'<circle cx="{px}" cy="{y + 70}" r="16" fill="{"#ffffff" if open_ else "#7f8c8d"}" stroke="{INK}" stroke-width="3"/>')
        if not open_:
            parts.append(f'<line x1="{px - 9}" y1="{y + 70}" x2="{px + 9}" y2="{y + 70}" stroke="{INK}" stroke-width="3"/>')
    return "\n".join(parts), {"entrada": (x + 40, y + 70), "salida": (x + 200, y + 70)}


def manual_valve(x, y, open_):
    handle = (f'<rect x="{x - 60}" y="{y - 12}" width="120" height="24" rx="8" fill="{RED}" stroke="{INK}" stroke-width="2"/>'
              if open_ else
              f'<rect x="{x - 12}" y="{y - 60}" width="24" height="120" rx="8" fill="{RED}" stroke="{INK}" stroke-width="2"/>')
    return "\n".join([
        f'<rect x="{x - 90}" y="{y - 16}" width="180" height="32" fill="#aab7b8" stroke="{INK}" stroke-width="3"/>',
        f'<circle cx="{x}" cy="{y}" r="26" fill="#d5d8dc" stroke="{INK}" stroke-width="3"/>', handle,
        text(x, y + 96, "Llave manual: " + ("abierta" if open_ else "cerrada"), 20, "bold")])


def manometer(x, y, reading):
    return "\n".join([
        f'<rect x="{x}" y="{y}" width="190" height="230" rx="20" fill="#5dade2" stroke="{INK}" stroke-width="4"/>',
        f'<rect x="{x + 16}" y="{y + 18}" width="158" height="76" rx="8" fill="#e8f1dc" stroke="{INK}" stroke-width="3"/>',
        text(x + 95, y + 72, reading, 42, "bold"),
        text(x + 95, y + 124, "pulg. c.a.", 20, "bold"),
        text(x + 95, y + 170, "Manómetro", 22, "bold"),
        f'<rect x="{x + 50}" y="{y + 230}" width="26" height="30" fill="#bdc3c7" stroke="{INK}" stroke-width="3"/>',
        f'<rect x="{x + 114}" y="{y + 230}" width="26" height="30" fill="#bdc3c7" stroke="{INK}" stroke-width="3"/>',
        text(x + 63, y + 214, "+", 26, "bold"), text(x + 127, y + 214, "−", 26, "bold")]), (x + 63, y + 260)


def hose(start, end):
    (sx, sy), (ex, ey) = start, end
    return (f'<path d="M{sx},{sy} C{sx},{sy + 120} {ex},{ey + 160} {ex},{ey}" fill="none" '
            f'stroke="#2e86c1" stroke-width="10" stroke-linecap="round"/>')


def bubbles(x, y):
    return "\n".join(f'<circle cx="{x + dx}" cy="{y + dy}" r="{r}" fill="#ffffff" stroke="#2e86c1" stroke-width="2"/>'
                     for dx, dy, r in ((-14, -8, 9), (8, -14, 7), (18, 4, 8), (-4, 10, 6)))


# ---------------------------------------------------------------- the videos
# A step: (seconds, caption lines, draw(t, w, h) -> svg body). Lines starting
# with "!" are safety lines.

W, H = 480, 704          # the how-to videos fill the portrait content area
MW, MH = 640, 384        # the manifold video is a band near the top


def meter_scene(mode, reading, black, red, extra="", black_from=None, red_from=None):
    def draw(t, w, h):
        body, com, vo = multimeter(24, 196, mode, reading(t) if callable(reading) else reading)
        bt = black if black_from is None else tuple(lerp(a, b, ease(t * 2)) for a, b in zip(black_from, black))
        rt = red if red_from is None else tuple(lerp(a, b, ease(t * 2)) for a, b in zip(red_from, red))
        return "\n".join([extra if not callable(extra) else extra(t), lead(com, bt, INK), lead(vo, rt, RED),
                          body, probe(bt, INK), probe(rt, RED)])
    return draw


REST_B, REST_R = (320, 300), (390, 300)
TB_X, TB_Y = 200, 96


def voltage_video():
    block = terminal_block(TB_X, TB_Y, ["1", "2", "3"], "Bornera del transformador")
    t1, t2 = terminal_point(TB_X, TB_Y, 0), terminal_point(TB_X, TB_Y, 1)
    return "Medir voltaje CA y CC", [
        (4, ["!Circuito con voltaje:", "!sujete las puntas por el mango."], meter_scene("OFF", "", REST_B, REST_R, block)),
        (4, ["Punta negra en COM.", "Punta roja en VΩ."], meter_scene("OFF", "", REST_B, REST_R, block)),
        (4, ["Gire el selector a VCA."], meter_scene("VCA", "0.0", REST_B, REST_R, block)),
        (5, ["Toque los terminales 1 y 2", "con las dos puntas."],
         meter_scene("VCA", lambda t: "0.0" if t < 0.5 else "24.3", t1, t2, block, REST_B, REST_R)),
        (5, [f"Lea el valor: {num(FACT['transformer.output'])} V CA.", f"Normal: {rng(FACT['transformer.range'])} V CA."],
         meter_scene("VCA", "24.3", t1, t2, block)),
        (4, ["Para V CC, gire a VCC.", "Negra en GND, roja en la señal."], meter_scene("VCC", "1.4", t1, t2, block)),
        (4, ["Retire las puntas.", "Gire el selector a OFF."],
         meter_scene("OFF", "", REST_B, REST_R, block, t1, t2)),
    ]


def continuity_video():
    part = switch_part(240, 80, True, "Interruptor desconectado")
    a, b = (287, 222), (393, 222)

    def open_part(t):
        return switch_part(240, 80, False, "Interruptor desconectado")
    return "Probar continuidad", [
        (4, ["!Corte la alimentación eléctrica", "!en el interruptor del circuito."],
         lambda t, w, h: breaker(300, 150, t < 0.4)),
        (4, ["Desconecte los dos cables", "del interruptor que va a probar."], meter_scene("OFF", "", REST_B, REST_R, part)),
        (4, ["Gire el selector a", "continuidad •)))."], meter_scene("CONT", "OL", REST_B, REST_R, part)),
        (4, ["Junte las dos puntas:", "el multímetro pita y marca 0."],
         meter_scene("CONT", lambda t: "OL" if t < 0.5 else "0.1", (350, 300), (358, 300), part, REST_B, REST_R)),
        (5, ["Toque un terminal", "con cada punta."],
         meter_scene("CONT", lambda t: "OL" if t < 0.5 else "0.2", a, b, part, (350, 300), (358, 300))),
        (5, ["Pita y marca cerca de 0:", "el interruptor está cerrado."], meter_scene("CONT", "0.2", a, b, part)),
        (5, ["Marca OL, sin pitido:", "el interruptor está abierto."], meter_scene("CONT", "OL", a, b, open_part)),
        (4, ["Reconecte los cables.", "Restablezca la alimentación."], lambda t, w, h: breaker(300, 150, t > 0.5)),
    ]


def resistance_video():
    part = thermistor(150, 120)
    a, b = (395, 146), (425, 146)
    at = 77
    ohms = FACTS["thermistor"]["ohms"][at - FACTS["thermistor"]["first"]]
    low, high = (ohms * 9 + 5) // 10, (ohms * 11 + 5) // 10
    # Above the leads, left of the probes: nothing is drawn over it.
    table = card(228, 180, 152, 84, [f"A {at} °F:", f"{kohms(low)} a {kohms(high)} kΩ"], size=20)
    return "Medir resistencia", [
        (4, ["!Corte la alimentación eléctrica", "!en el interruptor del circuito."],
         lambda t, w, h: breaker(300, 150, t < 0.4)),
        (4, ["Desconecte el conector", "del termistor."], meter_scene("OFF", "", REST_B, REST_R, part)),
        (4, ["Gire el selector a Ω,", "escala de 20 kΩ."], meter_scene("OHM", "OL", REST_B, REST_R, part)),
        (5, ["Toque los dos pines del conector."],
         meter_scene("OHM", lambda t: "OL" if t < 0.5 else "10.1", a, b, part, REST_B, REST_R)),
        (5, ["Lea el valor en kΩ."], meter_scene("OHM", "10.1", a, b, part)),
        (5, ["Compárelo con el rango", "de la guía para la", "temperatura del agua."],
         meter_scene("OHM", "10.1", a, b, part + table)),
        (4, ["Reconecte el conector.", "Restablezca la alimentación."], lambda t, w, h: breaker(300, 150, t > 0.5)),
    ]


def pressure_video(which):
    entrada = which == "entrada"
    title = "Presión de gas de entrada" if entrada else "Presión de gas de salida"
    # A reading of the lesson's own, inside both ranges; the ranges are the guide's.
    value = "7.0" if entrada else num(FACT["gas.outlet.nominal"]).replace("\u2212", "-")
    normal = ([f"Natural: {rng(FACT['gas.natural.inlet'])} pulg. c.a.", f"Propano: {rng(FACT['gas.propane.inlet'])} pulg. c.a."]
              if entrada else [f"Normal: {rng(FACT['gas.outlet'], reverse=True)} pulg. c.a."])
    VX, VY = 190, 300

    def scene(valve_open, port_open, connected, reading="0.0", burner=False, soap=False):
        def draw(t, w, h):
            body, ports = gas_valve(VX, VY, port_open, which)
            parts = [manual_valve(370, 120, valve_open(t) if callable(valve_open) else valve_open), body]
            m, nip = manometer(20, 110 if not entrada else 90, reading(t) if callable(reading) else reading)
            if connected:
                parts += [m, hose(nip, (ports[which][0], ports[which][1] + 18))]
            if soap:
                px, py = ports[which]
                parts.append(bubbles(px, py - 34))
            return "\n".join(parts)
        return draw
    steps = [
        (4, ["!Cierre la llave manual de gas."], scene(lambda t: t < 0.4, False, False)),
        (4, [f"Quite el tapón del puerto", f"de presión de {which}."], scene(False, True, False)),
        (4, ["Conecte la manguera", "del manómetro al", "puerto (lado +)."], scene(False, True, True)),
        (4, ["Ponga el manómetro en cero."], scene(False, True, True)),
        (4, ["Abra la llave manual de gas."], scene(lambda t: t > 0.4, True, True)),
        (5, ["Pida calor y espere el fuego alto."],
         scene(True, True, True, lambda t: "0.0" if t < 0.5 else value, burner=True)),
        (5, (["Lea el manómetro:", f"aquí marca {value}."] if entrada else
             [f"Lea la presión: {value.replace('-', '−')} pulg. c.a."]) + normal[:1],
         scene(True, True, True, value, burner=True)),
    ]
    if entrada:
        steps.append((4, normal, scene(True, True, True, value, burner=True)))
    steps += [
        (4, ["Apague el calentador.", "Cierre la llave manual de gas."], scene(lambda t: t < 0.4, True, True, "0.0")),
        (4, ["Retire la manguera.", "Coloque el tapón y apriételo."], scene(False, False, False)),
        (4, ["Abra la llave manual de gas."], scene(lambda t: t > 0.4, False, False)),
        (5, ["Pruebe el tapón con", "agua jabonosa: sin", "burbujas, sin fuga."], scene(True, False, False, soap=True)),
    ]
    return title, steps


def manifold_video():
    def block(cover_on, gasket_new, clean, valves_open, power_on):
        parts = [breaker(20, 80, power_on),
                 f'<rect x="180" y="120" width="280" height="150" rx="12" fill="#d5d8dc" stroke="{INK}" stroke-width="3"/>',
                 text(320, 104, "Colector de agua", 22, "bold"),
                 f'<rect x="120" y="170" width="60" height="40" fill="#aab7b8" stroke="{INK}" stroke-width="3"/>',
                 f'<rect x="460" y="170" width="60" height="40" fill="#aab7b8" stroke="{INK}" stroke-width="3"/>',
                 text(140, 240, "Entrada", 21, "bold"), text(500, 240, "Salida", 21, "bold")]
        for vx in (140, 500):
            if valves_open:
                parts.append(f'<rect x="{vx - 30}" y="150" width="60" height="14" rx="5" fill="{RED}"/>')
            else:
                parts.append(f'<rect x="{vx - 7}" y="128" width="14" height="60" rx="5" fill="{RED}"/>')
        if cover_on:
            parts.append(f'<rect x="200" y="135" width="240" height="120" rx="10" fill="#aab7b8" stroke="{INK}" stroke-width="3"/>')
            for sx, sy in ((215, 150), (320, 150), (425, 150), (215, 195), (425, 195), (215, 240), (320, 240), (425, 240)):
                parts.append(f'<circle cx="{sx}" cy="{sy}" r="8" fill="#ecf0f1" stroke="{INK}" stroke-width="2"/>')
        else:
            colour = "#27ae60" if gasket_new else "#7f8c8d"
            parts.append(f'<rect x="205" y="140" width="230" height="110" rx="10" fill="none" stroke="{colour}" stroke-width="6"/>')
            if not clean:
                for dx, dy in ((250, 190), (300, 210), (360, 180), (390, 220)):
                    parts.append(f'<circle cx="{dx}" cy="{dy}" r="9" fill="#a04000"/>')
        return "\n".join(parts)

    def s(*args):
        return lambda t, w, h: block(*args)
    bolts, torque = FACT["manifold.bolts"], FACT["manifold.torque"]
    return "Revisar el colector", [
        (4, ["!Corte la alimentación eléctrica.", "!Cierre la llave manual de gas."], s(True, False, False, True, False)),
        (5, ["!El agua puede quemar: deje la bomba", f"!{num(FACT['drain.cooldown'])} minutos en marcha para enfriarla."],
         s(True, False, False, True, False)),
        (4, ["Apague la bomba. Cierre las válvulas", "de entrada y de salida de agua."], s(True, False, False, False, False)),
        (4, [f"Drene el colector. Quite los {bolts}", "pernos y retire la tapa."], s(False, False, False, False, False)),
        (5, ["Saque el sarro y los residuos.", "Enjuague con agua limpia."], s(False, False, True, False, False)),
        (4, ["Coloque un empaque nuevo."], s(False, True, True, False, False)),
        (5, [f"Ponga la tapa y los {bolts} pernos; apriete en", f"secuencia, 3 pasadas, final {num(torque)} lb·pie."],
         s(True, True, True, False, False)),
        (5, ["Ponga el tapón. Abra las válvulas,", "arranque la bomba y busque fugas."], s(True, True, True, True, False)),
        (4, ["Restablezca la alimentación.", "Abra la llave manual de gas."], s(True, True, True, True, True)),
    ]


VIDEOS = {
    "Voltaje.mp4": (voltage_video, W, H),
    "continuidad.mp4": (continuity_video, W, H),
    "resistencia.mp4": (resistance_video, W, H),
    "manometro.mp4": (lambda: pressure_video("entrada"), W, H),
    "manometro2Pvert.mp4": (lambda: pressure_video("salida"), W, H),
    "colector.mp4": (manifold_video, MW, MH),
}


# How many stage units a frame unit is on its video page: the how-to videos
# fill the content area (641.1 wide), the manifold video a band 604.8 wide.
SHOWN = {W: 641.1 / W, MW: 604.8 / MW}


def frame_svg(w, h, body, cap):
    # The portrait scenes are drawn for the picture between the two bands.
    shift = TOP - 46 if h > 500 else 0
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}" '
            f'data-shown="{SHOWN[w]:.4f}">'
            f'<rect width="{w}" height="{h}" fill="#f4f6f7"/><g transform="translate(0,{shift})">{body}</g>{cap}</svg>')


def write_frames(name, title, steps, w, h, outdir):
    """The first and last frame of every step as SVG, for the guide's checks
    of the words in them (size, contrast, facts)."""
    base = os.path.splitext(name)[0]
    for index, (seconds, lines, draw) in enumerate(steps, 1):
        cap = caption(w, h, index, len(steps), lines, title)
        for tag, t in (("first", 0.0), ("last", 1.0)):
            with open(os.path.join(outdir, f"{base}-{index:02d}-{tag}.svg"), "w", encoding="utf-8") as fh:
                fh.write(frame_svg(w, h, draw(t, w, h), cap))


def render(name, title, steps, w, h, outdir, work, seconds_cap=None, size=None):
    ow, oh = size or (w, h)
    frames = os.path.join(work, name + ".frames")
    os.makedirs(frames, exist_ok=True)
    n = 0
    for index, (seconds, lines, draw) in enumerate(steps, 1):
        if seconds_cap:
            seconds = min(seconds, seconds_cap)
        count = max(1, int(seconds * FPS))
        cap = caption(w, h, index, len(steps), lines, title)
        last = None
        for f in range(count):
            t = f / max(1, count - 1)
            svg = frame_svg(w, h, draw(t, w, h), cap)
            png = os.path.join(frames, f"{n:05d}.png")
            if svg == last:
                shutil.copyfile(os.path.join(frames, f"{n - 1:05d}.png"), png)
            else:
                src = os.path.join(frames, "frame.svg")
                with open(src, "w", encoding="utf-8") as fh:
                    fh.write(svg)
                subprocess.run(["rsvg-convert", "-w", str(ow), "-h", str(oh), "-o", png, src], check=True)
                last = svg
            n += 1
    out = os.path.join(outdir, name)
    # VP9: the player decodes it with the media framework's own VP9 decoder
    # (gstreamer1.0-plugins-good), so the guide needs no general-purpose codec
    # library, whose dozens of libraries and decoder threads took more memory
    # than the rest of the guide. One encoder thread, no tiles and no stamps of
    # time or version: the same drawings give the same bytes, on any machine
    # with the same encoder.
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-fflags", "+bitexact", "-framerate", str(FPS), "-i",
                    os.path.join(frames, "%05d.png"), "-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p",
                    "-b:v", "0", "-crf", "36", "-deadline", "good", "-cpu-used", "1",
                    "-threads", "1", "-row-mt", "0", "-tile-columns", "0", "-frame-parallel", "0",
                    "-flags:v", "+bitexact", "-map_metadata", "-1", "-metadata", "encoder=",
                    "-movflags", "+faststart", "-an", out], check=True)
    return out


def lessons():
    """The how-to index from the lessons catalogue: control, file, title, what it teaches.
    A lesson's title is its usage section's (assets/catalogues/sections.json)."""
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "catalogues", "lessons.json"), encoding="utf-8") as fh:
        listed = json.load(fh)["lessons"]
    with open(os.path.join(here, "..", "catalogues", "sections.json"), encoding="utf-8") as fh:
        titles = {s["key"]: s["title"] for s in json.load(fh)["sections"]}
    return [(l["opener"]["button"], os.path.basename(l["file"]), titles[l["section"]], l["teaches"])
            for l in listed]


LESSONS = lessons()


def duration(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path],
                         check=True, capture_output=True, text=True).stdout
    secs = round(float(out))
    return f"{secs // 60}:{secs % 60:02d}"


def index_svg(videodir):
    """The how-to index, with each lesson's length read from its file."""
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="640" height="941" viewBox="0 0 640 941">',
             '<rect id="_bg" x="0" y="0" width="640" height="941" fill="#eef3f7"/>',
             f'<text id="_title" x="320" y="62" font-family="{FONT}" font-size="34" font-weight="bold" '
             f'text-anchor="middle" fill="{INK}">Videos: cómo medir</text>',
             f'<text id="_hint" x="320" y="100" font-family="{FONT}" font-size="24" text-anchor="middle" '
             f'fill="#333333">Toque una lección para verla.</text>']
    for n, (name, file, title, teaches) in enumerate(LESSONS):
        y = 128 + n * 160
        parts += [f'<g id="{name}" class="control">',
                  f'<rect x="24" y="{y}" width="592" height="144" rx="18" fill="#ffffff" stroke="#1b3a5c" stroke-width="4"/>',
                  f'<circle cx="96" cy="{y + 72}" r="44" fill="#1b3a5c"/>',
                  f'<path d="M82,{y + 48} L122,{y + 72} L82,{y + 96} Z" fill="#ffffff"/>',
                  text(164, y + 58, title, 32, "bold", "start", "#1b3a5c"),
                  text(164, y + 98, teaches if len(teaches) < 34 else teaches[:teaches.rfind(" ", 0, 34)], 22,
                       "normal", "start", "#333333"),
                  text(164, y + 126, "" if len(teaches) < 34 else teaches[teaches.rfind(" ", 0, 34) + 1:], 22,
                       "normal", "start", "#333333"),
                  f'<rect x="500" y="{y + 24}" width="96" height="40" rx="20" fill="#eef3f7" stroke="#1b3a5c" stroke-width="2"/>',
                  text(548, y + 52, duration(os.path.join(videodir, file)), 24, "bold", "middle", "#1b3a5c"),
                  '</g>']
    parts.append('</svg>')
    return "\n".join(parts) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("outdir", nargs="?", default=here)
    ap.add_argument("--only", help="one video file name")
    ap.add_argument("--index", help="write the how-to index art to this file")
    ap.add_argument("--test-clip", help="write a one-second clip for the tests to this file")
    ap.add_argument("--frames", help="write each step's first and last frame as SVG to this folder, and no video")
    args = ap.parse_args()
    if args.frames:
        os.makedirs(args.frames, exist_ok=True)
        for name, (make, w, h) in VIDEOS.items():
            if not args.only or name == args.only:
                title, steps = make()
                write_frames(name, title, steps, w, h, args.frames)
        return
    for tool in ("rsvg-convert", "ffmpeg"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing: apt-get install librsvg2-bin ffmpeg")
    with tempfile.TemporaryDirectory() as work:
        if args.test_clip:
            title, steps = voltage_video()
            clip = render("clip.mp4", title, steps[:1], W, H, work, work, seconds_cap=1, size=(W // 3, H // 3 + 2))
            shutil.copyfile(clip, args.test_clip)
            print(args.test_clip)
            return
        for name, (make, w, h) in VIDEOS.items():
            if args.only and name != args.only:
                continue
            title, steps = make()
            print(render(name, title, steps, w, h, args.outdir, work))
        art = args.index
        if not art and not args.only:
            same = os.path.samefile(args.outdir, here)
            art = os.path.join(here, "..", "art") if same else args.outdir
            art = os.path.join(art, "How2indextxt.svg")
        if art:
            # The lengths are read from the videos in OUTDIR.
            with open(art, "w", encoding="utf-8") as fh:
                fh.write(index_svg(args.outdir))
            print(os.path.normpath(art))


if __name__ == "__main__":
    main()
