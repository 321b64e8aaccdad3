#!/usr/bin/python3
"""Times a year of the same cron expressions and recurrence rules in lib/recur (recur-bench),
in python3-croniter and in python3-dateutil's rrule, all pinned to one core, and prints the
CPU times side by side with the number of firings each found (they must agree).

Usage, with Debian's Python (which has both packages):
    /usr/bin/python3 lib/recur/bench/compare_peers.py [BUILD_DIR] [CORE]
BUILD_DIR defaults to build/bench (configured with -DKIV_BENCHMARKS=ON), CORE to 2."""
import json
import os
import subprocess
import sys
import time
from datetime import datetime

from croniter import croniter
from dateutil.rrule import rrulestr

build = sys.argv[1] if len(sys.argv) > 1 else "build/bench"
core = sys.argv[2] if len(sys.argv) > 2 else "2"
os.sched_setaffinity(0, {int(core)})

START = datetime(2024, 1, 1)
END = datetime(2024, 12, 31, 23, 59, 59)

# (name in recur-bench, kind, text); the same texts as bench/recur_bench.cpp.
CASES = [
    ("cron_year/every_five_minutes", "cron", "*/5 * * * *"),
    ("cron_year/office_hours", "cron", "0,15,30,45 8-18 * * MON-FRI"),
    ("rrule_year/every_five_minutes", "rrule", "FREQ=MINUTELY;INTERVAL=5"),
    ("rrule_year/complex", "rrule", "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=1,-1;BYHOUR=8,12,17;BYMINUTE=0,30"),
    ("rrule_year/weekdays_every_quarter_hour", "rrule",
     "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;BYHOUR=8,9,10,11,12,13,14,15,16,17;BYMINUTE=0,15,30,45"),
]


def peer_cron(text):
    # croniter gives firings strictly after its start; start a second early to take midnight.
    it = croniter(text, datetime(2023, 12, 31, 23, 59, 59), day_or=True)
    n = 0
    while it.get_next(datetime) <= END:
        n += 1
    return n


def peer_rrule(text):
    rule = rrulestr(f"DTSTART:{START:%Y%m%dT%H%M%S}\nRRULE:{text}")
    return len(rule.between(START, END, inc=True))


def best_of(runs, f):
    times = []
    for _ in range(runs):
        began = time.process_time()
        count = f()
        times.append(time.process_time() - began)
    return min(times) * 1000, count


program = os.path.join(build, "lib", "recur", "recur-bench")
out = subprocess.run(["taskset", "-c", core, program, "--benchmark_format=json"], check=True, capture_output=True,
                     text=True).stdout
ours = {b["name"]: b for b in json.loads(out)["benchmarks"]}

print(f"{'case':42} {'ours ms':>9} {'peer ms':>9} {'ratio':>7} {'firings':>8} {'peer':>8}")
for name, kind, text in CASES:
    peer_ms, peer_count = best_of(3, lambda: peer_cron(text) if kind == "cron" else peer_rrule(text))
    ours_ms = ours[name]["cpu_time"]
    count = int(ours[name].get("firings", ours[name].get("occurrences", 0)))
    peer = "croniter" if kind == "cron" else "dateutil"
    print(f"{name:42} {ours_ms:9.2f} {peer_ms:9.1f} {peer_ms / ours_ms:6.0f}x {count:8} {peer_count:8}  {peer}")
