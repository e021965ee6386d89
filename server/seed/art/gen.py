#!/usr/bin/env python3
"""Writes the pictures the seeded live data and Xur record name (server/seed/art/*.svg) and the
manifest the build rasterises them from (images.txt): activity backgrounds and icons, modifier,
reward, currency, enemy, item and perk icons.

They are drawn in the app's own style (navy badges, white glyphs, orange accents) from the
helpers of the app's scene script, with fixed random seeds, so the same script always writes the
same files. Run it after changing a picture:
    python3 server/seed/art/gen.py
"""
import math
import pathlib
import random
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent.parent / "resources" / "art" / "gen"))
from scenes import blob, circle, f, glow, gradient, path, rect, smooth, stars, svg, weapon  # noqa: E402

ORANGE = "#ff9926"
NAVY = ("#2d4068", "#15213d", "#0c1428")

# [SECTION] Glyphs ----------------------------------------------------------------------------
# White line drawings on a 100-unit square centred on (50, 50); the badges scale them.

G = {
    "skull": '<path d="M50 18 C30 18 22 32 22 46 C22 58 28 64 34 67 L34 80 L66 80 L66 67 C72 64 78 58 78 46 C78 32 70 18 50 18 Z"/>'
             '<circle cx="39" cy="48" r="7" fill="#fff"/><circle cx="61" cy="48" r="7" fill="#fff"/>'
             '<path d="M44 80 L44 72 M56 80 L56 72"/>',
    "crown": '<path d="M20 72 L24 32 L38 50 L50 24 L62 50 L76 32 L80 72 Z"/><path d="M22 82 L78 82"/>',
    "fall": '<path d="M64 20 A30 30 0 1 0 84 62 A24 24 0 1 1 64 20 Z" fill="#fff" stroke="none"/>'
            '<path d="M28 22 L40 40 M22 36 L34 48" stroke-width="5"/>',
    "sun": '<circle cx="50" cy="50" r="14" fill="#fff"/>' + "".join(
        f'<path d="M{f(50 + 22 * math.cos(a))} {f(50 + 22 * math.sin(a))} L{f(50 + 34 * math.cos(a))} {f(50 + 34 * math.sin(a))}"/>'
        for a in [i * math.pi / 4 for i in range(8)]),
    "bolt": '<path d="M56 14 L28 56 L48 56 L42 86 L72 42 L52 42 Z" fill="#fff" stroke-width="3"/>',
    "void": '<circle cx="50" cy="50" r="30"/><circle cx="50" cy="50" r="15" fill="#fff"/>'
            '<path d="M50 20 C70 28 74 44 66 56" stroke-width="4"/>',
    "blind": '<path d="M16 50 C30 28 70 28 84 50 C70 72 30 72 16 50 Z"/><circle cx="50" cy="50" r="9" fill="#fff"/>'
             '<path d="M22 80 L78 20"/>',
    "shield": '<path d="M50 16 L78 26 C78 56 68 74 50 86 C32 74 22 56 22 26 Z"/><path d="M50 30 L50 72 M36 46 L64 46" stroke-width="5"/>',
    "ammo": '<path d="M42 84 L42 40 C42 28 46 20 50 16 C54 20 58 28 58 40 L58 84 Z"/><path d="M42 66 L58 66"/>'
            '<path d="M20 80 L80 20" stroke="#ff9926"/>',
    "chevrons": '<path d="M22 26 L46 50 L22 74 M46 26 L70 50 L46 74 M70 34 L82 50 L70 66"/>',
    "crosshair": '<circle cx="50" cy="50" r="26"/><path d="M50 12 L50 34 M50 66 L50 88 M12 50 L34 50 M66 50 L88 50"/>'
                 '<circle cx="50" cy="50" r="5" fill="#fff"/>',
    "hourglass": '<path d="M28 16 L72 16 M28 84 L72 84 M32 16 C32 40 50 44 50 50 C50 56 32 60 32 84 M68 16 C68 40 50 44 50 50 C50 56 68 60 68 84"/>'
                 '<path d="M40 78 L60 78 L50 64 Z" fill="#fff" stroke-width="2"/>',
    "rampart": '<path d="M18 84 L18 40 L30 40 L30 28 L42 28 L42 40 L58 40 L58 28 L70 28 L70 40 L82 40 L82 84 Z"/><path d="M42 84 L42 64 C42 56 58 56 58 64 L58 84"/>',
    "burst": '<path d="M50 12 L58 38 L86 30 L64 50 L86 70 L58 62 L50 88 L42 62 L14 70 L36 50 L14 30 L42 38 Z" fill="#fff" stroke-width="3"/>',
    "flame": '<path d="M50 14 C58 32 74 40 74 60 C74 76 62 86 50 86 C38 86 26 76 26 60 C26 46 36 40 40 28 C44 38 46 44 52 46 C54 36 52 26 50 14 Z" fill="#fff" stroke-width="3"/>',
    "well": '<circle cx="50" cy="50" r="34" stroke-width="3"/><circle cx="50" cy="50" r="22" stroke-width="4"/><circle cx="50" cy="50" r="9" fill="#fff"/>'
            '<path d="M50 6 L50 16 M94 50 L84 50 M50 94 L50 84 M6 50 L16 50" stroke-width="4"/>',
    "coin": '<circle cx="50" cy="50" r="32"/><circle cx="50" cy="50" r="22" stroke-width="3"/>'
            '<path d="M50 36 L60 50 L50 64 L40 50 Z" fill="#fff" stroke-width="2"/>',
    "engram": '<path d="M50 14 L80 32 L80 68 L50 86 L20 68 L20 32 Z"/><path d="M50 14 L50 50 L80 68 M50 50 L20 68" stroke-width="4"/>',
    "shard": '<path d="M50 12 L66 36 L58 88 L42 88 L34 36 Z" fill="#fff" fill-opacity="0.35"/><path d="M50 12 L50 88 M34 36 L66 36" stroke-width="3"/>'
             '<path d="M22 56 L30 48 L34 70 Z M78 56 L70 48 L66 70 Z" fill="#fff" stroke-width="2"/>',
    "key": '<circle cx="34" cy="50" r="16"/><path d="M50 50 L86 50 M74 50 L74 64 M84 50 L84 60"/>',
    "token": '<path d="M50 14 L60 24 L74 20 L76 34 L88 42 L80 54 L86 68 L72 72 L66 86 L54 80 L42 88 L36 74 L22 72 L24 58 L14 46 L26 38 L24 24 L38 24 Z" stroke-width="4"/>'
             '<circle cx="50" cy="52" r="12" fill="#fff"/>',
    "medal": '<path d="M36 14 L44 40 M64 14 L56 40"/><circle cx="50" cy="60" r="22"/>'
             '<path d="M50 46 L54 56 L64 56 L56 62 L59 72 L50 66 L41 72 L44 62 L36 56 L46 56 Z" fill="#fff" stroke-width="2"/>',
    "essence": '<path d="M50 14 C60 32 72 44 72 60 C72 74 62 84 50 84 C38 84 28 74 28 60 C28 44 40 32 50 14 Z"/>'
               '<path d="M62 30 L66 22 L70 30 L78 34 L70 38 L66 46 L62 38 L54 34 Z" fill="#fff" stroke-width="1"/>',
    "motes": '<circle cx="36" cy="58" r="14" fill="#fff"/><circle cx="64" cy="42" r="10"/><circle cx="66" cy="74" r="7" fill="#fff"/><circle cx="30" cy="28" r="5" fill="#fff"/>',
    "tide": '<path d="M14 40 C26 30 38 50 50 40 C62 30 74 50 86 40 M14 60 C26 50 38 70 50 60 C62 50 74 70 86 60 M14 80 C26 70 38 90 50 80 C62 70 74 90 86 80"/>',
    "chain": '<path d="M38 62 L62 38"/><rect x="14" y="50" width="36" height="22" rx="11" transform="rotate(-45 32 61)"/>'
             '<rect x="50" y="28" width="36" height="22" rx="11" transform="rotate(-45 68 39)"/>',
    "reload": '<path d="M76 44 A28 28 0 1 0 72 66"/><path d="M80 26 L78 46 L60 40" fill="#fff" stroke-width="4"/>',
    "scope": '<circle cx="50" cy="50" r="30"/><circle cx="50" cy="50" r="12"/><path d="M50 8 L50 30 M50 70 L50 92"/>',
    "feather": '<path d="M78 18 C44 22 26 46 24 78 C50 76 74 56 78 18 Z"/><path d="M24 78 L60 38 M40 60 L54 60 M32 68 L46 68" stroke-width="4"/>',
    "hand": '<path d="M34 84 L30 52 C30 46 38 46 38 52 L38 26 C38 20 46 20 46 26 L46 22 C46 16 54 16 54 22 L54 26 C54 20 62 20 62 26 L62 34 C62 28 70 28 70 34 L70 62 C70 74 62 84 50 84 Z"/>',
    "drum": '<circle cx="50" cy="50" r="30"/>' + "".join(
        f'<circle cx="{f(50 + 18 * math.cos(a))}" cy="{f(50 + 18 * math.sin(a))}" r="5" fill="#fff" stroke="none"/>'
        for a in [i * math.pi / 3 for i in range(6)]),
    "eye": '<path d="M16 50 C30 28 70 28 84 50 C70 72 30 72 16 50 Z"/><circle cx="50" cy="50" r="12" fill="#fff"/>',
    "spire": '<path d="M50 10 L62 70 L50 90 L38 70 Z"/><path d="M26 56 L38 62 M74 56 L62 62 M50 34 L50 70"/>',
    "swords": '<path d="M22 22 L70 70 M78 22 L30 70 M62 78 L78 62 M22 62 L38 78 M22 22 L32 22 M22 22 L22 32 M78 22 L68 22 M78 22 L78 32"/>',
    "flag": '<path d="M30 88 L30 14"/><path d="M30 18 L76 18 L64 34 L76 50 L30 50" fill="#fff" fill-opacity="0.3"/>',
    "book": '<path d="M50 28 C40 20 24 20 16 24 L16 78 C24 74 40 74 50 82 C60 74 76 74 84 78 L84 24 C76 20 60 20 50 28 Z"/><path d="M50 28 L50 82"/>',
    "vanguard": '<path d="M50 12 L84 30 L76 68 L50 88 L24 68 L16 30 Z"/><path d="M50 30 L66 44 L58 70 L42 70 L34 44 Z" fill="#fff" stroke-width="2"/>',
    "gate": '<path d="M18 86 L18 40 C18 20 82 20 82 40 L82 86"/><path d="M32 86 L32 46 C32 34 68 34 68 46 L68 86"/><path d="M12 86 L88 86"/>',
}


