#!/usr/bin/env python3
"""Draws the reference tables from the fact base (../facts/heaters.json).

Every number of a table is the fact base's, and each cell says which fact it
states (data-fact="ID"), so that the guide's validation can read it back.
The sheets keep the viewer's frame: a container with the 640 x 1096 metric,
the sheet's paper standing 6 units out above and below, and its close
control. Run it after a change to the fact base and commit the drawings:

    assets/art/make_sheets.py            # all six tables, here
    assets/art/make_sheets.py --only Heatertable
"""
import argparse
import json
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
FACTS = os.path.join(HERE, "..", "facts", "heaters.json")
FONT = "Liberation Sans"
INK = "#1a1a1a"
HEAD = "#14283c"
ZEBRA = "#eef2f5"
RULE = "#9aa5b1"
SUB = "#4a5560"
BLUE = "#24405e"
MINUS = "\u2212"


def esc(s):
    return str(s).replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def num(v, decimals=None):
    """As the pages write a number: a point decimal, a minus sign, thousands spaced."""
    if decimals is not None:
        s = f"{v:.{decimals}f}"
    elif float(v).is_integer():
        s = str(int(v))
    else:
        s = repr(float(v))
    neg = s.startswith("-")
    s = s.lstrip("-")
    whole, _, frac = s.partition(".")
    if len(whole) > 4:
        groups = []
        while whole:
            groups.insert(0, whole[-3:])
            whole = whole[:-3]
        whole = " ".join(groups)
    out = whole + ("." + frac if frac else "")
    return (MINUS if neg else "") + out


def rng(pair, decimals=None):
    a, b = pair
    return f"{num(a, decimals)} a {num(b, decimals)}"


def text(x, y, s, size=20, weight="normal", anchor="start", fill=INK, fact=None, extra=""):
    attrs = f'x="{x:g}" y="{y:g}" font-family="{FONT}" font-size="{size}"'
    if weight != "normal":
        attrs += f' font-weight="{weight}"'
    if anchor != "start":
        attrs += f' text-anchor="{anchor}"'
    attrs += f' fill="{fill}"'
    if fact:
        attrs += f' data-fact="{esc(fact)}"'
    return f"<text {attrs}{extra}>{esc(s)}</text>"


def rect(x, y, w, h, fill, extra=""):
    return f'<rect x="{x:g}" y="{y:g}" width="{w:g}" height="{h:g}" fill="{fill}"{extra}/>'


def line(x1, y1, x2, y2, colour=RULE, width=1.5):
    return f'<line x1="{x1:g}" y1="{y1:g}" x2="{x2:g}" y2="{y2:g}" stroke="{colour}" stroke-width="{width}"/>'


def title_band(width, title, subtitle):
    return [rect(0, 0, width, 96, ZEBRA), line(0, 96, width, 96, HEAD, 4),
            text(22, 40, title, 34, "bold", fill=HEAD), text(22, 72, subtitle, 21, fill=SUB)]


def table(x, y, widths, header, rows, size=20, header_size=19, row_height=36, first_bold=True):
    """header: a list of cells, each a list of lines; rows: lists of (text, fact) cells."""
    out = []
    lines = max(len(h) for h in header)
    hh = 14 + lines * (header_size + 4)
    total = sum(widths)
    out.append(rect(x, y, total, hh, HEAD))
    cx = x
    for w, cell in zip(widths, header):
        top = y + (hh - len(cell) * (header_size + 4)) / 2 + header_size
        for i, part in enumerate(cell):
            out.append(text(cx + w / 2, top + i * (header_size + 4), part, header_size, "bold", "middle", "#ffffff"))
        cx += w
    ry = y + hh
    for r, row in enumerate(rows):
        if r % 2:
            out.append(rect(x, ry, total, row_height, ZEBRA))
        cx = x
        for c, (w, cell) in enumerate(zip(widths, row)):
            value, fact = cell if isinstance(cell, tuple) else (cell, None)
            bold = first_bold and c == 0
            if c == 0 and first_bold:
                out.append(text(cx + 12, ry + row_height / 2 + size * 0.36, value, size, "bold", fact=fact))
            else:
                out.append(text(cx + w / 2, ry + row_height / 2 + size * 0.36, value, size,
                                "bold" if bold else "normal", "middle", fact=fact))
            cx += w
        ry += row_height
    out.append(f'<rect x="{x:g}" y="{y:g}" width="{total:g}" height="{ry - y:g}" fill="none" stroke="{INK}" stroke-width="2"/>')
    cx = x
    for w in widths[:-1]:
        cx += w
        out.append(line(cx, y, cx, ry))
    return out, ry


