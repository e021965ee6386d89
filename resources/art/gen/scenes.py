#!/usr/bin/env python3
"""Writes the app's large pictures: the backgrounds, the eight maps and the two tile headers.

These pictures are made of many small shapes (stars, rocks, dunes, craters), so they are
composed here from a few drawing helpers with fixed random seeds: the same script always writes
the same SVG files, which the build then rasterises. The maps are drawn on the 640 x 288 design
grid, and each location dot of a planet (placed by the app at its grid position) lands on a
landmark drawn for it here. Run it after changing a scene:
    python3 resources/art/gen/scenes.py
"""
import math
import pathlib
import random

ART = pathlib.Path(__file__).resolve().parent.parent
W, H = 640, 288

# Location dots per map: id -> (x from the map's centre, y from its top), as the app places them.
DOTS = {
    1: {1: (-47, 167), 2: (17, 231), 3: (146, 99), 4: (8, 113), 5: (-171, 42), 6: (146, 42)},
    2: {38: (-146, 57.75), 39: (194, 145), 40: (30, 228)},
    3: {7: (16.8, 230.5), 8: (112, 39), 9: (112, 136)},
    4: {10: (-77, 137.5), 11: (-170, 44), 12: (204, 44)},
    5: {13: (-78, 137), 14: (-78, 43), 15: (16.5, 231), 16: (111, 137), 17: (203, 43)},
}


def spot(planet, location):
    dx, dy = DOTS[planet][location]
    return W / 2 + dx, dy


# [SECTION] Drawing helpers -------------------------------------------------------------------


def f(v):
    return f"{v:.1f}".rstrip("0").rstrip(".")


def smooth(points, closed=True):
    """A Catmull-Rom curve through the points, as an SVG path."""
    n = len(points)
    if n < 3:
        return "M" + " L".join(f"{f(x)} {f(y)}" for x, y in points)
    out = [f"M{f(points[0][0])} {f(points[0][1])}"]
    last = n if closed else n - 1
    for i in range(last):
        p0 = points[(i - 1) % n] if closed or i > 0 else points[0]
        p1 = points[i % n]
        p2 = points[(i + 1) % n]
        p3 = points[(i + 2) % n] if closed or i + 2 < n else points[-1]
        c1 = (p1[0] + (p2[0] - p0[0]) / 6, p1[1] + (p2[1] - p0[1]) / 6)
        c2 = (p2[0] - (p3[0] - p1[0]) / 6, p2[1] - (p3[1] - p1[1]) / 6)
        out.append(f"C{f(c1[0])} {f(c1[1])} {f(c2[0])} {f(c2[1])} {f(p2[0])} {f(p2[1])}")
    return " ".join(out) + (" Z" if closed else "")


def blob(rnd, cx, cy, rx, ry, jitter=0.3, n=11, rot=0.0):
    pts = []
    for i in range(n):
        a = 2 * math.pi * i / n + rot
        r = 1 + rnd.uniform(-jitter, jitter)
        pts.append((cx + math.cos(a) * rx * r, cy + math.sin(a) * ry * r))
    return smooth(pts)


def path(d, fill="none", stroke=None, width=1.0, opacity=1.0, extra=""):
    s = f' stroke="{stroke}" stroke-width="{f(width)}"' if stroke else ""
    o = f' opacity="{f(opacity)}"' if opacity != 1 else ""
    return f'<path d="{d}" fill="{fill}"{s}{o} stroke-linecap="round" stroke-linejoin="round"{extra}/>'


def circle(cx, cy, r, fill, opacity=1.0, stroke=None, width=1.0):
    s = f' stroke="{stroke}" stroke-width="{f(width)}"' if stroke else ""
    o = f' opacity="{f(opacity)}"' if opacity != 1 else ""
    return f'<circle cx="{f(cx)}" cy="{f(cy)}" r="{f(r)}" fill="{fill}"{s}{o}/>'


def rect(x, y, w, h, fill, opacity=1.0, rot=0.0, cx=None, cy=None, rx=0):
    t = f' transform="rotate({f(rot)} {f(cx)} {f(cy)})"' if rot else ""
    o = f' opacity="{f(opacity)}"' if opacity != 1 else ""
    r = f' rx="{f(rx)}"' if rx else ""
    return f'<rect x="{f(x)}" y="{f(y)}" width="{f(w)}" height="{f(h)}"{r} fill="{fill}"{o}{t}/>'


def building(cx, cy, w, h, rot, roof, edge="#ffffff", shade=0.35):
    """A flat-roofed building seen from above, with its shadow cast to the lower right."""
    return "".join([
        rect(cx - w / 2 + 3, cy - h / 2 + 3, w, h, "#000", shade, rot, cx + 3, cy + 3),
        rect(cx - w / 2, cy - h / 2, w, h, roof, 1, rot, cx, cy),
        rect(cx - w / 2, cy - h / 2, w, 2, edge, 0.35, rot, cx, cy),
    ])


def crater(cx, cy, r, floor, rim, light="#ffffff"):
    return "".join([
        circle(cx + r * 0.12, cy + r * 0.12, r * 1.08, "#000", 0.25),
        circle(cx, cy, r, rim),
        circle(cx + r * 0.08, cy + r * 0.08, r * 0.78, floor),
        path(f"M{f(cx - r * 0.8)} {f(cy - r * 0.35)} A{f(r * 0.9)} {f(r * 0.9)} 0 0 1 "
             f"{f(cx + r * 0.35)} {f(cy - r * 0.82)}", stroke=light, width=max(1, r * 0.1),
             opacity=0.35),
    ])