def glyph(name, x, y, size, colour="#ffffff", width=6.0, opacity=1.0):
    """The glyph scaled into a size-wide square at (x, y); fill="#fff" parts follow the colour."""
    s = size / 100
    body = G[name].replace('fill="#fff"', f'fill="{colour}"')
    return (f'<g transform="translate({f(x)} {f(y)}) scale({s:.4f})" fill="none" stroke="{colour}" '
            f'stroke-width="{f(width)}" stroke-linecap="round" stroke-linejoin="round" opacity="{f(opacity)}">{body}</g>')


# [SECTION] Badges: modifiers, rewards, currencies, perks, activity icons -----------------------


def modifier_icon(name, accent):
    """A navy hexagon with a coloured rim: the tier box draws these at 20 x 20."""
    defs = [gradient("disc", [(0, NAVY[0], 1), (0.7, NAVY[1], 1), (1, NAVY[2], 1)],
                     kind="radial", cx="26", cy="22", r="46")]
    hexa = " ".join(f"{f(32 + 30 * math.cos(a))} {f(32 + 30 * math.sin(a))}"
                    for a in [math.pi / 6 + i * math.pi / 3 for i in range(6)])
    body = (f'<polygon points="{hexa}" fill="url(#disc)" stroke="{accent}" stroke-width="3"/>' +
            glyph(name, 14, 14, 36, width=8))
    return svg(64, 64, defs, body)