XOUT_UP = ('<g id="xout" class="control"><rect x="544" y="4" width="88" height="88" fill="#ffffff" fill-opacity="0"/>'
           '<rect x="548" y="8" width="80" height="80" rx="16" fill="#14283c" stroke="#f2b233" stroke-width="3"/>'
           '<path d="M572 32 L604 64 M604 32 L572 64" fill="none" stroke="#ffffff" stroke-width="8" '
           'stroke-linejoin="round" stroke-linecap="round"/></g>\n'
           '<g id="xout__down" class="control"><rect x="544" y="6" width="88" height="88" fill="#ffffff" fill-opacity="0"/>'
           '<rect x="548" y="10" width="80" height="80" rx="16" fill="#0c1a28" stroke="#f2b233" stroke-width="3"/>'
           '<path d="M572 34 L604 66 M604 34 L572 66" fill="none" stroke="#f2b233" stroke-width="8" '
           'stroke-linejoin="round" stroke-linecap="round"/></g>')

# Read with the phone turned: the close control turns too, at a little over half its size.
XOUT_TURNED = ('<g id="xout" class="control"><g transform="translate(640,-6) rotate(90)"><rect x="1012" y="6" width="88" '
               'height="88" fill="#ffffff" fill-opacity="0"/><rect x="1032.36" y="26.3636" width="47.2727" '
               'height="47.2727" rx="9.45455" fill="#14283c" stroke="#f2b233" stroke-width="1.77273"/><path '
               'd="M1046.55 40.5455 L1065.45 59.4545 M1065.45 40.5455 L1046.55 59.4545" fill="none" stroke="#ffffff" '
               'stroke-width="4.72727" stroke-linejoin="round" stroke-linecap="round"/></g></g>\n'
               '<g id="xout__down" class="control"><g transform="translate(640,-6) rotate(90)"><rect x="1012" '
               'y="7.18182" width="88" height="88" fill="#ffffff" fill-opacity="0"/><rect x="1032.36" y="27.5455" '
               'width="47.2727" height="47.2727" rx="9.45455" fill="#0c1a28" stroke="#f2b233" stroke-width="1.77273"/>'
               '<path d="M1046.55 41.7273 L1065.45 60.6364 M1065.45 41.7273 L1046.55 60.6364" fill="none" '
               'stroke="#f2b233" stroke-width="4.72727" stroke-linejoin="round" stroke-linecap="round"/></g></g>')


def sheet(chart, body, turned=False):
    """The viewer's frame around a sheet 640 x 1108 (1108 x 640 when turned)."""
    inner = "\n".join(body)
    if turned:
        inner = f'<g transform="translate(640,-6) rotate(90)">\n{inner}\n</g>'
    else:
        inner = f'<g transform="translate(0,-6)">\n{inner}\n</g>'
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="640" height="1006" viewBox="0 0 640 1006">\n'
            '<!-- Drawn by make_sheets.py from the fact base; edit the base and run it again. -->\n'
            '<g id="container" transform="translate(0,-90)">\n'
            '<rect id="metric" x="0" y="0" width="640" height="1096" fill="none"/>\n'
            f'<g id="{chart}">\n'
            '<rect x="0" y="-6" width="640" height="1108" fill="#ffffff"/>\n'
            f'{inner}\n{XOUT_TURNED if turned else XOUT_UP}\n</g>\n</g>\n</svg>\n')


class Facts:
    def __init__(self, path=FACTS):
        with open(path, encoding="utf-8") as fh:
            self.doc = json.load(fh)
        self.models = self.doc["models"]
        self.facts = {f["id"]: f for f in self.doc["facts"]}

    def order(self, line=None):
        out = []
        for key, l in self.doc["lines"].items():
            if line is None or key == line:
                out += l["models"]
        return out

    def line_name(self, line):
        return self.doc["lines"][line]["name"]

    def value(self, fid):
        return self.facts[fid]["value"]