def gradient(gid, stops, x2=0, y2=1, kind="linear", **attrs):
    stop_xml = "".join(f'<stop offset="{o}" stop-color="{c}"' +
                       (f' stop-opacity="{a}"' if a != 1 else "") + "/>" for o, c, a in stops)
    if kind == "linear":
        return (f'<linearGradient id="{gid}" x1="0" y1="0" x2="{x2}" y2="{y2}">'
                f"{stop_xml}</linearGradient>")
    a = " ".join(f'{k}="{v}"' for k, v in attrs.items())
    return f'<radialGradient id="{gid}" gradientUnits="userSpaceOnUse" {a}>{stop_xml}</radialGradient>'


def glow(gid, cx, cy, r, color, alpha):
    """A soft round light: a radial gradient that fades to nothing at its rim."""
    return gradient(gid, [(0, color, alpha), (0.5, color, alpha * 0.45), (1, color, 0)],
                    kind="radial", cx=f(cx), cy=f(cy), r=f(r))


def stars(rnd, count, w, h, bright=1.0, tint=("#ffffff", "#cfe0ff", "#ffe9c8")):
    out = []
    for _ in range(count):
        x, y = rnd.uniform(0, w), rnd.uniform(0, h)
        size = rnd.random() ** 3 * 1.6 + 0.35
        out.append(circle(x, y, size, rnd.choice(tint), min(1, rnd.uniform(0.25, 0.95) * bright)))
    return "".join(out)


def patches(rnd, count, colours, rx, ry, jitter, alpha):
    """Ground of uneven colour: soft patches scattered over the whole map."""
    return [path(blob(rnd, rnd.uniform(0, W), rnd.uniform(0, H), rnd.uniform(*rx), rnd.uniform(*ry), jitter, 9),
                 fill=rnd.choice(colours), opacity=rnd.uniform(*alpha)) for _ in range(count)]


def svg(w, h, defs, body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {w} {h}">\n'
            f"<defs>{''.join(defs)}</defs>\n{body}\n</svg>\n")


def map_frame(defs, body, grid="#ffffff", grid_alpha=0.05):
    """Every map gets the same scanner grid and darkened edges, so the eight read as one set."""
    lines = "".join(path(f"M{x} 0 L{x} {H}", stroke=grid, width=1) for x in range(0, W + 1, 40))
    lines += "".join(path(f"M0 {y} L{W} {y}", stroke=grid, width=1) for y in range(0, H + 1, 36))
    defs = defs + [gradient("vignette", [(0, "#000", 0), (0.65, "#000", 0), (1, "#000", 0.55)],
                            kind="radial", cx=W / 2, cy=H / 2, r=W * 0.62)]
    return svg(W, H, defs, body + f'<g opacity="{grid_alpha}">{lines}</g>' +
               f'<rect width="{W}" height="{H}" fill="url(#vignette)"/>')


# [SECTION] Backgrounds -----------------------------------------------------------------------


def back():
    rnd = random.Random(11)
    w, h = 640, 1136
    defs = [
        gradient("sky", [(0, "#13214a", 1), (0.45, "#0b1533", 1), (1, "#04070f", 1)]),
        glow("neb1", 470, 300, 420, "#6a3fa8", 0.42),
        glow("neb2", 120, 640, 460, "#1c6f8a", 0.32),
        glow("neb3", 560, 860, 300, "#b4542c", 0.16),
        glow("neb4", 260, 120, 260, "#3b5bbf", 0.25),
        gradient("limb", [(0, "#0a1226", 1), (0.93, "#0f1d3d", 1), (0.985, "#3e78c8", 1),
                          (1, "#8fc4ff", 0.0)], kind="radial", cx=320, cy=1640, r=700),
        glow("air", 320, 1640, 760, "#3f86e0", 0.35),
    ]
    body = [f'<rect width="{w}" height="{h}" fill="url(#sky)"/>']
    for g in ("neb4", "neb1", "neb2", "neb3"):
        body.append(f'<rect width="{w}" height="{h}" fill="url(#{g})"/>')
    # Dark dust between the glowing clouds: soft shadows, since there is no blur to soften shapes.
    for k, (x, y, r) in enumerate(((330, 470, 260), (180, 250, 180), (470, 620, 200))):
        defs.append(glow(f"dust{k}", x, y, r, "#02040a", 0.45))
        body.append(f'<rect width="{w}" height="{h}" fill="url(#dust{k})"/>')
    body.append(stars(rnd, 420, w, h))
    for _ in range(14):  # a few bright stars with halos
        x, y = rnd.uniform(20, 620), rnd.uniform(20, 980)
        body.append(circle(x, y, 4.5, "#cfe0ff", 0.12) + circle(x, y, 2.2, "#ffffff", 0.5) +
                    circle(x, y, 1.2, "#ffffff"))
    body.append(f'<rect width="{w}" height="{h}" fill="url(#air)"/>')
    body.append(circle(320, 1640, 700, "url(#limb)"))
    return svg(w, h, defs, "\n".join(body))


def shortcut_back():
    rnd = random.Random(12)
    defs = [
        gradient("base", [(0, "#0e1937", 1), (0.5, "#142654", 1), (1, "#0a1229", 1)]),
        glow("band", 320, 144, 380, "#3a62b8", 0.35),
        glow("warm", 560, 60, 220, "#8a4fb0", 0.22),
        gradient("edge", [(0, "#ffffff", 0.25), (1, "#ffffff", 0)]),
    ]
    body = [f'<rect width="{W}" height="{H}" fill="url(#base)"/>',
            f'<rect width="{W}" height="{H}" fill="url(#band)"/>',
            f'<rect width="{W}" height="{H}" fill="url(#warm)"/>',
            stars(rnd, 140, W, H, 0.8),
            path(f"M0 {H / 2} L{W} {H / 2}", stroke="#9fc0ff", width=1, opacity=0.18),
            f'<rect width="{W}" height="3" fill="url(#edge)"/>',
            rect(0, H - 2, W, 2, "#000", 0.5)]
    return svg(W, H, defs, "\n".join(body))


