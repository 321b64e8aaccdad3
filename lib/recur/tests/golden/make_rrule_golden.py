#!/usr/bin/python3
"""Writes rrule_golden.json: occurrence lists of recurrence rules as python3-dateutil (Debian)
computes them with dateutil.rrule, for lib/recur's expander to match exactly.

Run with Debian's Python, which has the package: /usr/bin/python3 make_rrule_golden.py

Two kinds of case: the examples of RFC 5545 section 3.8.5.3 with a few more of the same kinds,
and a seeded set of random rules. Times are floating (no zone); an UNTIL written with `Z` is
handed to dateutil without it, as lib/recur reads both alike. The random rules stay where the
two expanders are meant to agree: BYDAY items do not mix ordinals and plain days (dateutil
intersects them), a weekly rule with BYSETPOS starts on its week's first day (dateutil's first
week begins at DTSTART), and no combination that RFC 5545 forbids is made."""

import json
import os
import random
import signal
from datetime import datetime, timedelta

from dateutil.rrule import rrulestr

FORMAT = "%Y%m%dT%H%M%S"

# (name, DTSTART, RRULE, window start, window end)
EXAMPLES = [
    ("daily, 10 occurrences", "19970902T090000", "FREQ=DAILY;COUNT=10", None, None),
    ("daily until 24 December 1997", "19970902T090000", "FREQ=DAILY;UNTIL=19971224T000000Z", None, None),
    ("every other day", "19970902T090000", "FREQ=DAILY;INTERVAL=2", None, "19971225T000000"),
    ("every 10 days, 5 occurrences", "19970902T090000", "FREQ=DAILY;INTERVAL=10;COUNT=5", None, None),
    ("every day in January for 3 years, yearly", "19980101T090000",
     "FREQ=YEARLY;UNTIL=20000131T140000Z;BYMONTH=1;BYDAY=SU,MO,TU,WE,TH,FR,SA", None, None),
    ("every day in January for 3 years, daily", "19980101T090000",
     "FREQ=DAILY;UNTIL=20000131T140000Z;BYMONTH=1", None, None),
    ("weekly, 10 occurrences", "19970902T090000", "FREQ=WEEKLY;COUNT=10", None, None),
    ("weekly until 24 December 1997", "19970902T090000", "FREQ=WEEKLY;UNTIL=19971224T000000Z", None, None),
    ("every other week", "19970902T090000", "FREQ=WEEKLY;INTERVAL=2;WKST=SU", None, "19980301T000000"),
    ("weekly on Tuesday and Thursday for five weeks, until", "19970902T090000",
     "FREQ=WEEKLY;UNTIL=19971007T000000Z;WKST=SU;BYDAY=TU,TH", None, None),
    ("weekly on Tuesday and Thursday for five weeks, count", "19970902T090000",
     "FREQ=WEEKLY;COUNT=10;WKST=SU;BYDAY=TU,TH", None, None),
    ("every other week on Monday, Wednesday and Friday", "19970901T090000",
     "FREQ=WEEKLY;INTERVAL=2;UNTIL=19971224T000000Z;WKST=SU;BYDAY=MO,WE,FR", None, None),
    ("every other week on Tuesday and Thursday, 8 occurrences", "19970902T090000",
     "FREQ=WEEKLY;INTERVAL=2;COUNT=8;WKST=SU;BYDAY=TU,TH", None, None),
    ("monthly on the first Friday, 10 occurrences", "19970905T090000", "FREQ=MONTHLY;COUNT=10;BYDAY=1FR", None, None),
    ("monthly on the first Friday until 24 December 1997", "19970905T090000",
     "FREQ=MONTHLY;UNTIL=19971224T000000Z;BYDAY=1FR", None, None),
    ("every other month on the first and last Sunday", "19970907T090000",
     "FREQ=MONTHLY;INTERVAL=2;COUNT=10;BYDAY=1SU,-1SU", None, None),
    ("monthly on the second-to-last Monday, 6 months", "19970922T090000", "FREQ=MONTHLY;COUNT=6;BYDAY=-2MO",
     None, None),
    ("monthly on the third-to-last day", "19970928T090000", "FREQ=MONTHLY;BYMONTHDAY=-3", None, "19980301T000000"),
    ("monthly on the 2nd and 15th, 10 occurrences", "19970902T090000", "FREQ=MONTHLY;COUNT=10;BYMONTHDAY=2,15",
     None, None),
    ("monthly on the first and last day, 10 occurrences", "19970930T090000",
     "FREQ=MONTHLY;COUNT=10;BYMONTHDAY=1,-1", None, None),
    ("every 18 months on the 10th to 15th, 10 occurrences", "19970910T090000",
     "FREQ=MONTHLY;INTERVAL=18;COUNT=10;BYMONTHDAY=10,11,12,13,14,15", None, None),
    ("every Tuesday, every other month", "19970902T090000", "FREQ=MONTHLY;INTERVAL=2;BYDAY=TU", None,
     "19980401T000000"),
    ("yearly in June and July, 10 occurrences", "19970610T090000", "FREQ=YEARLY;COUNT=10;BYMONTH=6,7", None, None),
    ("every other year in January to March, 10 occurrences", "19970310T090000",
     "FREQ=YEARLY;INTERVAL=2;COUNT=10;BYMONTH=1,2,3", None, None),
    ("every third year on days 1, 100 and 200, 10 occurrences", "19970101T090000",
     "FREQ=YEARLY;INTERVAL=3;COUNT=10;BYYEARDAY=1,100,200", None, None),
    ("every 20th Monday of the year", "19970519T090000", "FREQ=YEARLY;BYDAY=20MO", None, "20000101T000000"),
    ("Monday of week 20", "19970512T090000", "FREQ=YEARLY;BYWEEKNO=20;BYDAY=MO", None, "20000101T000000"),
    ("every Thursday in March", "19970313T090000", "FREQ=YEARLY;BYMONTH=3;BYDAY=TH", None, "20000101T000000"),
    ("every Thursday in June, July and August", "19970605T090000", "FREQ=YEARLY;BYDAY=TH;BYMONTH=6,7,8", None,
     "20000101T000000"),
    ("every Friday the 13th", "19970902T090000", "FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13", None, "20000101T000000"),
    ("the first Saturday after the first Sunday", "19970913T090000",
     "FREQ=MONTHLY;BYDAY=SA;BYMONTHDAY=7,8,9,10,11,12,13", None, "19980701T000000"),
    ("US presidential election day", "19961105T090000",
     "FREQ=YEARLY;INTERVAL=4;BYMONTH=11;BYDAY=TU;BYMONTHDAY=2,3,4,5,6,7,8", None, "20250101T000000"),
    ("the third of Tuesday, Wednesday or Thursday, 3 months", "19970904T090000",
     "FREQ=MONTHLY;COUNT=3;BYDAY=TU,WE,TH;BYSETPOS=3", None, None),
    ("the second-to-last weekday of the month", "19970929T090000",
     "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-2", None, "19980701T000000"),
    ("every 3 hours from 9:00 to 17:00", "19970902T090000", "FREQ=HOURLY;INTERVAL=3;UNTIL=19970902T170000Z",
     None, None),
    ("every 15 minutes, 6 occurrences", "19970902T090000", "FREQ=MINUTELY;INTERVAL=15;COUNT=6", None, None),
    ("every hour and a half, 4 occurrences", "19970902T090000", "FREQ=MINUTELY;INTERVAL=90;COUNT=4", None, None),
    ("every 20 minutes from 9:00 to 16:40, daily", "19970902T090000",
     "FREQ=DAILY;BYHOUR=9,10,11,12,13,14,15,16;BYMINUTE=0,20,40", None, "19970904T000000"),
    ("every 20 minutes from 9:00 to 16:40, minutely", "19970902T090000",
     "FREQ=MINUTELY;INTERVAL=20;BYHOUR=9,10,11,12,13,14,15,16", None, "19970904T000000"),
    ("week start Monday", "19970805T090000", "FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=MO", None, None),
    ("week start Sunday", "19970805T090000", "FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=SU", None, None),
    ("15th and 30th, February skipped", "20070115T090000", "FREQ=MONTHLY;BYMONTHDAY=15,30;COUNT=5", None, None),
    # More of the same kinds.
    ("week 1 starting in December", "20180101T000000", "FREQ=YEARLY;BYWEEKNO=1;BYDAY=MO,SU", None,
     "20300101T000000"),
    ("week 53", "20150101T000000", "FREQ=YEARLY;BYWEEKNO=53;BYDAY=TH", None, "20400101T000000"),
    ("last week of the year", "20150101T000000", "FREQ=YEARLY;BYWEEKNO=-1;BYDAY=WE", None, "20300101T000000"),
    ("week 1 with a Sunday week start", "20180101T080000", "FREQ=YEARLY;BYWEEKNO=1;WKST=SU;BYDAY=SU,SA", None,
     "20300101T000000"),
    ("all days of week 10", "20240101T120000", "FREQ=YEARLY;BYWEEKNO=10", None, "20270101T000000"),
    ("the last weekday of each month", "20240101T180000", "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1", None,
     "20260101T000000"),
    ("the first and last hour set of a day", "20240101T000000", "FREQ=DAILY;BYHOUR=9,12,17;BYSETPOS=1,-1", None,
     "20240201T000000"),
    ("the last day of February, yearly", "20240229T060000", "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-1", None,
     "20340101T000000"),
    ("leap days", "20240229T060000", "FREQ=YEARLY", None, "21050101T000000"),
    ("the 31st of each month", "20240131T060000", "FREQ=MONTHLY", None, "20260101T000000"),
    ("month ends", "20240131T060000", "FREQ=MONTHLY;BYMONTHDAY=-1", None, "20260101T000000"),
    ("hourly at a quarter past", "20240101T061500", "FREQ=HOURLY", None, "20240103T000000"),
    ("hourly in office hours", "20240101T000000", "FREQ=HOURLY;BYHOUR=9,10,11;BYMINUTE=0,30", None,
     "20240110T000000"),
    ("hourly on Mondays at 9", "20240101T000000", "FREQ=HOURLY;BYDAY=MO;BYHOUR=9", None, "20240301T000000"),
    ("daily at 9 with a date limit", "20240601T000000", "FREQ=DAILY;BYHOUR=9;UNTIL=20240603T235959", None, None),
    ("yearly on day 366 and -1", "20200101T000000", "FREQ=YEARLY;BYYEARDAY=366,-1", None, "20300101T000000"),
    ("the second Sunday of March and first of November", "20070101T020000",
     "FREQ=YEARLY;BYMONTH=3,11;BYDAY=2SU", None, "20250101T000000"),
    ("the last Friday of the year", "20200101T000000", "FREQ=YEARLY;BYDAY=-1FR", None, "20300101T000000"),
    ("every 2 weeks from a Monday", "20240101T063000", "FREQ=WEEKLY;INTERVAL=2", None, "20250101T000000"),
    ("never: 30 February", "20240101T000000", "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30", None, "20400101T000000"),
    ("huge COUNT", "20240101T000000", "FREQ=DAILY;COUNT=18446744073709551615", "20240301T000000",
     "20240401T000000"),
    ("COUNT ending before the window", "20240101T000000", "FREQ=DAILY;COUNT=20", "20240301T000000",
     "20240401T000000"),
    ("COUNT ending inside the window", "20240101T000000", "FREQ=DAILY;COUNT=70", "20240301T000000",
     "20240401T000000"),
    ("COUNT of a busy daily rule", "20240101T000000", "FREQ=DAILY;BYHOUR=1,2,3;BYMINUTE=5,10;COUNT=500",
     "20240301T000000", "20240401T000000"),
]

