#!/usr/bin/python3
"""Times reading a 100,000-row, 10-column lookup from CSV and from xlsx: our reader (the
lookup-read-bench program) next to Python's csv module and openpyxl in read-only mode, on the
same files, each in its own process pinned to one core. Prints the best of five reads and each
process's peak memory.

Usage: compare_lookup_readers.py [BUILD_DIR] [CORE]   (defaults: build/bench 2)
Needs python3-openpyxl and python3-xlsxwriter, which writes the workbook (scripts/setup
installs both).
"""

import csv
import datetime as dt
import json
import os
import random
import subprocess
import sys
import tempfile
import time

import xlsxwriter

ROWS = 100_000
HEADER = ["id", "code", "name", "quantity", "price", "rate", "active", "day", "city", "note"]

CSV_READER = """
import csv, sys, time
best = 1e300
for _ in range(5):
    start = time.perf_counter()
    with open(sys.argv[1], newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    best = min(best, time.perf_counter() - start)
print(len(rows) - 1, best * 1000, PEAK)
"""

OPENPYXL_READER = """
import sys, time, openpyxl
best = 1e300
for _ in range(5):
    start = time.perf_counter()
    wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
    rows = list(wb.worksheets[0].iter_rows(values_only=True))
    wb.close()
    best = min(best, time.perf_counter() - start)
print(len(rows) - 1, best * 1000, PEAK)
"""

# The reader's peak resident memory in KiB (VmHWM starts afresh at exec; getrusage's figure
# of a child would include its parent's).
PEAK = "[int(l.split()[1]) for l in open('/proc/self/status') if l.startswith('VmHWM:')][0]"
CSV_READER = CSV_READER.replace("PEAK", PEAK)
OPENPYXL_READER = OPENPYXL_READER.replace("PEAK", PEAK)


def make_rows():
    rng = random.Random(7)
    cities = ["Berlin", "Paris", "Zürich", "München", "Kraków", "Lisboa", "Oslo", "Wien"]
    start = dt.date(2000, 1, 1)
    for i in range(ROWS):
        yield [
            i + 1,
            f"C{rng.randrange(10**6):06d}",
            f"Item {rng.randrange(10**5)} of the catalogue",
            rng.randrange(-1000, 100000),
            round(rng.uniform(0, 10000), 2),
            rng.random(),
            rng.random() < 0.5,
            start + dt.timedelta(days=rng.randrange(9000)),
            rng.choice(cities),
            "" if rng.random() < 0.2 else f"note {rng.randrange(1000)}, with a comma",
        ]


def write_files(folder):
    csv_path = os.path.join(folder, "lookup.csv")
    xlsx_path = os.path.join(folder, "lookup.xlsx")
    with open(csv_path, "w", newline="", encoding="utf-8") as f:
        writer = csv.writer(f)
        writer.writerow(HEADER)
        for row in make_rows():
            writer.writerow([("true" if v else "false") if isinstance(v, bool) else v for v in row])
    # Shared strings and a date format, as Excel writes a workbook.
    wb = xlsxwriter.Workbook(xlsx_path)
    ws = wb.add_worksheet("Data")
    day = wb.add_format({"num_format": "yyyy-mm-dd"})
    ws.write_row(0, 0, HEADER)
    for r, row in enumerate(make_rows(), start=1):
        for c, value in enumerate(row):
            if isinstance(value, dt.date):
                ws.write_datetime(r, c, dt.datetime(value.year, value.month, value.day), day)
            elif value != "":
                ws.write(r, c, value)
    wb.close()
    return csv_path, xlsx_path


def run(command, core):
    """The last output line of the command, run pinned to the core."""
    done = subprocess.run(["taskset", "-c", str(core)] + command, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"{command} failed: {done.stderr}")
    return done.stdout.strip().splitlines()[-1]


def ours(program, path, core, typed):
    result = json.loads(run([program, path] + (["--typed"] if typed else []), core))
    return result["rows"], result["ms"], result["peak_kib"] / 1024


def python(script, path, core):
    rows, ms, peak = run([sys.executable, "-c", script, path], core).split()
    return int(rows), float(ms), int(peak) / 1024


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/bench"
    core = int(sys.argv[2]) if len(sys.argv) > 2 else 2
    program = os.path.join(build, "kiv-core", "lookup-read-bench")
    with tempfile.TemporaryDirectory() as folder:
        csv_path, xlsx_path = write_files(folder)
        print(f"{ROWS} rows x {len(HEADER)} columns: CSV {os.path.getsize(csv_path) / 1e6:.1f} MB, "
              f"xlsx {os.path.getsize(xlsx_path) / 1e6:.1f} MB; best of 5 reads, pinned to core {core}")
        results = [
            ("CSV", "ours, all columns text", ours(program, csv_path, core, False)),
            ("CSV", "ours, six columns typed", ours(program, csv_path, core, True)),
            ("CSV", "Python csv module", python(CSV_READER, csv_path, core)),
            ("xlsx", "ours, all columns text", ours(program, xlsx_path, core, False)),
            ("xlsx", "ours, six columns typed", ours(program, xlsx_path, core, True)),
            ("xlsx", "openpyxl read-only", python(OPENPYXL_READER, xlsx_path, core)),
        ]
    print(f"| file | reader | rows | time | peak memory |")
    print(f"|---|---|---|---|---|")
    for kind, reader, (rows, ms, peak) in results:
        print(f"| {kind} | {reader} | {rows:,} | {ms:,.0f} ms | {peak:,.0f} MiB |")


if __name__ == "__main__":
    main()