# [SECTION] Planet maps -----------------------------------------------------------------------


def map_system():
    """Page 0, every planet: the inner system with its orbits."""
    rnd = random.Random(20)
    defs = [gradient("space", [(0, "#0c1633", 1), (1, "#050a18", 1)], x2=1, y2=0.4),
            glow("sun", -40, 150, 260, "#ffb347", 0.85),
            gradient("venus", [(0, "#f1d98a", 1), (1, "#9b7d2e", 1)], x2=1, y2=1),
            gradient("earth", [(0, "#7fc3ff", 1), (0.6, "#2a68b8", 1), (1, "#173a6e", 1)], x2=1, y2=1),
            gradient("mars", [(0, "#f29a5c", 1), (1, "#8c3414", 1)], x2=1, y2=1),
            gradient("moon", [(0, "#e6e6e6", 1), (1, "#8a8a8a", 1)], x2=1, y2=1)]
    body = [f'<rect width="{W}" height="{H}" fill="url(#space)"/>', stars(rnd, 160, W, H, 0.8),
            f'<rect width="{W}" height="{H}" fill="url(#sun)"/>', circle(-40, 150, 70, "#ffd27a"),
            circle(-40, 150, 58, "#fff1c9")]
    for r, a in ((170, 0.35), (300, 0.3), (450, 0.28), (600, 0.22)):
        body.append(circle(-40, 150, r, "none", a, "#b9cdf5", 1.5))
    # The asteroid belt between Mars and the outer dark.
    for _ in range(220):
        a = rnd.uniform(-0.55, 0.55)
        r = rnd.uniform(655, 690)
        body.append(circle(-40 + math.cos(a) * r, 150 + math.sin(a) * r, rnd.uniform(0.6, 1.6),
                           "#c9b9a0", rnd.uniform(0.3, 0.8)))
    def planet(angle, orbit, radius, fill):
        x, y = -40 + math.cos(angle) * orbit, 150 + math.sin(angle) * orbit
        return x, y, (circle(x + 2, y + 2, radius + 3, "#000", 0.35) + circle(x, y, radius, fill) +
                      circle(x, y, radius + 5, "none", 0.35, "#ffffff", 1))
    body.append(planet(-0.25, 170, 13, "url(#venus)")[2])
    ex, ey, earth = planet(0.12, 300, 17, "url(#earth)")
    body.append(earth)
    body.append(path(blob(random.Random(3), ex - 3, ey - 2, 8, 6, 0.4, 7), fill="#4f9a4a", opacity=0.9))
    body.append(circle(ex, ey, 34, "none", 0.3, "#ffffff", 1))
    body.append(circle(ex + 24, ey - 24, 5.5, "url(#moon)"))
    body.append(planet(-0.12, 450, 12, "url(#mars)")[2])
    # The city beneath the great sphere, marked on Earth's orbit.
    body.append(path(f"M{f(ex - 30)} {f(ey + 34)} L{f(ex - 22)} {f(ey + 22)} L{f(ex - 14)} {f(ey + 34)} Z",
                     fill="#dfe6ef", opacity=0.8))
    return map_frame(defs, "\n".join(body), "#9fb7ff", 0.05)


def plane(px, py, s=1.0, fill="#c8ced4"):
    """A grounded aircraft from above, nose up."""
    pts = [(0, -10), (1.6, -5), (11, 0), (11, 2), (1.6, 1), (1.2, 6), (4, 9), (4, 10), (0, 9),
           (-4, 10), (-4, 9), (-1.2, 6), (-1.6, 1), (-11, 2), (-11, 0), (-1.6, -5)]
    return path("M" + " L".join(f"{f(px + x * s)} {f(py + y * s)}" for x, y in pts) + " Z",
                fill=fill, opacity=0.9)


def dish(x, y, r):
    return (circle(x + 2, y + 2, r, "#000", 0.35) + circle(x, y, r, "#dfe5ea") +
            circle(x, y, r * 0.55, "#9aa5ae") + circle(x, y, 1.8, "#3b2a22"))