TIER_COLOURS = {2: ("#9fb3a0", "#2e3d30"), 4: ("#5aa0ff", "#173a66"), 5: ("#b48cff", "#3a2160"),
                6: ("#f2c94c", "#5a4510")}


def reward_icon(name, tier):
    """A rounded square in the rarity's colours; rewards and prices draw these at 18-20 units."""
    light, dark = TIER_COLOURS[tier]
    defs = [gradient("bg", [(0, light, 1), (1, dark, 1)], x2=0.4, y2=1)]
    body = (f'<rect x="2" y="2" width="60" height="60" rx="9" fill="url(#bg)"/>'
            f'<rect x="4" y="4" width="56" height="56" rx="7" fill="none" stroke="#ffffff" stroke-opacity="0.35" stroke-width="2"/>' +
            glyph(name, 12, 12, 40, width=7))
    return svg(64, 64, defs, body)


def perk_icon(name, accent=ORANGE):
    defs = [gradient("disc", [(0, NAVY[0], 1), (0.7, NAVY[1], 1), (1, NAVY[2], 1)],
                     kind="radial", cx="38", cy="32", r="70")]
    body = (circle(48, 48, 46, "url(#disc)") + circle(48, 48, 43, "none", 1, accent, 3) +
            glyph(name, 22, 22, 52, width=7))
    return svg(96, 96, defs, body)