SPANS = {
    "MINUTELY": timedelta(days=2),
    "HOURLY": timedelta(days=20),
    "DAILY": timedelta(days=400),
    "WEEKLY": timedelta(days=1200),
    "MONTHLY": timedelta(days=3000),
    "YEARLY": timedelta(days=12000),
}
DAYS = ["MO", "TU", "WE", "TH", "FR", "SA", "SU"]


def sample(rng, low, high, most, negatives=False):
    values = set()
    for _ in range(rng.randint(1, most)):
        v = rng.randint(low, high)
        values.add(-v if negatives and rng.random() < 0.3 else v)
    return ",".join(str(v) for v in sorted(values))


def random_rule(rng):
    freq = rng.choice(["MINUTELY", "HOURLY", "HOURLY", "DAILY", "DAILY", "WEEKLY", "WEEKLY", "MONTHLY", "MONTHLY",
                       "YEARLY", "YEARLY"])
    parts = [f"FREQ={freq}"]
    if rng.random() < 0.5:
        parts.append(f"INTERVAL={rng.randint(2, 5) if freq != 'MINUTELY' else rng.randint(7, 300)}")
    by = []
    if rng.random() < 0.4:
        by.append(f"BYMONTH={sample(rng, 1, 12, 4)}")
    if freq == "YEARLY" and rng.random() < 0.3:
        by.append(f"BYWEEKNO={sample(rng, 1, 53, 3, negatives=True)}")
    if freq in ("YEARLY", "HOURLY", "MINUTELY") and rng.random() < 0.25:
        by.append(f"BYYEARDAY={sample(rng, 1, 366, 5, negatives=True)}")
    if freq != "WEEKLY" and rng.random() < 0.35:
        by.append(f"BYMONTHDAY={sample(rng, 1, 31, 5, negatives=True)}")
    if rng.random() < 0.5:
        ordinals = freq in ("MONTHLY", "YEARLY") and not any(p.startswith("BYWEEKNO") for p in by) and \
            rng.random() < 0.5
        days = rng.sample(DAYS, rng.randint(1, 4))
        if ordinals:
            limit = 4 if freq == "MONTHLY" or any(p.startswith("BYMONTH=") for p in by) else 52
            days = [f"{rng.choice([1, -1]) * rng.randint(1, limit)}{d}" for d in days]
        by.append("BYDAY=" + ",".join(days))
    if freq != "MINUTELY" and rng.random() < 0.4:
        by.append(f"BYHOUR={sample(rng, 0, 23, 3)}")
    if rng.random() < 0.3:
        by.append(f"BYMINUTE={sample(rng, 0, 59, 3)}")
    parts += by
    if by and rng.random() < 0.3:
        parts.append(f"BYSETPOS={sample(rng, 1, 6, 2, negatives=True)}")
    if rng.random() < 0.3:
        parts.append(f"WKST={rng.choice(DAYS)}")
    if rng.random() < 0.3:
        parts.append(f"COUNT={rng.randint(1, 40)}")
    rng.shuffle(parts)
    return freq, ";".join(parts)


