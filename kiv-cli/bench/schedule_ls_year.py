#!/usr/bin/python3
"""Times `kiv schedule ls` over a whole year on the load benchmark's project of 2,000 reports
(2,100 schedules, some 730,000 firings) beside `kiv validate` on the same project, pinned to one
core and in turn in every round: `schedule ls --schedule` with a name the project doesn't
declare (the load, and nothing after it), the text table (five firings per schedule), the JSON
document and the document with `--split` (its text goes to /dev/null). Then each median, and
what each listing adds over the load alone and over `kiv validate`. One run of each before them
is not counted.

Usage: schedule_ls_year.py [--runs N] [--core N] [BUILD_DIR]   (defaults: 5 runs, core 5, build/bench)
Needs kiv, kiv-source-sqlite, kiv-format-csv and load-project-bench built in BUILD_DIR, and GNU
time (/usr/bin/time).
"""

import os
import shutil
import statistics
import tempfile

from plugin_project import write_plugin_project
from timing import bench_arguments, timed

YEAR = ["--from", "2026-01-01", "--to", "2027-01-01"]
# Name, arguments after `kiv`, accepted exit codes, where the output goes.
CASES = [
    ("validate", ["validate"], (0, 1), "validate.txt"),
    ("schedule ls, load alone", ["schedule", "ls", "--schedule", "no_such_schedule"], (1,), "none.txt"),
    ("schedule ls (text)", ["schedule", "ls"] + YEAR, (0,), "table.txt"),
    ("schedule ls --output json", ["schedule", "ls", "--output", "json"] + YEAR, (0,), os.devnull),
    ("... --output json --split", ["schedule", "ls", "--output", "json", "--split"] + YEAR, (0,), os.devnull),
]


def main():
    args = bench_arguments()
    build = args.build

    folder = tempfile.mkdtemp(prefix="kiv-schedule-bench-")
    try:
        project = os.path.join(folder, "project")
        write_plugin_project(build, project)
        kiv = ["taskset", "-c", str(args.core), os.path.join(build, "kiv-cli", "kiv")]

        def run(case):
            _, extra, codes, output = case
            return timed(kiv + extra, project, os.path.join(folder, output), codes)

        for case in CASES:
            run(case)
        # The cases in turn in every round, so that a change in the machine's speed falls on all alike.
        runs = {case[0]: [] for case in CASES}
        for _ in range(args.runs):
            for case in CASES:
                runs[case[0]].append(run(case))
        medians = {}
        for name, *_ in CASES:
            wall, cpu, peak = (statistics.median(r[i] for r in runs[name]) for i in range(3))
            medians[name] = cpu
            print(f"{name:<28} {wall:6.3f}s wall {cpu:6.3f}s cpu {peak / 1024:6.1f}MB peak (medians of {args.runs})")
        load, validate = medians["schedule ls, load alone"], medians["validate"]
        for name, *_ in CASES[2:]:
            print(f"{name:<28} adds {100 * (medians[name] - load) / load:5.1f}% CPU to the load; "
                  f"{medians[name] / validate:4.2f} times `kiv validate`")
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