def activity_icon(name, label=None):
    """White line art with a soft dark edge, for the top right of a tile's picture."""
    shadow = glyph(name, 28, 30, 140, "#000000", 12, 0.35)
    body = shadow + glyph(name, 26, 26, 140, width=7)
    if label:
        body += (f'<text x="96" y="186" font-family="Lato" font-weight="900" font-size="34" '
                 f'text-anchor="middle" fill="{ORANGE}">{label}</text>')
    return svg(192, 192, [], body)


# [SECTION] Activity backgrounds ---------------------------------------------------------------

W, H = 1000, 400


def ridge(rnd, base, amp, step, jag=0.5):
    pts = [(-20, H + 10)]
    x, y = -20, base
    while x < W + 40:
        y = base + rnd.uniform(-amp, amp) * (1 if rnd.random() > jag else 0.4)
        pts.append((x, y))
        x += rnd.uniform(step * 0.6, step * 1.4)
    pts.append((W + 40, H + 10))
    return smooth(pts, closed=False) + f" L{W + 40} {H + 10} L-20 {H + 10} Z"


def scene(seed, sky, haze, far, mid, ground, body_fn, sun=None, star_count=0):
    rnd = random.Random(seed)
    defs = [gradient("sky", [(0, sky[0], 1), (0.55, sky[1], 1), (1, sky[2], 1)]),
            glow("haze", haze[0], haze[1], haze[2], haze[3], haze[4]),
            gradient("floor", [(0, "#000", 0), (1, "#000", 0.55)]),
            gradient("vig", [(0, "#000", 0), (0.7, "#000", 0), (1, "#000", 0.5)], kind="radial",
                     cx=W / 2, cy=H / 2, r=W * 0.6)]
    b = [f'<rect width="{W}" height="{H}" fill="url(#sky)"/>']
    if star_count:
        b.append(stars(rnd, star_count, W, H * 0.7))
    if sun:
        defs.append(glow("sunglow", sun[0], sun[1], sun[2] * 4, sun[3], 0.6))
        b.append(f'<rect width="{W}" height="{H}" fill="url(#sunglow)"/>')
        b.append(circle(sun[0], sun[1], sun[2], sun[4]))
    b.append(f'<rect width="{W}" height="{H}" fill="url(#haze)"/>')
    b.append(path(ridge(rnd, far[0], far[1], 70), fill=far[2], opacity=0.85))
    b.append(body_fn(rnd))
    b.append(path(ridge(rnd, mid[0], mid[1], 110), fill=mid[2]))
    b.append(path(ridge(rnd, ground[0], ground[1], 160, 0.8), fill=ground[2]))
    b.append(f'<rect width="{W}" height="{H}" fill="url(#floor)"/>')
    b.append(f'<rect width="{W}" height="{H}" fill="url(#vig)"/>')
    return svg(W, H, defs, "\n".join(b))


def spires(rnd, xs, base, colour, light):
    out = []
    for x in xs:
        h = rnd.uniform(140, 260)
        w = rnd.uniform(16, 30)
        out.append(path(f"M{f(x - w)} {base} L{f(x)} {f(base - h)} L{f(x + w)} {base} Z", fill=colour))
        out.append(path(f"M{f(x)} {f(base - h)} L{f(x + w)} {base}", stroke=light, width=2, opacity=0.6))
    return "".join(out)


def glass_reliquary():
    def body(rnd):
        return (spires(rnd, [560, 640, 700, 820], 330, "#0f3a3a", "#8ff0d8") +
                path("M600 330 L640 120 L680 330 Z", fill="#bff6e6", opacity=0.25) +
                "".join(circle(rnd.uniform(0, W), rnd.uniform(80, 300), rnd.uniform(1, 3), "#aef5e0",
                               rnd.uniform(0.2, 0.7)) for _ in range(50)))
    return scene(3, ("#0e2a2e", "#1f5a52", "#0a1a1c"), (640, 200, 420, "#7fe0c8", 0.45),
                 (250, 30, "#123c3a"), (320, 22, "#0b2a29"), (360, 14, "#061716"), body)


