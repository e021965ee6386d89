#!/usr/bin/env python3
"""Writes the event pictures of the timer rows (art/event_N.svg).

A row shows its event's picture at low opacity over its light body, so the pictures are dark
silhouettes on transparency. They are drawn on a 224 x 160 canvas, the shape of a row's body.
The numbers are the event database's icon numbers. Run it after changing a picture:
    python3 resources/art/gen/events.py
"""
import pathlib

ART = pathlib.Path(__file__).resolve().parent.parent

FRAME = """<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 224 160">
  <g fill="#1b2233" stroke="#1b2233" stroke-linejoin="round" stroke-linecap="round">
{picture}
  </g>
</svg>
"""

PICTURES = {
    # Warsat: a satellite with two solar wings and a dish.
    1: """
    <g transform="rotate(-18 112 80)">
      <rect x="92" y="58" width="40" height="44" rx="5" stroke="none"/>
      <rect x="24" y="64" width="60" height="32" stroke="none"/>
      <rect x="140" y="64" width="60" height="32" stroke="none"/>
      <path d="M84 80 L92 80 M132 80 L140 80" stroke-width="6"/>
      <path d="M44 64 L44 96 M64 64 L64 96 M160 64 L160 96 M180 64 L180 96" stroke="#ffffff" stroke-opacity="0.55" stroke-width="3"/>
      <path d="M96 58 C96 40 128 40 128 58 Z" stroke="none"/>
      <path d="M112 46 L112 24" stroke-width="4"/>
      <circle cx="112" cy="22" r="5" stroke="none"/>
    </g>""",
    # Walker: a four-legged spider tank.
    2: """
    <path d="M70 78 C70 52 90 40 112 40 C134 40 154 52 154 78 Z" stroke="none"/>
    <rect x="62" y="76" width="100" height="16" rx="6" stroke="none"/>
    <path d="M154 56 L196 44" stroke-width="9"/>
    <path d="M72 90 L40 110 L26 150 M96 92 L84 120 L78 152 M128 92 L140 120 L146 152 M152 90 L184 110 L198 150" fill="none" stroke-width="9"/>
    <circle cx="98" cy="60" r="5" fill="#ffffff" fill-opacity="0.6" stroke="none"/>
    <circle cx="116" cy="60" r="5" fill="#ffffff" fill-opacity="0.6" stroke="none"/>""",
    # Ether resupply: a servitor, a sphere with one great eye and spines.
    3: """
    <circle cx="112" cy="80" r="46" stroke="none"/>
    <path d="M112 18 L112 34 M112 126 L112 142 M50 80 L66 80 M158 80 L174 80 M68 36 L80 48 M156 36 L144 48 M68 124 L80 112 M156 124 L144 112" stroke-width="8"/>
    <circle cx="112" cy="80" r="18" fill="#ffffff" fill-opacity="0.55" stroke="none"/>
    <circle cx="112" cy="80" r="9" stroke="none"/>""",
    # Target elimination: a crosshair over a skull.
    4: """
    <path d="M112 40 C88 40 76 56 76 76 C76 90 84 98 90 102 L90 116 L134 116 L134 102 C140 98 148 90 148 76 C148 56 136 40 112 40 Z" stroke="none"/>
    <circle cx="98" cy="80" r="9" fill="#ffffff" fill-opacity="0.6" stroke="none"/>
    <circle cx="126" cy="80" r="9" fill="#ffffff" fill-opacity="0.6" stroke="none"/>
    <path d="M104 104 L104 116 M112 104 L112 116 M120 104 L120 116" stroke="#ffffff" stroke-opacity="0.6" stroke-width="3"/>
    <circle cx="112" cy="80" r="62" fill="none" stroke-width="6"/>
    <path d="M112 8 L112 34 M112 126 L112 152 M40 80 L66 80 M158 80 L184 80" stroke-width="6"/>""",
    # Vex: a hexagonal head with its single eye and horns.
    5: """
    <path d="M112 30 L152 52 L152 104 L112 126 L72 104 L72 52 Z" stroke="none"/>
    <path d="M82 46 L60 16 M142 46 L164 16" stroke-width="9"/>
    <circle cx="112" cy="78" r="20" fill="#ffffff" fill-opacity="0.55" stroke="none"/>
    <circle cx="112" cy="78" r="10" stroke="none"/>
    <path d="M86 132 L112 150 L138 132" fill="none" stroke-width="7"/>""",
    # Hive ritual: a clawed crown around a burning orb.
    6: """
    <path d="M56 128 L66 52 L86 92 L98 30 L112 84 L126 30 L138 92 L158 52 L168 128 Z" stroke="none"/>
    <circle cx="112" cy="110" r="16" fill="#ffffff" fill-opacity="0.55" stroke="none"/>
    <path d="M112 96 C104 104 108 112 112 116 C116 112 120 104 112 96 Z" stroke="none"/>
    <path d="M48 140 L176 140" stroke-width="7"/>""",
    # Cabal strike: a heavy helmet with its visor slit.
    7: """
    <path d="M64 124 L64 70 C64 40 86 24 112 24 C138 24 160 40 160 70 L160 124 L140 140 L84 140 Z" stroke="none"/>
    <path d="M78 74 L146 74 L140 90 L84 90 Z" fill="#ffffff" fill-opacity="0.6" stroke="none"/>
    <path d="M92 110 L132 110 M96 122 L128 122" stroke="#ffffff" stroke-opacity="0.5" stroke-width="4"/>
    <path d="M60 60 L40 50 M164 60 L184 50" stroke-width="8"/>""",
    # Taken: a torn star around a hollow eye.
    8: """
    <path d="M112 14 L124 56 L168 30 L142 70 L196 80 L142 90 L168 130 L124 104 L112 146 L100 104 L56 130 L82 90 L28 80 L82 70 L56 30 L100 56 Z" stroke="none"/>
    <circle cx="112" cy="80" r="20" fill="#ffffff" fill-opacity="0.6" stroke="none"/>
    <circle cx="112" cy="80" r="11" stroke="none"/>""",
    # Iron Banner: a swallow-tailed flag on its pole.
    9: """
    <path d="M64 18 L64 150" stroke-width="8"/>
    <circle cx="64" cy="16" r="7" stroke="none"/>
    <path d="M68 26 L172 26 L148 58 L172 90 L68 90 Z" stroke="none"/>
    <path d="M96 44 L112 70 L128 44" fill="none" stroke="#ffffff" stroke-opacity="0.55" stroke-width="6"/>
    <path d="M44 150 L84 150" stroke-width="8"/>""",
    # Trials: a pyramid with an eye.
    10: """
    <path d="M112 18 L190 144 L34 144 Z" stroke="none"/>
    <path d="M80 100 C94 82 130 82 144 100 C130 118 94 118 80 100 Z" fill="#ffffff" fill-opacity="0.6" stroke="none"/>
    <circle cx="112" cy="100" r="9" stroke="none"/>
    <path d="M92 60 L132 60" stroke="#ffffff" stroke-opacity="0.45" stroke-width="4"/>""",
    # Xur: the hooded vendor, his face a nest of tendrils.
    11: """
    <path d="M112 10 C82 12 68 38 68 66 L56 150 L168 150 L156 66 C156 38 142 12 112 10 Z" stroke="none"/>
    <path d="M112 36 C96 36 88 52 88 70 C88 86 98 96 112 96 C126 96 136 86 136 70 C136 52 128 36 112 36 Z" fill="#ffffff" fill-opacity="0.55" stroke="none"/>
    <path d="M100 72 C100 86 106 96 102 108 M112 72 C112 90 116 100 112 114 M124 72 C124 86 118 96 122 108" fill="none" stroke-width="5"/>""",
    # Nightfall: a crescent moon with a falling star.
    12: """
    <path d="M120 20 A60 60 0 1 0 176 108 A46 46 0 1 1 120 20 Z" stroke="none"/>
    <path d="M150 34 L156 48 L170 50 L160 60 L162 74 L150 67 L138 74 L140 60 L130 50 L144 48 Z" stroke="none"/>
    <path d="M188 14 L166 36" stroke-width="4" stroke-opacity="0.7"/>""",
    # Any public event: a beacon with its alert mark.
    99: """
    <path d="M112 14 L170 80 L112 146 L54 80 Z" stroke="none"/>
    <path d="M112 46 L112 90" stroke="#ffffff" stroke-opacity="0.6" stroke-width="12"/>
    <circle cx="112" cy="112" r="7" fill="#ffffff" fill-opacity="0.6" stroke="none"/>
    <path d="M34 50 C24 62 24 98 34 110 M190 50 C200 62 200 98 190 110 M16 36 C0 56 0 104 16 124 M208 36 C224 56 224 104 208 124" fill="none" stroke-width="6"/>""",
}

if __name__ == "__main__":
    for number, picture in PICTURES.items():
        (ART / f"event_{number}.svg").write_text(FRAME.format(picture=picture.strip("\n")))