def heatertable(f):
    models = f.order()
    widths = [300] + [98] * len(models)
    header = [["Modelo"]] + [[m] for m in models]
    m = f.models

    def row(label, field, fmt):
        return [label] + [(fmt(m[k][field]), f"{k}.{field}") for k in models]
    rows = [
        row("Entrada (BTU/h)", "input", num),
        row("Salida (BTU/h)", "output", num),
        row("Conexión de gas (NPT)", "gasConnection", lambda v: v + '"'),
        row("Ventilación (diámetro)", "vent", lambda v: v + '"'),
        row("Flujo de agua (gpm)", "flow", rng),
        row("Corriente a 120 V (A)", "current120", lambda v: num(v, 1)),
        row("Corriente a 240 V (A)", "current240", lambda v: num(v, 1)),
        row("Peso de envío (lb)", "weight", num),
    ]
    body = title_band(1108, "Especificaciones del calentador", "Líneas Solvanta (SV) y Corbelle (CB) · gire el teléfono para leer")
    parts, bottom = table(14, 110, widths, header, rows, size=20, header_size=20, row_height=34)
    body += parts
    nat, prop, out = f.value("gas.natural.inlet"), f.value("gas.propane.inlet"), f.value("gas.outlet")
    notes = [
        (f"Eficiencia térmica: {round(f.doc['efficiency'] * 100)} % en todos los modelos.", None),
        (f"Alimentación: 120 V o 240 V CA, según el enchufe de selección de voltaje.", None),
        (f"Gas de entrada: natural {rng(nat)} pulg. c.a. · propano {rng(prop)} pulg. c.a.", None),
        (f"Presión de salida de la válvula: {rng(sorted(out, reverse=True))} pulg. c.a.", None),
        (f"Control de {num(f.value('transformer.output'))} V CA · encendedor de {num(f.value('igniter.supply'))} V CA · "
         f"agua: {f.value('water.pipes')}\" PVC.", None),
    ]
    y = bottom + 34
    for s, fact in notes:
        body.append(text(24, y, s, 21, fact=fact))
        y += 30
    return sheet("heatChart", body, turned=True)


def gasorificetable(f):
    models = f.order()
    drills = f.doc["drills"]
    widths = [110, 140, 110, 120, 170, 110, 120, 170]
    header = [["Modelo"], ["Entrada", "BTU/h"], ["Natural", "broca"], ["Natural", "orificios"], ["Kit natural"],
              ["Propano", "broca"], ["Propano", "orificios"], ["Kit propano"]]
    rows = []
    for k in models:
        m = f.models[k]
        n, p = m["orificeNatural"], m["orificePropane"]
        rows.append([k, (num(m["input"]), f"{k}.input"),
                     (f"n.º {n['drill']}", f"{k}.orificeNatural.drill"), (num(n["count"]), f"{k}.orificeNatural.count"),
                     (n["kit"], f"{k}.orificeNatural.kit"),
                     (f"n.º {p['drill']}", f"{k}.orificePropane.drill"), (num(p["count"]), f"{k}.orificePropane.count"),
                     (p["kit"], f"{k}.orificePropane.kit")])
    body = title_band(1108, "Orificios de gas por modelo", "Juegos taladrados, hasta 2000 pies de altitud · gire el teléfono para leer")
    parts, bottom = table(14, 108, widths, header, rows, size=20, header_size=19, row_height=30)
    body += parts
    # The drills: what one orifice is and carries.
    dw = [110, 130, 120, 210]
    dh = [["Broca"], ["Diámetro"], ["Gas"], ["Un orificio", "lleva BTU/h"]]
    drows = []
    for d in sorted(drills, key=lambda s: int(s) if s.isdigit() else 0):
        if not d.isdigit():
            continue
        o = drills[d]
        gas = "natural" if "natural" in o else "propane"
        drows.append([f"n.º {d}", (f'{o["inches"]:.4f}"'.replace("0.", "0.", 1), f"drill.{d}.inches"),
                      "Natural" if gas == "natural" else "Propano", (num(o[gas]), f"drill.{d}.{gas}")])
    parts, bottom2 = table(14, bottom + 18, dw, dh, drows, size=20, header_size=19, row_height=28)
    body += parts
    out = f.value("gas.outlet")
    notes = ["Orificios × lo que lleva uno = entrada (±3 %).",
             "Sobre 2000 pies de altitud: llame al soporte técnico.",
             "Cambie orificios con la alimentación eléctrica cortada y la llave manual de gas cerrada.",
             "Después: agua jabonosa en las uniones.",
             f"Presión de salida: {rng(sorted(out, reverse=True))} pulg. c.a."]
    x0 = 14 + sum(dw) + 20
    y = bottom + 18 + 19
    for s in notes:
        # Beside the drill table: two lines a note.
        words, first = s.split(" "), ""
        lines = []
        for w in words:
            if len(first + " " + w) > 50 and first:
                lines.append(first)
                first = w
            else:
                first = (first + " " + w).strip()
        lines.append(first)
        for l in lines:
            body.append(text(x0, y, l, 19))
            y += 24
        y += 4
    return sheet("gasChart", body, turned=True)