def cosmodrome_ship():
    def body(rnd):
        hull = path("M180 300 L240 150 L330 120 L520 130 L600 175 L640 300 Z", fill="#2a3440")
        ribs = "".join(path(f"M{x} {f(140 + (x - 240) * 0.05)} L{x - 10} 300", stroke="#4a5868", width=4)
                       for x in range(260, 600, 34))
        tower = rect(760, 120, 26, 200, "#26303a") + rect(740, 110, 66, 14, "#26303a") + \
            path("M773 110 L773 70", stroke="#26303a", width=5) + circle(773, 66, 5, ORANGE)
        return hull + ribs + tower
    return scene(7, ("#35507a", "#9aa9c0", "#e2d9cc"), (760, 260, 500, "#ffd8a0", 0.5),
                 (250, 35, "#6a7c92"), (300, 20, "#4a5a6c"), (350, 12, "#d8dde6"), body,
                 sun=(820, 210, 26, "#ffd8a0", "#fff2d8"))


def mars_city():
    def body(rnd):
        out = []
        for i in range(9):
            x = 120 + i * 95 + rnd.uniform(-20, 20)
            h = rnd.uniform(70, 190)
            w = rnd.uniform(36, 60)
            out.append(rect(x, 300 - h, w, h + 30, "#5a2414"))
            out.append(rect(x + w * 0.2, 300 - h + 12, w * 0.15, h * 0.6, "#ffb070", 0.25))
        return "".join(out)
    return scene(11, ("#3a1410", "#b04a22", "#e0905a"), (300, 230, 500, "#ffcf8a", 0.55),
                 (260, 25, "#8a3a1e"), (310, 30, "#6a2614"), (355, 18, "#3a140a"), body,
                 sun=(300, 150, 40, "#ffcf8a", "#ffe9c0"))


def moon_amphitheatre():
    def body(rnd):
        arena = path("M300 320 C300 240 700 240 700 320 Z", fill="#3a4250")
        rings = "".join(path(f"M{300 + k * 30} 320 C{300 + k * 30} {252 + k * 8} {700 - k * 30} {252 + k * 8} {700 - k * 30} 320",
                             stroke="#8090a8", width=2, opacity=0.5) for k in range(5))
        beacon = path("M500 250 L500 140", stroke=ORANGE, width=6, opacity=0.8) + circle(500, 136, 9, ORANGE)
        earth = circle(180, 90, 46, "#2a66b0") + path(blob(rnd, 170, 84, 22, 14, 0.4), fill="#3f8a4a") + \
            circle(192, 82, 46, "#0c1428", 0.35)
        return earth + arena + rings + beacon
    return scene(13, ("#05070f", "#10182a", "#2a3040"), (500, 300, 360, "#ff9926", 0.25),
                 (270, 20, "#2a303a"), (320, 14, "#3c4450"), (360, 10, "#6a7280"), body, star_count=220)


def mercury_terrace():
    def body(rnd):
        out = []
        for i, x in enumerate((260, 420, 580, 740)):
            h = 120 + (i % 2) * 60
            out.append(path(f"M{x - 50} 310 L{x - 30} {310 - h} L{x + 30} {310 - h} L{x + 50} 310 Z", fill="#5a4a20"))
            out.append(rect(x - 22, 310 - h - 14, 44, 14, "#d9b860", 0.85))
            out.append(circle(x, 310 - h + 30, 8, "#fff1b0", 0.9))
        return "".join(out)
    return scene(17, ("#2a1e08", "#a87a2a", "#f0d08a"), (500, 260, 520, "#fff1b0", 0.5),
                 (270, 18, "#7a5a20"), (315, 16, "#5a4214"), (355, 10, "#2a1e08"), body,
                 sun=(500, 120, 70, "#fff1b0", "#fffbe8"))