def week_start_day(rule):
    for part in rule.split(";"):
        if part.startswith("WKST="):
            return DAYS.index(part[5:])
    return 0


class TooSlow(Exception):
    pass


def too_slow(signum, frame):
    raise TooSlow()


def occurrences(dtstart, rule, after, before):
    text = f"DTSTART:{dtstart}\nRRULE:{rule.replace('Z;', ';').rstrip('Z') if 'UNTIL' in rule else rule}"
    parsed = rrulestr(text)
    start = datetime.strptime(dtstart, FORMAT)
    return [t.strftime(FORMAT) for t in parsed.between(after or start, before, inc=True)]


def main():
    cases = []
    for name, dtstart, rule, after, before in EXAMPLES:
        low = datetime.strptime(after, FORMAT) if after else None
        high = datetime.strptime(before, FORMAT) if before else datetime(2100, 1, 1)
        times = occurrences(dtstart, rule, low, high)
        cases.append({"name": name, "dtstart": dtstart, "rrule": rule, "after": after or dtstart,
                      "before": high.strftime(FORMAT), "occurrences": times})
    rng = random.Random(5545)
    empty = 0
    while len(cases) < len(EXAMPLES) + 400:
        freq, rule = random_rule(rng)
        start = datetime(rng.randint(1995, 2030), rng.randint(1, 12), rng.randint(1, 28), rng.randint(0, 23),
                         rng.choice([0, 15, 30, 45]))
        if "BYSETPOS" in rule and "FREQ=WEEKLY" in rule:
            start -= timedelta(days=(start.weekday() - week_start_day(rule)) % 7)
        after = start + timedelta(days=rng.randint(-30, 400))
        before = after + SPANS[freq]
        # dateutil looks for a rule that never matches until the year 9999; such rules are left
        # out here, and the tests cover them on their own.
        signal.signal(signal.SIGALRM, too_slow)
        signal.alarm(1)
        try:
            times = occurrences(start.strftime(FORMAT), rule, after, before)
        except (TooSlow, ValueError):  # dateutil also refuses a BYHOUR that INTERVAL never reaches
            continue
        finally:
            signal.alarm(0)
        if len(times) > 1000 or (not times and empty >= 20):
            continue
        empty += not times
        cases.append({"name": f"random {len(cases) - len(EXAMPLES) + 1}", "dtstart": start.strftime(FORMAT),
                      "rrule": rule, "after": after.strftime(FORMAT), "before": before.strftime(FORMAT),
                      "occurrences": times})
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "rrule_golden.json")
    with open(out, "w") as f:
        f.write("[\n" + ",\n".join(json.dumps(case) for case in cases) + "\n]\n")


if __name__ == "__main__":
    main()