def waterflowtable(f):
    models = f.order()
    body = title_band(640, "Flujo de agua", f"Salida = {round(f.doc['efficiency'] * 100)} % de la entrada · gpm por modelo")
    widths = [140, 190, 150, 140]
    header = [["Modelo"], ["Salida", "BTU/h"], ["Flujo mínimo", "gpm"], ["Flujo máximo", "gpm"]]
    rows = []
    for k in models:
        m = f.models[k]
        rows.append([k, (num(m["output"]), f"{k}.output"), (num(m["flow"][0]), f"{k}.flowAt20"),
                     (num(m["flow"][1]), f"{k}.flow.high")])
    parts, bottom = table(10, 108, widths, header, rows, size=20, header_size=19, row_height=34)
    body += parts
    y = bottom + 40
    body.append(text(22, y, "Flujo según la subida de temperatura (gpm)", 23, "bold", fill=BLUE))
    body.append(text(22, y + 28, "Subida = salida − entrada de agua, con termómetro.", 19, fill=SUB))
    rises = [5, 8, 10, 12, 15, 18, 20, 25, 30]
    low, high = f.value("water.rise")
    widths = [84] + [66] * len(models)
    header = [["Subida", "°F"]] + [[k[:2], k[2:]] for k in models]
    rows = []
    for r in rises:
        cells = [f"{r}" + ("" if low <= r <= high else " !")]
        for k in models:
            gpm = math.floor(f.models[k]["output"] / (500 * r) + 0.5)
            cells.append((num(gpm) + ("" if low <= r <= high and gpm <= f.doc["maxFlow"] else " !"), f"{k}.flowAt{r}"))
        rows.append(cells)
    parts, bottom = table(10, y + 44, widths, header, rows, size=19, header_size=19, row_height=31)
    body += parts
    y = bottom + 30
    for s in [f"! Fuera de rango. Normal: subida de {rng([low, high])} °F, hasta {f.doc['maxFlow']} gpm.",
              f"El flujo mínimo da la subida de {num(high)} °F; el máximo, la de {num(low)} °F.",
              "Poca agua: bomba, filtro, válvulas. Mucha: derivación (bypass).",
              "gpm = salida BTU/h ÷ (500 × subida °F)",
              f"Conexiones de agua: {f.value('water.pipes')}\" PVC, entrada y salida."]:
        body.append(text(22, y, s, 19))
        y += 26
    return sheet("waterChart", body)


def heatexchangertable(f):
    body = title_band(640, "Intercambiador de calor", "Tubos, agua y presión del AFS por modelo")
    widths = [104, 74, 84, 118, 130, 114]
    header = [["Modelo"], ["Tubos"], ["Agua", "gal"], ["Cierre AFS", "pulg. c.a."], ["Ventilador", "limpio"], ["Parte", "del AFS"]]
    y = 108
    for line in ("SV", "CB"):
        models = f.order(line)
        material = f.models[models[0]]["material"]
        body.append(text(22, y + 26, f"Línea {f.line_name(line)} · tubos de {material}", 22, "bold", fill=BLUE,
                         fact=f"{models[0]}.material"))
        rows = []
        for k in models:
            m = f.models[k]
            rows.append([k, (num(m["tubes"]), f"{k}.tubes"), (num(m["waterVolume"], 1), f"{k}.waterVolume"),
                         (num(m["afsClosing"], 2), f"{k}.afsClosing"), (rng(m["afsClean"], 1), f"{k}.afsClean"),
                         (m["afs"], f"{k}.afs")])
        parts, y = table(10, y + 40, widths, header, rows, size=20, header_size=19, row_height=36)
        body += parts
        y += 8
    y += 28
    body.append(text(22, y, "Cómo leer la presión", 23, "bold", fill=BLUE))
    notes = ["Manómetro entre las dos mangueras del AFS, con dos conectores",
             "en T, ventilador en marcha (el signo − es vacío).",
             "Dentro de «Ventilador limpio»: el aire pasa bien.",
             "Entre «Cierre AFS» y «limpio»: hollín leve; limpie el",
             "intercambiador en el próximo servicio.",
             "Más débil que «Cierre AFS» (más cerca de 0): el AFS no cierra;",
             "revise mangueras, salida de gases, hollín y ventilador, en ese",
             "orden (procedimiento AFS1, paso 5).",
             "Empaque del colector: uno nuevo cada vez que lo abra."]
    y += 30
    for s in notes:
        body.append(text(22, y, s, 19))
        y += 26
    return sheet("heatexchangerChart", body)