def map_cosmodrome():
    """Page 1, Earth's Cosmodrome: rust plains under old snow, by a frozen sea."""
    rnd = random.Random(31)
    defs = [gradient("ground", [(0, "#7a4126", 1), (0.5, "#955030", 1), (1, "#5d301d", 1)], x2=1, y2=1),
            gradient("sea", [(0, "#2b4152", 1), (1, "#1a2833", 1)], x2=1, y2=1)]
    b = [f'<rect width="{W}" height="{H}" fill="url(#ground)"/>']
    b += patches(rnd, 26, ["#a85d34", "#6a3620", "#8a4a2b", "#b86a3c"], (20, 70), (12, 40), 0.35, (0.35, 0.7))
    # Old snow in drifts, thickest in the north-west.
    for cx, cy, rx, ry in ((70, 70, 90, 50), (30, 200, 60, 40), (230, 20, 70, 26), (420, 270, 80, 26), (180, 250, 50, 18)):
        b.append(path(blob(rnd, cx, cy, rx, ry, 0.3, 12), fill="#d5dde3", opacity=0.9))
        b.append(path(blob(rnd, cx - 5, cy - 4, rx * 0.6, ry * 0.55, 0.3, 10), fill="#f2f6f8", opacity=0.9))
    # The frozen sea along the east, with floes.
    shore = [(505, -10), (492, 50), (500, 105), (540, 165), (590, 220), (650, 250)]
    b.append(path(smooth(shore + [(660, -10)]), fill="url(#sea)"))
    b.append(path(smooth(shore, False), stroke="#e8eef2", width=4, opacity=0.7))
    for _ in range(18):
        x, y = rnd.uniform(540, 640), rnd.uniform(0, 200)
        if y < (x - 500) * 1.6:
            b.append(path(blob(rnd, x, y, rnd.uniform(4, 10), rnd.uniform(3, 7), 0.3, 7), fill="#dfe7ec", opacity=0.8))
    # Old roads between the places.
    for road in ([spot(1, 5), (220, 70), spot(1, 4), (400, 80), spot(1, 3)],
                 [spot(1, 4), (300, 140), spot(1, 1), (290, 205), spot(1, 2), (430, 250), (560, 288)]):
        b.append(path(smooth(road, False), stroke="#3b2a22", width=7, opacity=0.7))
        b.append(path(smooth(road, False), stroke="#d9c3a8", width=2, opacity=0.5))
    # 5, Rocketyard: two launch pads with their gantries.
    x, y = spot(1, 5)
    for dx, dy, r in ((-26, 4, 15), (22, -4, 18)):
        b.append(circle(x + dx + 3, y + dy + 3, r, "#000", 0.3) + circle(x + dx, y + dy, r, "#8e969d") +
                 circle(x + dx, y + dy, r - 5, "#b7bec4", 1, "#f2c14e", 1.5) +
                 building(x + dx + r + 3, y + dy, 6, r * 1.5, 0, "#555c63") + circle(x + dx, y + dy, 4, "#e9edf0"))
    # 6, The Divide: the great wall running down to the sea, and its gate.
    x, y = spot(1, 6)
    b.append(building(x - 36, y - 10, 70, 12, 20, "#6b6f74") + building(x + 34, y + 12, 62, 12, 20, "#6b6f74"))
    b.append(rect(x - 10, y - 10, 20, 20, "#2c2f33", 0.95, 20, x, y))
    # 3, Forgotten Shore: wrecked ships on the beach.
    x, y = spot(1, 3)
    b.append(building(x + 10, y - 8, 60, 16, 58, "#6f7780") + building(x - 22, y + 12, 40, 12, 30, "#5f666e"))
    for i in range(4):
        b.append(rect(x + 3 + i * 6, y - 28 + i * 10, 4, 8, "#3a3f45", 0.8, 58, x + 5 + i * 6, y - 24 + i * 10))
    # 4, The Mothyards: rows of grounded aircraft.
    x, y = spot(1, 4)
    for row in range(3):
        for col in range(4):
            b.append(plane(x - 36 + col * 24, y - 20 + row * 20, 0.9))
    # 1, The Steppes: a few bunkers and pylons on the open plain.
    x, y = spot(1, 1)
    for dx, dy, w, h, r in ((-20, -8, 16, 10, 10), (16, -14, 12, 12, 10), (-2, 16, 22, 10, 10)):
        b.append(building(x + dx, y + dy, w, h, r, "#7d848b"))
    for k in range(5):
        b.append(circle(x - 90 + k * 22, y + 36 - k * 6, 2.5, "#2a1d16"))
    # 2, Skywatch: the array of dishes.
    x, y = spot(1, 2)
    b.append(path(blob(rnd, x, y, 46, 28, 0.15, 9), fill="#8f9aa4", opacity=0.5))
    for dx, dy, r in ((-24, -6, 10), (2, 8, 12), (26, -8, 9), (-4, -22, 7)):
        b.append(dish(x + dx, y + dy, r))
    for _ in range(90):  # scattered rocks and rusted scrap
        b.append(circle(rnd.uniform(0, 490), rnd.uniform(0, H), rnd.uniform(0.8, 2.4), rnd.choice(["#3b2a22", "#e6ecef"]), 0.5))
    return map_frame(defs, "\n".join(b))


def map_plaguelands():
    """Page 2, Earth's Plaguelands: grey-green ruins and dead woods."""
    rnd = random.Random(32)
    defs = [gradient("ground", [(0, "#4c5648", 1), (1, "#39413a", 1)], x2=1, y2=1)]
    b = [f'<rect width="{W}" height="{H}" fill="url(#ground)"/>']
    b += patches(rnd, 22, ["#5d6a58", "#6f7b66", "#434b41", "#7e8675"], (30, 80), (20, 50), 0.35, (0.35, 0.65))
    # A dry river winding from north to south-east.
    river = [(250, -10), (230, 60), (290, 120), (260, 180), (330, 250), (420, 300)]
    b.append(path(smooth(river, False), stroke="#2a302a", width=16, opacity=0.6))
    b.append(path(smooth(river, False), stroke="#8e9a8c", width=4, opacity=0.35))
    for _ in range(160):  # dead woods
        x, y = rnd.gauss(480, 110), rnd.gauss(60, 40)
        if rnd.random() < 0.5:
            x, y = rnd.gauss(110, 70), rnd.gauss(210, 40)
        b.append(circle(x, y, rnd.uniform(2, 4.5), rnd.choice(["#2f382d", "#3c4638", "#556150"]), 0.8))
    # 38: a ruined dome, broken open.
    x, y = spot(2, 38)
    b.append(circle(x + 3, y + 3, 26, "#000", 0.3) + circle(x, y, 26, "#8a9186") +
             path(f"M{x - 26} {y} A26 26 0 0 1 {x + 18} {y - 18} L{x + 4} {y - 4} L{x + 10} {y + 8} Z", fill="#b5bbb0") +
             circle(x, y, 9, "#2c322b"))
    for a in range(0, 360, 45):
        b.append(circle(x + math.cos(math.radians(a)) * 36, y + math.sin(math.radians(a)) * 30, 3, "#a7ad9f", 0.8))
    # 39: a walled fortress with its towers.
    x, y = spot(2, 39)
    b.append(building(x, y, 64, 50, -8, "#5a6058") + building(x, y, 40, 30, -8, "#7c8479"))
    for dx, dy in ((-34, -26), (30, -30), (34, 26), (-30, 30)):
        b.append(circle(x + dx + 2, y + dy + 2, 7, "#000", 0.35) + circle(x + dx, y + dy, 7, "#9aa294"))
    b.append(circle(x, y, 6, "#c2453a", 0.9))
    # 40: a factory floor with chimneys, by the river's bend.
    x, y = spot(2, 40)
    b.append(building(x - 14, y, 44, 26, 12, "#6a7167") + building(x + 26, y - 6, 26, 18, 12, "#80877c"))
    for dx in (-28, -14, 0):
        b.append(circle(x + dx + 1.5, y - 18 + 1.5, 5, "#000", 0.35) + circle(x + dx, y - 18, 5, "#a4aa9c") + circle(x + dx, y - 18, 2.5, "#2c322b"))
    for _ in range(70):
        b.append(circle(rnd.uniform(0, W), rnd.uniform(0, H), rnd.uniform(0.8, 2.2), "#c8cdc2", 0.35))
    return map_frame(defs, "\n".join(b))


