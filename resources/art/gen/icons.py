#!/usr/bin/env python3
"""Writes the shortcut menu's round page icons (art/icon-*.svg).

Every icon is the same badge, a dark disc with a fine ring, carrying one white glyph; the glyphs
are drawn here on a 120-unit square centred on (60, 60). Run it after changing a glyph:
    python3 resources/art/gen/icons.py
"""
import pathlib

ART = pathlib.Path(__file__).resolve().parent.parent

BADGE = """<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 120 120">
  <defs>
    <radialGradient id="disc" cx="0.42" cy="0.35" r="0.75">
      <stop offset="0" stop-color="#2d4068"/>
      <stop offset="0.7" stop-color="#15213d"/>
      <stop offset="1" stop-color="#0c1428"/>
    </radialGradient>
  </defs>
  <circle cx="60" cy="60" r="60" fill="url(#disc)"/>
  <circle cx="60" cy="60" r="56" fill="none" stroke="#ffffff" stroke-opacity="0.3" stroke-width="2.5"/>
  <g fill="none" stroke="#ffffff" stroke-width="4.5" stroke-linecap="round" stroke-linejoin="round">
{glyph}
  </g>
</svg>
"""

GLYPHS = {
    # All planets: a sun with three orbits and their planets.
    "all": """
    <circle cx="60" cy="60" r="8" fill="#ffffff" stroke="none"/>
    <circle cx="60" cy="60" r="19" stroke-width="2.5" stroke-opacity="0.8"/>
    <circle cx="60" cy="60" r="30" stroke-width="2.5" stroke-opacity="0.6"/>
    <circle cx="60" cy="60" r="40" stroke-width="2.5" stroke-opacity="0.4"/>
    <circle cx="73.4" cy="46.6" r="4.5" fill="#ffffff" stroke="none"/>
    <circle cx="34" cy="77" r="5.5" fill="#ffffff" stroke="none"/>
    <circle cx="95" cy="80" r="4.5" fill="#ffffff" stroke="none"/>""",
    # Earth: a globe with meridians and parallels.
    "earth": """
    <circle cx="60" cy="60" r="34"/>
    <ellipse cx="60" cy="60" rx="14" ry="34" stroke-width="3"/>
    <path d="M26 60 L94 60 M31 43 L89 43 M31 77 L89 77" stroke-width="3"/>""",
    # Moon: a crescent with craters.
    "moon": """
    <path d="M70 24 A36 36 0 1 0 96 70 A28 28 0 1 1 70 24 Z" fill="#ffffff" fill-opacity="0.95" stroke="none"/>
    <circle cx="44" cy="78" r="5" fill="#15213d" stroke="none"/>
    <circle cx="36" cy="58" r="3.5" fill="#15213d" stroke="none"/>
    <circle cx="58" cy="90" r="3" fill="#15213d" stroke="none"/>""",
    # Venus: a planet wrapped in swirling cloud bands.
    "venus": """
    <circle cx="60" cy="60" r="33"/>
    <path d="M31 48 C45 40 60 52 88 44" stroke-width="3.5"/>
    <path d="M27 63 C45 56 64 70 93 60" stroke-width="3.5"/>
    <path d="M34 78 C50 72 66 84 86 76" stroke-width="3.5"/>""",
    # Mars: a planet with a great canyon and two small moons.
    "mars": """
    <circle cx="56" cy="64" r="28"/>
    <path d="M34 60 C44 66 52 56 62 62 C68 66 74 60 80 64" stroke-width="3.5"/>
    <circle cx="48" cy="78" r="4" stroke-width="3"/>
    <circle cx="92" cy="32" r="5" fill="#ffffff" stroke="none"/>
    <circle cx="99" cy="52" r="3" fill="#ffffff" stroke="none"/>""",
    # Tower: the great broken sphere floating over the city's tower.
    "travel": """
    <path d="M60 18 A21 21 0 1 0 81 41 L68 41 L64 30 L70 20 A21 21 0 0 0 60 18 Z" fill="#ffffff" stroke="none"/>
    <path d="M75 18 L80 28 L86 25" fill="#ffffff" stroke-width="2"/>
    <path d="M54 98 L57 70 L63 70 L66 98 Z" fill="#ffffff" stroke-width="2.5"/>
    <path d="M38 98 L82 98 M44 86 L56 86 M64 86 L76 86 M48 76 L56 76 M64 76 L72 76" stroke-width="3.5"/>""",
    # Events: a calendar page with a star.
    "events": """
    <rect x="30" y="34" width="60" height="54" rx="7"/>
    <path d="M30 50 L90 50 M44 26 L44 40 M76 26 L76 40"/>
    <path d="M60 56 L64.4 65 L74 66.3 L67 73 L68.8 82.5 L60 78 L51.2 82.5 L53 73 L46 66.3 L55.6 65 Z" fill="#ffffff" stroke-width="2"/>""",
    # Missions: a waypoint diamond with its marker.
    "mission": """
    <path d="M60 22 L94 60 L60 98 L26 60 Z"/>
    <path d="M60 40 L76 60 L60 80 L44 60 Z" fill="#ffffff" stroke="none"/>""",
    # Arena: a shield with a chevron.
    "arena": """
    <path d="M60 24 L90 34 C90 66 80 84 60 96 C40 84 30 66 30 34 Z"/>
    <path d="M44 56 L60 68 L76 56 M44 44 L60 56 L76 44" stroke-width="4"/>""",
    # Arms Day: a rifle seen from the side.
    "arms": """
    <path d="M22 54 L80 54 L86 50 L100 50 L100 58 L84 60 L72 60 L66 72 L56 72 L58 62 L44 62 L40 70 L28 70 L30 62 L22 62 Z" fill="#ffffff" stroke-width="2"/>
    <path d="M48 50 L48 44 L66 44 L66 50" stroke-width="3"/>""",
    # Xur: the hooded vendor.
    "xur": """
    <path d="M60 20 C42 22 34 38 34 56 L28 96 L92 96 L86 56 C86 38 78 22 60 20 Z" fill="#ffffff" stroke="none"/>
    <path d="M60 36 C50 36 45 46 45 58 C45 68 52 74 60 74 C68 74 75 68 75 58 C75 46 70 36 60 36 Z" fill="#15213d" stroke="none"/>
    <path d="M52 62 C52 70 56 76 54 82 M60 62 C60 72 62 78 60 86 M68 62 C68 70 64 76 66 82" stroke="#ffffff" stroke-width="2.5"/>""",
    # The hub: linked nodes around a centre.
    "hub": """
    <circle cx="60" cy="60" r="9" fill="#ffffff" stroke="none"/>
    <path d="M60 60 L60 30 M60 60 L86 75 M60 60 L34 75" stroke-width="3.5"/>
    <path d="M60 30 L86 75 L34 75 Z" stroke-width="2.5" stroke-opacity="0.55"/>
    <circle cx="60" cy="28" r="7" fill="#ffffff" stroke="none"/>
    <circle cx="88" cy="76" r="7" fill="#ffffff" stroke="none"/>
    <circle cx="32" cy="76" r="7" fill="#ffffff" stroke="none"/>""",
    # Web pages: two links of a chain.
    "web": """
    <path d="M55 48 L63 40 C69 34 79 34 85 40 C91 46 91 56 85 62 L77 70" stroke-width="6"/>
    <path d="M65 72 L57 80 C51 86 41 86 35 80 C29 74 29 64 35 58 L43 50" stroke-width="6"/>
    <path d="M50 70 L70 50" stroke-width="6"/>""",
    # Settings: a gear.
    "sett": """
    <path d="M55 24 L65 24 L67 33 L74 36 L82 31 L89 38 L84 46 L87 53 L96 55 L96 65 L87 67 L84 74 L89 82 L82 89 L74 84 L67 87 L65 96 L55 96 L53 87 L46 84 L38 89 L31 82 L36 74 L33 67 L24 65 L24 55 L33 53 L36 46 L31 38 L38 31 L46 36 L53 33 Z" fill="#ffffff" stroke-width="2"/>
    <circle cx="60" cy="60" r="11" fill="#15213d" stroke="none"/>""",
}

if __name__ == "__main__":
    for name, glyph in GLYPHS.items():
        (ART / f"icon-{name}.svg").write_text(BADGE.format(glyph=glyph.strip("\n")))