def airtable(f):
    models = f.order()
    body = title_band(640, "Aire de combustión", "Aberturas para instalación en interior, en pulg²")
    widths = [96, 114, 100, 110, 112, 92]
    header = [["Modelo"], ["Entrada", "BTU/h"], ["Interior", "dos"], ["Exterior", "o vertical"],
              ["Ducto", "horizontal"], ["Una", "sola"]]
    rows = []
    for k in models:
        m = f.models[k]
        rows.append([k, (num(m["input"]), f"{k}.input"), (num(m["airIndoor"]), f"{k}.airIndoor"),
                     (num(m["airOutdoor"]), f"{k}.airOutdoor"), (num(m["airHorizontal"]), f"{k}.airHorizontal"),
                     (num(m["airSingle"]), f"{k}.airSingle")])
    rows.append(["Regla", "", "1 / 1000", "1 / 4000", "1 / 2000", "1 / 3000"])
    parts, bottom = table(10, 108, widths, header, rows, size=19, header_size=19, row_height=34)
    body += parts
    y = bottom + 30
    for s in ["Interior dos: aire del interior, dos aberturas (1 y 2).",
              "Exterior o vertical: aire de afuera, directo o por ducto vertical.",
              "Regla: 1 pulg² de área libre por cada 1000 (4000, 2000,",
              "3000) BTU/h de entrada, en cada abertura (× 6.45 = cm²).",
              "Mínimo 100 pulg² por abertura con aire interior."]:
        body.append(text(22, y, s, 19))
        y += 26
    # The room, its two openings and the heater.
    top = y + 20
    body += [f'<rect x="60" y="{top}" width="360" height="280" fill="none" stroke="{INK}" stroke-width="4"/>',
             f'<rect x="180" y="{top + 120}" width="130" height="150" rx="8" fill="{ZEBRA}" stroke="{INK}" stroke-width="3"/>',
             text(245, top + 202, "Calentador", 20, "bold", "middle"),
             f'<line x1="245" y1="{top - 24}" x2="245" y2="{top + 120}" stroke="{INK}" stroke-width="8"/>',
             f'<rect x="412" y="{top + 16}" width="14" height="64" fill="#ffffff" stroke="{INK}" stroke-width="3"/>',
             f'<rect x="412" y="{top + 200}" width="14" height="64" fill="#ffffff" stroke="{INK}" stroke-width="3"/>',
             f'<path d="M500 {top + 48} L436 {top + 48} M452 {top + 36} L436 {top + 48} L452 {top + 60}" fill="none" stroke="{BLUE}" stroke-width="3"/>',
             f'<path d="M500 {top + 232} L436 {top + 232} M452 {top + 220} L436 {top + 232} L452 {top + 244}" fill="none" stroke="{BLUE}" stroke-width="3"/>',
             f'<circle cx="518" cy="{top + 48}" r="16" fill="{HEAD}"/>', text(518, top + 55, "1", 19, "bold", "middle", "#ffffff"),
             f'<circle cx="518" cy="{top + 232}" r="16" fill="{HEAD}"/>', text(518, top + 239, "2", 19, "bold", "middle", "#ffffff"),
             text(362, top + 40, "≤ 12 pulg.", 19, "bold", "middle", "#8a1c1c"),
             text(362, top + 262, "≤ 12 pulg.", 19, "bold", "middle", "#8a1c1c")]
    y = top + 316
    for s in ["1 Abertura alta: a menos de 12 pulg. (30 cm) del techo.",
              "2 Abertura baja: a menos de 12 pulg. (30 cm) del piso.",
              "Rejillas de metal: cuente 75 % de área libre; de madera: 25 %.",
              "Instalación exterior: no aplica."]:
        body.append(text(22, y, s, 19))
        y += 26
    return sheet("atChart", body)