def map_moon():
    """Page 3, the Moon: grey regolith and craters."""
    rnd = random.Random(33)
    defs = [gradient("ground", [(0, "#8e9094", 1), (1, "#5c5e62", 1)], x2=1, y2=1)]
    b = [f'<rect width="{W}" height="{H}" fill="url(#ground)"/>']
    b += patches(rnd, 16, ["#6e7074", "#a3a5a8", "#7b7d81"], (40, 100), (25, 60), 0.3, (0.3, 0.6))
    keep = [spot(3, k) for k in DOTS[3]]
    for _ in range(60):  # craters, kept off the landmarks
        x, y, r = rnd.uniform(0, W), rnd.uniform(0, H), rnd.random() ** 2 * 22 + 3
        if any(math.hypot(x - kx, y - ky) < r + 34 for kx, ky in keep):
            continue
        b.append(crater(x, y, r, "#6a6c70", "#9c9ea2"))
    # 7, Archer's Line: a row of old launch frames along a crater's rim.
    x, y = spot(3, 7)
    b.append(crater(x + 40, y + 30, 40, "#5f6165", "#a0a2a6"))
    for k in range(5):
        b.append(building(x - 44 + k * 22, y - 4 + k * 2, 12, 22, 8, "#c7cbd0") + circle(x - 44 + k * 22, y - 4 + k * 2, 2.5, "#f2c14e"))
    # 8, Anchor of Light: the base under its domes, with its mast.
    x, y = spot(3, 8)
    b.append(circle(x + 3, y + 3, 20, "#000", 0.3) + circle(x, y, 20, "#b9bdc2") + circle(x, y, 13, "#d9dde1") +
             building(x + 30, y + 2, 20, 12, 20, "#a3a7ac") + building(x - 28, y - 6, 16, 10, -15, "#a3a7ac") +
             circle(x - 10, y + 22, 8, "#d9dde1") + path(f"M{x + 14} {y - 14} L{x + 40} {y - 34}", stroke="#d9dde1", width=3, opacity=0.7))
    # 9, Hellmouth: the pit with the enemy's spire rising from it.
    x, y = spot(3, 9)
    b.append(crater(x, y, 40, "#2e302e", "#8c8e92") + circle(x, y, 24, "#7fbf6a", 0.18))
    b.append(path(f"M{x} {y - 30} L{x + 12} {y - 6} L{x + 28} {y + 4} L{x + 9} {y + 11} L{x} {y + 26} "
                  f"L{x - 9} {y + 11} L{x - 28} {y + 4} L{x - 12} {y - 6} Z", fill="#1f221f"))
    b.append(path(f"M{x} {y - 18} L{x + 5} {y} L{x} {y + 14} L{x - 5} {y} Z", fill="#7fbf6a", opacity=0.7))
    for _ in range(120):
        b.append(circle(rnd.uniform(0, W), rnd.uniform(0, H), rnd.uniform(0.5, 1.6), rnd.choice(["#404246", "#c9cbcf"]), 0.45))
    return map_frame(defs, "\n".join(b))