def reef_arena(seed, hue):
    tints = {"violet": ("#12081f", "#3a1f6a", "#7a4ab0", "#c9a0ff"),
             "teal": ("#061420", "#16405a", "#3a8aa0", "#9ff0ff"),
             "ember": ("#1a0808", "#5a1a2a", "#b0503a", "#ffc080")}[hue]

    def body(rnd):
        out = []
        for _ in range(14):
            x, y = rnd.uniform(0, W), rnd.uniform(40, 220)
            out.append(path(blob(rnd, x, y, rnd.uniform(10, 40), rnd.uniform(6, 20), 0.4, 9), fill="#0a0a14", opacity=0.8))
        ring = "".join(path(f"M{500 - r} 300 A{r} {r * 0.22} 0 0 1 {500 + r} 300", stroke=tints[3], width=3, opacity=0.6 - k * 0.1)
                       for k, r in enumerate((300, 240, 180)))
        gate = glyph("gate", 420, 150, 160, tints[3], 5, 0.75)
        return "".join(out) + ring + gate
    return scene(seed, (tints[0], tints[1], tints[2]), (500, 240, 520, tints[3], 0.4),
                 (280, 20, "#0c0a18"), (320, 12, "#120e20"), (360, 8, "#06040c"), body, star_count=260)


# [SECTION] Enemies and items -----------------------------------------------------------------


def portrait(tint, head):
    defs = [gradient("bg", [(0, tint[0], 1), (1, tint[1], 1)]),
            glow("rim", 128, 110, 150, tint[2], 0.5)]
    body = (f'<rect width="256" height="256" fill="url(#bg)"/><rect width="256" height="256" fill="url(#rim)"/>' +
            head + f'<rect y="190" width="256" height="66" fill="#000" opacity="0.35"/>')
    return svg(256, 256, defs, body)


ENEMIES = {
    "fallen": portrait(("#1a2a4a", "#05080f", "#7fb0ff"),
                       path("M128 40 C88 40 70 80 70 120 L90 200 L166 200 L186 120 C186 80 168 40 128 40 Z", fill="#101820") +
                       "".join(circle(x, y, 7, "#9fd0ff") for x, y in ((108, 102), (148, 102), (114, 124), (142, 124))) +
                       path("M96 60 L70 20 M160 60 L186 20", stroke="#101820", width=8)),
    "hive": portrait(("#1f2a12", "#060804", "#b8ff6a"),
                     path("M128 30 L176 70 L168 150 L128 200 L88 150 L80 70 Z", fill="#14180c") +
                     path("M128 30 L128 80 M96 56 L112 90 M160 56 L144 90", stroke="#3a4420", width=6) +
                     circle(128, 118, 14, "#c8ff7a") + circle(128, 118, 6, "#f4ffe0")),
    "vex": portrait(("#3a3010", "#0a0804", "#ffe08a"),
                    rect(88, 40, 80, 150, "#2a2618", rx=10) + rect(96, 120, 64, 90, "#1a1810") +
                    circle(128, 92, 22, "#ffe9a0") + circle(128, 92, 10, "#fffbe8") +
                    path("M88 60 L60 40 M168 60 L196 40", stroke="#2a2618", width=8)),
    "cabal": portrait(("#3a1a10", "#0a0604", "#ffb080"),
                      path("M70 70 C70 40 186 40 186 70 L196 170 L60 170 Z", fill="#2a1a14") +
                      rect(84, 96, 88, 22, ORANGE, 0.9) + rect(60, 170, 136, 30, "#20140e")),
    "taken": portrait(("#101010", "#000000", "#ffffff"),
                      path("M128 36 C92 36 74 74 74 110 C74 150 96 180 128 200 C160 180 182 150 182 110 C182 74 164 36 128 36 Z",
                           fill="#000", stroke="#ffffff", width=4) +
                      circle(128, 104, 16, "#ffffff") +
                      "".join(path(f"M{x} {y} L{x + dx} {y + dy}", stroke="#ffffff", width=3, opacity=0.7)
                              for x, y, dx, dy in ((78, 80, -30, -20), (178, 80, 30, -20), (90, 170, -24, 24), (166, 170, 24, 24)))),
}