def gastable(f):
    g = f.doc["gasline"]
    body = title_band(640, "Tubería de gas", "Miles de BTU/h · tubo de acero cédula 40")
    y = 130
    drop = num(f.value("gasline.drop"))
    blocks = [("natural", f"Gas natural · caída de presión {drop} pulg. c.a."),
              ("propane", f"Propano (GLP) · {num(f.value('gasline.propane'))} pulg. c.a., caída {drop} pulg. c.a.")]
    for gas, heading in blocks:
        sizes = g[gas]["sizes"]
        body.append(text(22, y + 6, heading, 22, "bold", fill=BLUE))
        widths = [100] + [(612 - 100) / len(sizes)] * len(sizes)
        header = [["Largo", "(pies)"]] + [[s + '"'] for s in sizes]
        rows = []
        for feet in sorted(g[gas]["rows"], key=int):
            rows.append([feet] + [(num(v), f"gasline.{gas}.{feet}.{s}") for s, v in zip(sizes, g[gas]["rows"][feet])])
        top = y + 18
        parts, y = table(14, top, widths, header, rows, size=20, header_size=19, row_height=26)
        body += parts
        # The example's cell, framed, so that the reader sees where it comes from.
        ex = g["example"]
        load = f.models[ex["model"]]["input"] / 1000
        feet = sorted(g[gas]["rows"], key=int)
        r = feet.index(ex["feet"])
        c = next(i for i, v in enumerate(g[gas]["rows"][ex["feet"]]) if v >= load)
        cx = 14 + sum(widths[:c + 1])
        cy = top + 14 + 2 * 23 + r * 26
        body.append(f'<rect x="{cx + 2:g}" y="{cy + 1:g}" width="{widths[c + 1] - 4:g}" height="24" fill="none" '
                    f'stroke="#c0392b" stroke-width="3"/>')
        y += 36
    ex = g["example"]
    model = f.models[ex["model"]]
    load = model["input"] / 1000
    picks = []
    for gas in ("natural", "propane"):
        sizes, row = g[gas]["sizes"], g[gas]["rows"][ex["feet"]]
        i = next(i for i, v in enumerate(row) if v >= load)
        picks.append((gas, sizes[i], row[i]))
    body.append(text(22, y, "Largo total desde el medidor. Elija el diámetro cuya", 20))
    body.append(text(22, y + 26, f"capacidad iguala o supera la entrada. Ejemplo: modelo", 20))
    body.append(text(22, y + 52, f"{ex['model']}, {num(model['input'])} BTU/h, a {ex['feet']} pies:", 20, "bold",
                     fact=f"{ex['model']}.input"))
    (g1, s1, v1), (g2, s2, v2) = picks
    body.append(text(22, y + 78, f"gas natural {s1}\" ({num(v1)})", 20, "bold", fact=f"gasline.{g1}.{ex['feet']}.{s1}",
                     extra=' data-example="natural"'))
    body.append(text(330, y + 78, f"propano {s2}\" ({num(v2)})", 20, "bold", fact=f"gasline.{g2}.{ex['feet']}.{s2}",
                     extra=' data-example="propane"'))
    return sheet("gasChart", body)


def dot(cx, cy, n):
    return [f'<circle cx="{cx:g}" cy="{cy:g}" r="15" fill="{HEAD}"/>', text(cx, cy + 7.5, str(n), 21, "bold", "middle", "#ffffff")]


def wire(*points, width=3):
    d = " ".join(("M" if i == 0 else "L") + f"{x:g} {y:g}" for i, (x, y) in enumerate(points))
    return f'<path d="{d}" fill="none" stroke="{INK}" stroke-width="{width}" stroke-linejoin="round"/>'


def terminal(x, y, label, side):
    anchor = "end" if side == "left" else "start"
    tx = x - 12 if side == "left" else x + 12
    return [f'<circle cx="{x:g}" cy="{y:g}" r="6" fill="#ffffff" stroke="{INK}" stroke-width="3"/>',
            text(tx, y + 7, label, 19, "bold", anchor)]