def map_venus():
    """Page 4, Venus: green-gold jungle on a coast of golden sea."""
    rnd = random.Random(34)
    defs = [gradient("ground", [(0, "#55622a", 1), (0.5, "#6d7330", 1), (1, "#3e4a22", 1)], x2=1, y2=1),
            gradient("sea", [(0, "#d8bd5a", 1), (1, "#a88f3a", 1)]),
            glow("embers", spot(4, 10)[0], spot(4, 10)[1], 60, "#ff8a2a", 0.8)]
    b = [f'<rect width="{W}" height="{H}" fill="url(#ground)"/>']
    for _ in range(260):  # jungle canopy
        x, y = rnd.uniform(0, W), rnd.uniform(40, H)
        b.append(circle(x, y, rnd.uniform(3, 9), rnd.choice(["#3f5a22", "#5f7a2c", "#7f8f34", "#a39a3e"]), rnd.uniform(0.45, 0.8)))
    # The golden sea along the north, reaching into the cove on the east.
    x12, y12 = spot(4, 12)
    coast = [(-10, 62), (80, 74), (150, 70), (230, 52), (320, 40), (420, 46), (x12 - 40, y12 + 10),
             (x12 - 14, y12 + 40), (x12 + 22, y12 + 44), (x12 + 44, y12 + 14), (580, 34), (650, 40)]
    b.append(path(smooth([(-10, -10)] + coast + [(650, -10)]), fill="url(#sea)", opacity=0.95))
    b.append(path(smooth(coast, False), stroke="#f5e6a8", width=3, opacity=0.8))
    b.append(path(smooth(coast, False), stroke="#2f3c18", width=6, opacity=0.35, extra=' transform="translate(0 5)"'))
    # Paths of pale stone between the ruins.
    for a, z in ((11, 10), (10, 12)):
        (x1, y1), (x2, y2) = spot(4, a), spot(4, z)
        d = smooth([(x1, y1 + 16), ((x1 + x2) / 2, (y1 + y2) / 2 + 40), (x2, y2 + 24)], False)
        b.append(path(d, stroke="#e3d6a0", width=5, opacity=0.5))
    # 11, Shattered Coast: broken cliffs and the fallen academy on the shore.
    x, y = spot(4, 11)
    for dx, dy, r in ((-38, 10, 9), (-20, 22, 7), (30, 20, 8), (44, 4, 6)):
        b.append(path(blob(rnd, x + dx, y + dy, r, r * 0.7, 0.35, 6), fill="#8c7a3e"))
    b.append(building(x, y + 6, 50, 20, -6, "#bdb384"))
    for i in range(5):
        b.append(circle(x - 20 + i * 10, y + 19 - i * 1.05, 2.2, "#f1e6b0"))
    # 12, Winding Cove: a lighthouse on the point of the cove.
    x, y = x12, y12
    b.append(circle(x + 3, y + 3, 11, "#000", 0.35) + circle(x, y, 11, "#e8dcae") + circle(x, y, 5, "#f5d35a"))
    b.append(path(f"M{x} {y} L{x - 60} {y - 30} L{x - 56} {y + 8} Z", fill="#fff3b0", opacity=0.25))
    # 10, Ember Caves: cave mouths glowing in the hillside.
    x, y = spot(4, 10)
    b.append(path(blob(rnd, x, y, 52, 34, 0.2, 9), fill="#4a4626", opacity=0.9))
    b.append(f'<rect x="{x - 60}" y="{y - 60}" width="120" height="120" fill="url(#embers)"/>')
    for dx, dy, r in ((0, 0, 13), (-26, 10, 7), (24, 12, 8)):
        b.append(path(blob(rnd, x + dx, y + dy, r, r * 0.75, 0.25, 7), fill="#1c140c"))
        b.append(circle(x + dx, y + dy + r * 0.3, r * 0.45, "#ff8a2a", 0.7))
    return map_frame(defs, "\n".join(b), "#fff4c0", 0.05)


def map_mars():
    """Page 5, Mars: red-orange dunes round a buried city."""
    rnd = random.Random(35)
    defs = [gradient("ground", [(0, "#b4532a", 1), (0.5, "#9a4320", 1), (1, "#6e2d16", 1)], x2=1, y2=1)]
    b = [f'<rect width="{W}" height="{H}" fill="url(#ground)"/>']
    b += patches(rnd, 14, ["#c8683a", "#8a3a1c", "#d98a52"], (40, 110), (25, 60), 0.3, (0.3, 0.55))
    for i in range(22):  # dune crests
        y0 = rnd.uniform(0, H)
        x0 = rnd.uniform(-100, W)
        pts = [(x0 + k * 40, y0 + math.sin(k * 1.3 + i) * 8) for k in range(6)]
        b.append(path(smooth(pts, False), stroke="#f0a866", width=2.5, opacity=0.35))
        b.append(path(smooth([(x + 2, y + 4) for x, y in pts], False), stroke="#5a2410", width=3, opacity=0.3))
    # The roads of the occupiers, straight as rulers.
    pts = [spot(5, k) for k in (14, 13, 16, 17)]
    b.append(path("M" + " L".join(f"{f(x)} {f(y)}" for x, y in pts), stroke="#3a1a0c", width=6, opacity=0.6))
    b.append(path(f"M{f(spot(5, 13)[0])} {f(spot(5, 13)[1])} L{f(spot(5, 15)[0])} {f(spot(5, 15)[1])}", stroke="#3a1a0c", width=6, opacity=0.6))
    # 13: a fortified compound.
    x, y = spot(5, 13)
    b.append(building(x, y, 60, 44, 0, "#5b3a2c") + building(x, y, 40, 26, 0, "#7a5240") +
             circle(x - 22, y - 14, 5, "#d9a05a") + circle(x + 22, y + 14, 5, "#d9a05a"))
    # 14, Scablands: cracked, broken plates of rock.
    x, y = spot(5, 14)
    for k in range(7):
        a = k * 2 * math.pi / 7
        b.append(path(blob(rnd, x + math.cos(a) * 20, y + math.sin(a) * 14, 11, 8, 0.3, 6, a), fill="#6e2d16", opacity=0.9))
    b.append(path(blob(rnd, x, y, 12, 9, 0.3, 6), fill="#d98a52"))
    # 15, Meridian Bay: the spires of the buried city in a bay of sand.
    x, y = spot(5, 15)
    b.append(crater(x, y + 6, 40, "#c8683a", "#e08a4a", "#ffd0a0"))
    for dx, dy, r in ((0, 0, 12), (-22, 12, 8), (20, 14, 7)):
        b.append(circle(x + dx + 3, y + dy + 3, r, "#000", 0.3) + circle(x + dx, y + dy, r, "#c9b8a4") +
                 circle(x + dx, y + dy, r * 0.6, "#e8dccb"))
    b.append(path(f"M{x} {y - 7} L{x + 5} {y} L{x} {y + 7} L{x - 5} {y} Z", fill="#6fa8c8"))
    # 16: an excavation pit, cut in terraces.
    x, y = spot(5, 16)
    for k, c in enumerate(("#6e2d16", "#5a2410", "#481c0c")):
        b.append(rect(x - 30 + k * 8, y - 22 + k * 6, 60 - k * 16, 44 - k * 12, c, 0.95))
    b.append(path(f"M{x - 40} {y - 30} L{x - 22} {y - 18}", stroke="#f2c14e", width=3))
    # 17: the drill tower of the occupiers.
    x, y = spot(5, 17)
    b.append(circle(x + 3, y + 3, 20, "#000", 0.3) + circle(x, y, 20, "#4a3a30") + circle(x, y, 12, "#7a6a5c") +
             circle(x, y, 4, "#ff7a3a"))
    for a in (0, 120, 240):
        px, py = x + math.cos(math.radians(a)) * 28, y + math.sin(math.radians(a)) * 28
        b.append(path(f"M{x} {y} L{f(px)} {f(py)}", stroke="#4a3a30", width=5))
    return map_frame(defs, "\n".join(b), "#ffe0c0", 0.05)