def item_icon(kind, tier, accent="#ffffff"):
    light, dark = TIER_COLOURS[tier]
    defs = [gradient("bg", [(0, light, 0.9), (0.45, dark, 1), (1, "#05070c", 1)], x2=0.5, y2=1),
            glow("shine", 140, 50, 120, "#ffffff", 0.25)]
    b = [f'<rect width="192" height="192" fill="url(#bg)"/>', f'<rect width="192" height="192" fill="url(#shine)"/>']
    if kind in ("rifle", "scout", "sniper", "auto", "pulse"):
        barrel = {"rifle": 72, "scout": 84, "sniper": 100, "auto": 60, "pulse": 70}[kind]
        b.append(weapon(104, 104, 1.05, accent, barrel, kind in ("scout", "sniper", "pulse")))
    elif kind == "cannon":
        # A revolver: barrel with its rib, frame and cylinder, hammer, curved grip and guard.
        b.append(path("M64 86 L168 86 L168 100 L64 100 Z M70 80 L156 80 L156 86 L70 86 Z "
                      "M52 84 L64 78 L70 84 Z", fill=accent))
        b.append(path("M56 86 L104 86 L108 118 L78 122 Z", fill=accent))
        b.append(circle(90, 104, 17, accent) + circle(90, 104, 17, "none", 1, dark, 2.5))
        b.append("".join(path(f"M{x} 92 L{x} 116", stroke=dark, width=2.5, opacity=0.7) for x in (84, 90, 96)))
        b.append(path("M62 112 L84 118 C80 134 78 146 76 158 L50 156 C52 140 56 124 62 112 Z", fill=accent))
        b.append(path("M84 120 C86 134 100 134 104 120", stroke=accent, width=4))
    elif kind == "fusion":
        b.append(path("M26 100 L70 80 L160 80 L172 92 L172 108 L160 118 L70 118 Z", fill=accent))
        b.append("".join(circle(100 + k * 18, 99, 6, ORANGE) for k in range(3)))
        b.append(path("M60 118 L52 150 L70 150 L80 118 Z", fill=accent))
    else:
        b.append(glyph(kind, 36, 36, 120, accent, 7))
    b.append('<rect x="3" y="3" width="186" height="186" fill="none" stroke="#ffffff" stroke-opacity="0.55" stroke-width="4"/>')
    return svg(192, 192, defs, "".join(b))


def banner(colour, glyph_name):
    defs = [gradient("bg", [(0, colour, 0), (1, colour, 0.85)], x2=1, y2=0)]
    body = (f'<rect width="384" height="96" fill="url(#bg)"/>' +
            "".join(path(f"M{x} 96 L{x + 40} 0", stroke="#ffffff", width=3, opacity=0.15) for x in range(120, 384, 28)) +
            glyph(glyph_name, 292, 8, 80, "#ffffff", 6, 0.9))
    return svg(384, 96, defs, body)


# [SECTION] The set ---------------------------------------------------------------------------
# output path (as the seed names it, below the image host), size, drawing

IMAGES = [
    ("img/destiny/pgcr/glass_reliquary.jpg", "1000x400", glass_reliquary),
    ("img/destiny/pgcr/vanguard_playlist.jpg", "1000x400", cosmodrome_ship),
    ("img/destiny/pgcr/ninth_choir.jpg", "1000x400", mars_city),
    ("img/destiny/pgcr/glass_amphitheatre.jpg", "1000x400", moon_amphitheatre),
    ("img/destiny/pgcr/sunken_terrace.jpg", "1000x400", mercury_terrace),
    ("img/destiny/pgcr/tidal_gauntlet_1.jpg", "1000x400", lambda: reef_arena(21, "violet")),
    ("img/destiny/pgcr/tidal_gauntlet_2.jpg", "1000x400", lambda: reef_arena(22, "teal")),
    ("img/destiny/pgcr/tidal_gauntlet_3.jpg", "1000x400", lambda: reef_arena(23, "ember")),
    ("img/destiny/activities/nightfall.png", "384x384", lambda: activity_icon("fall")),
    ("img/destiny/activities/strike.png", "384x384", lambda: activity_icon("vanguard")),
    ("img/destiny/activities/story.png", "384x384", lambda: activity_icon("book")),
    ("img/destiny/activities/crucible_weekly.png", "384x384", lambda: activity_icon("swords")),
    ("img/destiny/activities/crucible_daily.png", "384x384", lambda: activity_icon("flag")),
    ("img/destiny/activities/gauntlet_1.png", "384x384", lambda: activity_icon("gate", "I")),
    ("img/destiny/activities/gauntlet_2.png", "384x384", lambda: activity_icon("gate", "II")),
    ("img/destiny/activities/gauntlet_3.png", "384x384", lambda: activity_icon("gate", "III")),
]
for stem, g, accent in (("heroic", "skull", ORANGE), ("epic", "crown", ORANGE), ("nightfall", "fall", "#b48cff"),
                        ("solar_flare", "sun", "#ff9a3c"), ("arc_storm", "bolt", "#7fd3ff"), ("void_tide", "void", "#b98cff"),
                        ("blackout", "blind", "#9aa7c0"), ("ironclad", "shield", "#9aa7c0"), ("scarcity", "ammo", ORANGE),
                        ("quickened", "chevrons", ORANGE), ("marksman", "crosshair", ORANGE), ("hardened", "hourglass", "#9aa7c0"),
                        ("rampart", "rampart", "#9aa7c0"), ("reckless", "burst", "#ff5a4a"), ("ember_rain", "flame", "#ff9a3c"),
                        ("gravity_well", "well", "#b98cff")):
    IMAGES.append((f"img/destiny/modifiers/{stem}.png", "64x64", lambda g=g, a=accent: modifier_icon(g, a)))