def fuse(x, y, label):
    return [f'<rect x="{x:g}" y="{y - 10:g}" width="48" height="20" rx="4" fill="#ffffff" stroke="{INK}" stroke-width="3"/>',
            line(x, y, x + 48, y, INK, 2), text(x + 24, y + 34, label, 19, "bold", "middle")]


def psscheme(f):
    """The supply, the transformer, the board's two fuses and its line outputs."""
    v120, v240 = f.value("blower.120"), f.value("blower.240")
    s120, s240 = f.value("supply.120.range"), f.value("supply.240.range")
    body = title_band(640, "Alimentación eléctrica", "120 o 240 V CA, 24 V CA, fusibles y salidas del tablero")
    body += [rect(20, 130, 110, 190, ZEBRA, f' rx="8" stroke="{INK}" stroke-width="3"'),
             text(75, 344, "Bornera", 19, "bold", "middle")]
    body += terminal(112, 160, "L1", "left") + terminal(112, 220, "N/L2", "left") + terminal(112, 290, "Tierra", "left")
    # Line and neutral (L2 on a 240 V model) to the board.
    body += [wire((118, 160), (430, 160)), wire((118, 220), (290, 220)),
             '<path d="M290 220 a 10 10 0 0 1 20 0" fill="none" stroke="#1a1a1a" stroke-width="3"/>', wire((310, 220), (430, 220)),
             wire((118, 290), (200, 290), (200, 318)),
             '<path d="M185 318 L215 318 M190 326 L210 326 M196 334 L204 334" fill="none" stroke="#1a1a1a" stroke-width="3"/>',
             text(200, 362, "Chasis", 19, fill=SUB, anchor="middle")]
    # The transformer, its primary on the line through the voltage plug.
    body += [f'<circle cx="300" cy="160" r="4" fill="{INK}"/>', wire((300, 160), (300, 210)), wire((300, 230), (300, 262)),
             '<path d="M300 262 a 7.5 7.5 0 0 1 0 15 a 7.5 7.5 0 0 1 0 15 a 7.5 7.5 0 0 1 0 15 a 7.5 7.5 0 0 1 0 15" fill="none" stroke="#1a1a1a" stroke-width="3"/>',
             line(321, 256, 321, 328, INK, 2), line(327, 256, 327, 328, INK, 2),
             '<path d="M348 262 a 7.5 7.5 0 0 0 0 15 a 7.5 7.5 0 0 0 0 15 a 7.5 7.5 0 0 0 0 15 a 7.5 7.5 0 0 0 0 15" fill="none" stroke="#1a1a1a" stroke-width="3"/>',
             wire((300, 322), (300, 392), (150, 392)), f'<circle cx="150" cy="392" r="4" fill="{INK}"/>',
             wire((348, 262), (430, 262)), wire((348, 322), (430, 322)),
             text(288, 300, "120/240 V", 19, anchor="end"), text(364, 350, "24 V", 19),
             text(324, 420, "Transformador", 19, "bold", "middle")]
    # The board and its two fuses.
    body += [rect(430, 130, 190, 480, "#f7f9fb", f' rx="10" stroke="{INK}" stroke-width="4"'),
             text(525, 596, "Tablero de control", 20, "bold", "middle", BLUE)]
    body += terminal(430, 160, "L1", "right") + terminal(430, 220, "N/L2", "right") + terminal(430, 262, "24V", "right")
    body += terminal(430, 322, "COM", "right") + terminal(430, 440, "BLW", "right") + terminal(430, 510, "IGN", "right")
    body += fuse(500, 196, f"F1 · {num(f.value('fuse.F1'))} A") + fuse(500, 298, f"F2 · {num(f.value('fuse.F2'))} A")
    body += [wire((476, 160), (490, 160), (490, 196), (500, 196)), wire((548, 196), (600, 196), (600, 530)),
             wire((476, 262), (490, 262), (490, 298), (500, 298)), wire((548, 298), (590, 298))]
    # The blower and the igniter, back to N (L2).
    body += [wire((430, 440), (300, 440), (300, 468)), '<circle cx="300" cy="498" r="30" fill="#ffffff" stroke="#1a1a1a" stroke-width="3"/>',
             text(300, 508, "M", 28, "bold", "middle"), text(256, 505, "Ventilador", 19, "bold", anchor="end"),
             wire((300, 528), (300, 640)), wire((430, 510), (400, 510), (400, 530)),
             '<path d="M400 530 L412 535 L388 545 L412 555 L388 565 L412 575 L388 585 L400 590" fill="none" stroke="#1a1a1a" stroke-width="3"/>',
             wire((400, 590), (400, 640)), text(400, 664, "Encendedor", 19, "bold", "middle"),
             wire((150, 640), (400, 640)), wire((150, 640), (150, 220)), f'<circle cx="150" cy="220" r="4" fill="{INK}"/>']
    body += dot(150, 190, 1) + dot(230, 262, 6) + dot(560, 250, 2) + dot(392, 292, 3) + dot(262, 456, 4) + dot(358, 562, 5)
    body += [rect(20, 680, 600, 58, "#fbefd0", ' rx="8" stroke="#c98d12" stroke-width="2"'),
             text(34, 703, "Modelos de 240 V: L1 y L2, sin neutro; el ventilador va a", 19),
             text(34, 727, "240 V y el tablero da 120 V al encendedor (IGN1 e IGN2).", 19)]
    widths = [50, 126, 250, 196]
    header = [[""], ["Mida"], ["Dónde"], ["Esperado"]]
    rows = [
        ("V CA", ["Bornera: 120 V L1 a N,", "240 V L1 a L2"], [(f"120 V: {rng(s120)} V CA", "supply.120.range"), (f"240 V: {rng(s240)} V CA", "supply.240.range")]),
        ("Ω, sin corriente", ["F1 y F2, fuera del", "portafusible"], [("Casi 0 Ω", None), ("OL = abierto", None)]),
        ("V CA", ["24V a COM en el", "tablero"], [(f"{rng(f.value('transformer.range'))} V CA", "transformer.range")]),
        ("V CA", ["Conector del ventilador,", "con demanda de calor"], [(f"120 V: {rng(v120)} V CA", "blower.120"), (f"240 V: {rng(v240)} V CA", "blower.240")]),
        ("V CA", ["IGN a N (IGN1 a IGN2)", "mientras calienta"], [(f"{rng(f.value('igniter.voltage'))} V CA", "igniter.voltage")]),
        ("Ω, sin corriente", ["Tierra de la bornera", "a chasis"], [("Casi 0 Ω", None)]),
    ]
    y = 752
    body.append(rect(4, y, 632, 36, HEAD))
    cx = 4
    for w, h in zip(widths, header):
        body.append(text(cx + 10, y + 25, h[0], 19, "bold", fill="#ffffff"))
        cx += w
    y += 36
    for i, (meter, where, expected) in enumerate(rows, 1):
        hgt = 52
        if i % 2 == 0:
            body.append(rect(4, y, 632, hgt, ZEBRA))
        body += [f'<circle cx="29" cy="{y + hgt / 2:g}" r="14" fill="{HEAD}"/>',
                 text(29, y + hgt / 2 + 7.5, str(i), 21, "bold", "middle", "#ffffff")]
        meters = meter.split(", ") if "," in meter else [meter]
        for j, m in enumerate(meters):
            body.append(text(58, y + hgt / 2 + 7 + (j - (len(meters) - 1) / 2) * 22, m, 19))
        for j, w in enumerate(where):
            body.append(text(184, y + hgt / 2 + 7 + (j - (len(where) - 1) / 2) * 22, w, 19))
        for j, (e, fact) in enumerate(expected):
            body.append(text(432, y + hgt / 2 + 7 + (j - (len(expected) - 1) / 2) * 22, e, 19, "bold", fact=fact))
        y += hgt
    body.append(f'<rect x="4" y="752" width="632" height="{y - 752:g}" fill="none" stroke="{INK}" stroke-width="2"/>')
    return sheet("psChart", body)


SHEETS = {
    "PSscheme": psscheme,
    "Heatertable": heatertable,
    "Gasorificetable": gasorificetable,
    "Waterflowtable": waterflowtable,
    "HeatExchangerTable": heatexchangertable,
    "Airtable": airtable,
    "Gastable": gastable,
}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--only", help="one sheet, by its art name")
    args = ap.parse_args()
    facts = Facts()
    for name, make in SHEETS.items():
        if args.only and name != args.only:
            continue
        path = os.path.join(HERE, name + ".svg")
        with open(path, "w", encoding="utf-8") as fh:
            fh.write(make(facts))
        print(os.path.normpath(path))


if __name__ == "__main__":
    main()