def map_tower():
    """Page 6, the Tower: the city's last wall, a steel plaza seen from above."""
    rnd = random.Random(36)
    defs = [gradient("floor", [(0, "#6b7682", 1), (1, "#46505b", 1)], x2=1, y2=1),
            glow("sphere", 520, -60, 260, "#ffffff", 0.35)]
    b = [f'<rect width="{W}" height="{H}" fill="url(#floor)"/>']
    for i in range(0, W, 32):  # floor plates
        for j in range(0, H, 32):
            b.append(rect(i + 1, j + 1, 30, 30, rnd.choice(["#707b87", "#65707c", "#7b8692"]), 0.5))
    b.append(circle(320, 150, 92, "#3d4650", 0.6) + circle(320, 150, 84, "#8a96a2") + circle(320, 150, 60, "#9ea9b4") +
             circle(320, 150, 20, "#c8d1d9") + circle(320, 150, 84, "none", 0.8, "#d5dde4", 2))
    for a in range(0, 360, 45):  # the plaza's spokes
        x2, y2 = 320 + math.cos(math.radians(a)) * 84, 150 + math.sin(math.radians(a)) * 84
        b.append(path(f"M{320 + math.cos(math.radians(a)) * 20:.1f} {150 + math.sin(math.radians(a)) * 20:.1f} L{x2:.1f} {y2:.1f}",
                      stroke="#d5dde4", width=2, opacity=0.6))
    b.append(building(120, 80, 130, 70, 0, "#59636e") + building(120, 80, 110, 50, 0, "#6f7a86"))  # hangar
    for i in range(5):
        b.append(rect(70 + i * 22, 58, 14, 44, "#505a64", 0.9))
    b.append(building(530, 200, 120, 60, 0, "#5b6570") + building(530, 200, 60, 30, 0, "#7a8591"))  # vault
    b.append(path("M0 270 L640 270", stroke="#2f363d", width=10) + path("M0 266 L640 266", stroke="#c8d1d9", width=2, opacity=0.6))
    b.append(path(smooth([(320, 242), (320, 270)], False), stroke="#c8d1d9", width=8, opacity=0.5))
    b.append(f'<rect width="{W}" height="{H}" fill="url(#sphere)"/>')
    return map_frame(defs, "\n".join(b), "#e0ecff", 0.04)


def map_events():
    """Page 7, special events: a star chart with the season's marks."""
    rnd = random.Random(37)
    defs = [gradient("space", [(0, "#1a1640", 1), (1, "#0a0c20", 1)], x2=1, y2=1),
            glow("core", 400, 130, 240, "#8a5cd6", 0.45)]
    b = [f'<rect width="{W}" height="{H}" fill="url(#space)"/>', f'<rect width="{W}" height="{H}" fill="url(#core)"/>',
         stars(rnd, 200, W, H, 0.8)]
    for r in (40, 80, 130, 190, 260):
        b.append(circle(400, 130, r, "none", 0.25, "#c9b8ff", 1.2))
    marks = [(400, 130), (300, 60), (500, 210), (210, 190), (560, 70), (120, 90)]
    b.append(path("M" + " L".join(f"{x} {y}" for x, y in marks), stroke="#e6dcff", width=1.2, opacity=0.45))
    for x, y in marks:
        b.append(path(f"M{x} {y - 9} L{x + 9} {y} L{x} {y + 9} L{x - 9} {y} Z", fill="#fc9926", opacity=0.9) +
                 circle(x, y, 15, "none", 0.5, "#fc9926", 1.5))
    b.append(path("M40 250 L170 200", stroke="#ffffff", width=2, opacity=0.35) + circle(172, 199, 3.5, "#ffffff"))
    return map_frame(defs, "\n".join(b), "#c9b8ff", 0.04)


# [SECTION] Tile headers ----------------------------------------------------------------------


def weapon(x, y, s, fill, barrel=72, scope=True):
    """A rifle seen from the side, muzzle to the right, its grip near (x, y)."""
    def poly(pts):
        return "M" + " L".join(f"{f(x + px * s)} {f(y + py * s)}" for px, py in pts) + " Z"
    parts = [
        [(-72, -5), (-42, -9), (-42, 5), (-56, 6), (-68, 12), (-74, 10)],           # stock
        [(-42, -10), (22, -10), (26, -6), (26, 3), (-42, 3)],                        # receiver
        [(26, -7), (barrel, -7), (barrel, -2), (26, -2)],                           # barrel
        [(barrel - 6, -9), (barrel + 3, -9), (barrel + 3, 0), (barrel - 6, 0)],      # muzzle
        [(-2, 3), (10, 3), (15, 21), (4, 22)],                                      # magazine
        [(-30, 3), (-20, 3), (-24, 18), (-34, 17)],                                 # grip
        [(30, -2), (52, -2), (52, 2), (30, 3)],                                     # handguard
    ]
    if scope:
        parts += [[(-24, -19), (14, -19), (16, -14), (-26, -14)],
                  [(-16, -14), (-12, -14), (-12, -10), (-16, -10)],
                  [(4, -14), (8, -14), (8, -10), (4, -10)]]
    shade = path(" ".join(poly(p) for p in parts), fill="#000", opacity=0.45,
                 extra=f' transform="translate({f(3 * s)} {f(3 * s)})"')
    return shade + path(" ".join(poly(p) for p in parts), fill=fill)


