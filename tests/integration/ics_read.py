#!/usr/bin/python3
# Reads an .ics file with Debian's python3-icalendar and prints what a calendar app would see
# as one JSON object: the calendar's name, its events and every parse error the reader noted.
import json
import sys

import icalendar

with open(sys.argv[1], "rb") as f:
    cal = icalendar.Calendar.from_ical(f.read())

errors = []
for component in cal.walk():
    errors += [f"{component.name}: {e}" for e in getattr(component, "errors", [])]

events = []
for ev in cal.walk("VEVENT"):
    item = {
        "uid": str(ev["UID"]),
        "start": int(ev.decoded("DTSTART").timestamp()),
        "stamp": int(ev.decoded("DTSTAMP").timestamp()),
        "summary": str(ev["SUMMARY"]),
        "location": str(ev.get("LOCATION", "")),
        "description": str(ev.get("DESCRIPTION", "")),
        "alarms": [int(a.decoded("TRIGGER").total_seconds()) for a in ev.walk("VALARM")],
    }
    if "DTEND" in ev:
        item["end"] = int(ev.decoded("DTEND").timestamp())
    events.append(item)

print(json.dumps({"name": str(cal.get("X-WR-CALNAME", "")), "events": events, "errors": errors}))