for stem, g, tier in (("radiant_shard", "shard", 5), ("radiant_energy", "essence", 4), ("legendary_engram", "engram", 5),
                      ("exotic_engram", "engram", 6), ("vanguard_commendation", "medal", 4), ("crucible_commendation", "medal", 5),
                      ("reef_key", "key", 5), ("starlit_essence", "essence", 6), ("lumen", "coin", 2),
                      ("vagrant_coin", "coin", 6), ("gunsmith_token", "token", 4), ("motes_of_dusk", "motes", 4)):
    IMAGES.append((f"img/destiny/rewards/{stem}.png", "64x64", lambda g=g, t=tier: reward_icon(g, t)))
for stem in ENEMIES:
    IMAGES.append((f"img/destiny/enemies/{stem}.jpg", "256x256", lambda s=stem: ENEMIES[s]))
for stem, kind, tier, accent in (("cinder_hymn", "pulse", 5, "#ffd9b0"), ("quiet_meridian", "scout", 5, "#e8ecf4"),
                                 ("lantern_of_ashgrove", "cannon", 5, "#d8f0ff"), ("tessellate_sr4", "sniper", 4, "#e8ecf4"),
                                 ("harrow_6", "auto", 4, "#e8ecf4"), ("bellwethers_oath", "fusion", 5, "#f4e6d2"),
                                 ("crown_of_the_seventh_tide", "crown", 6, "#fff4d0"), ("emberwake_vest", "flame", 6, "#fff4d0"),
                                 ("grasp_of_the_long_night", "hand", 6, "#fff4d0"), ("verdict_of_embers", "cannon", 6, "#fff4d0"),
                                 ("the_stilled_hour", "sniper", 6, "#fff4d0"), ("hymn_of_lost_tides", "tide", 5, "#e8ecf4"),
                                 ("vagrant_engram", "engram", 6, "#fff4d0"), ("dusk_glimmer_cache", "motes", 4, "#e8ecf4")):
    IMAGES.append((f"img/destiny/items/{stem}.jpg", "192x192", lambda k=kind, t=tier, a=accent: item_icon(k, t, a)))
IMAGES += [
    ("img/destiny/items/banner_exotic.png", "384x96", lambda: banner("#8a6d1a", "spire")),
    ("img/destiny/items/banner_foundry.png", "384x96", lambda: banner("#5c0f7f", "token")),
]
for stem, g in (("tidal_pull", "tide"), ("chain_reaction", "chain"), ("second_wind", "reload"), ("steady_aim", "scope"),
                ("featherfall", "feather"), ("iron_grip", "hand"), ("deep_drum", "drum"), ("watchful_eye", "eye"),
                ("kindling", "flame"), ("static_charge", "bolt"), ("hollow_point", "crosshair"), ("last_stand", "shield"),
                ("quickdraw", "chevrons"), ("gravity_lance", "well")):
    IMAGES.append((f"img/destiny/perks/{stem}.png", "96x96", lambda g=g: perk_icon(g)))


def source_name(output):
    return output.replace("img/destiny/", "").replace("/", "-").rsplit(".", 1)[0] + ".svg"


if __name__ == "__main__":
    lines = ["# The pictures the seeded live data and Xur record name, below the image host.",
             "# Written by gen.py with the SVG files next to it; the build rasterises them into",
             "# build/server-images, which larkspan-server --seed-images copies onto /bungie.", ""]
    for old in HERE.glob("*.svg"):
        old.unlink()
    for output, size, draw in IMAGES:
        (HERE / source_name(output)).write_text(draw())
        lines.append(f"{output:48} {size:9} 1 {source_name(output)}")
    (HERE / "images.txt").write_text("\n".join(lines) + "\n")