def arms_header():
    rnd = random.Random(41)
    w, h = 640, 240
    defs = [gradient("sky", [(0, "#2a1a10", 1), (0.55, "#5a3216", 1), (1, "#1c120c", 1)], x2=1, y2=0.3),
            glow("forge", 470, 190, 300, "#ff9a3a", 0.75),
            gradient("floor", [(0, "#1a120c", 0), (1, "#0c0806", 0.85)])]
    b = [f'<rect width="{w}" height="{h}" fill="url(#sky)"/>', f'<rect width="{w}" height="{h}" fill="url(#forge)"/>']
    for i in range(7):  # light through the foundry's roof
        x = 200 + i * 70
        b.append(path(f"M{x} 0 L{x + 26} 0 L{x - 40} {h} L{x - 90} {h} Z", fill="#ffd9a0", opacity=0.06))
    # The weapons rack.
    b.append(rect(60, 40, 520, 8, "#120c08", 0.9) + rect(60, 196, 520, 8, "#120c08", 0.9))
    for k, (y, s, barrel, scope) in enumerate(((72, 1.45, 80, True), (128, 1.45, 56, False), (184, 1.35, 100, True))):
        b.append(rect(60, y + 24, 520, 3, "#120c08", 0.6))  # the rack
        b.append(weapon(240 + k * 10, y, s, ["#f4e6d2", "#e8c89a", "#d9a46a"][k], barrel, scope))
    for _ in range(60):  # sparks from the forge
        x, y = rnd.gauss(470, 70), rnd.gauss(160, 40)
        b.append(circle(x, y, rnd.uniform(0.8, 2.2), rnd.choice(["#ffd27a", "#ff9a3a", "#fff1c9"]), rnd.uniform(0.4, 1)))
    b.append(f'<rect width="{w}" height="{h}" fill="url(#floor)"/>')
    return svg(w, h, defs, "\n".join(b))


def xur_header():
    rnd = random.Random(42)
    w, h = 640, 240
    defs = [gradient("sky", [(0, "#0c1a24", 1), (0.6, "#1c2a40", 1), (1, "#2a1c3c", 1)], x2=1, y2=0.5),
            glow("aura", 470, 120, 230, "#5fd0c0", 0.6),
            glow("moon", 110, 70, 90, "#d9c8ff", 0.5),
            gradient("ground", [(0, "#0a0f18", 0), (1, "#05070c", 0.9)])]
    b = [f'<rect width="{w}" height="{h}" fill="url(#sky)"/>', stars(rnd, 160, w, h, 0.9),
         f'<rect width="{w}" height="{h}" fill="url(#moon)"/>', circle(110, 70, 26, "#e9e0ff", 0.85),
         circle(118, 64, 24, "#2a2440", 0.75),
         f'<rect width="{w}" height="{h}" fill="url(#aura)"/>']
    # The hooded vendor, standing in his own green light.
    x = 470
    b.append(path(f"M{x} 30 C{x - 40} 34 {x - 58} 70 {x - 58} 110 L{x - 80} 240 L{x + 80} 240 L{x + 58} 110 "
                  f"C{x + 58} 70 {x + 40} 34 {x} 30 Z", fill="#0e1418"))
    b.append(path(f"M{x} 30 C{x - 40} 34 {x - 58} 70 {x - 58} 110 L{x - 80} 240 M{x} 30 C{x + 40} 34 {x + 58} 70 {x + 58} 110 L{x + 80} 240",
                  stroke="#5fd0c0", width=2.5, opacity=0.6))
    b.append(path(f"M{x} 62 C{x - 22} 62 {x - 30} 84 {x - 30} 106 C{x - 30} 128 {x - 16} 140 {x} 140 "
                  f"C{x + 16} 140 {x + 30} 128 {x + 30} 106 C{x + 30} 84 {x + 22} 62 {x} 62 Z", fill="#03060a"))
    for dx, bend in ((-12, -6), (-4, 4), (4, -4), (12, 6)):
        b.append(path(f"M{x + dx} 100 C{x + dx + bend} 118 {x + dx - bend} 132 {x + dx} 150",
                      stroke="#5fd0c0", width=2.5, opacity=0.75))
    b.append(path(f"M{x - 58} 110 C{x - 30} 120 {x + 30} 120 {x + 58} 110", stroke="#5fd0c0", width=1.5, opacity=0.3))
    b.append(f'<rect width="{w}" height="{h}" fill="url(#ground)"/>')
    return svg(w, h, defs, "\n".join(b))


SCENES = {
    "back": back, "shortcut_back": shortcut_back, "map-0": map_system, "map-1": map_cosmodrome,
    "map-2": map_plaguelands, "map-3": map_moon, "map-4": map_venus, "map-5": map_mars,
    "map-6": map_tower, "map-7": map_events, "arms-header": arms_header, "xur-header": xur_header,
}

if __name__ == "__main__":
    for name, draw in SCENES.items():
        (ART / f"{name}.svg").write_text(draw())
