#!/usr/bin/python3
"""Times `kiv validate` on the load benchmark's project of 2,000 reports (4,000 Bindings), with the
SQLite and CSV plugins declared and installed in its plugin folder, pinned to one core: each run's wall time, CPU time
(kiv and the plugins it waited for) and peak resident memory, then the medians. One run before
them is not counted.

Usage: validate_startup.py [--runs N] [--core N] [BUILD_DIR]   (defaults: 5 runs, core 5, build/bench)
Needs kiv, kiv-source-sqlite, kiv-format-csv and load-project-bench built in BUILD_DIR, and GNU time (/usr/bin/time).
"""

import os
import shutil
import statistics
import tempfile

from plugin_project import write_plugin_project
from timing import bench_arguments, timed


def main():
    args = bench_arguments()
    build = args.build

    folder = tempfile.mkdtemp(prefix="kiv-validate-bench-")
    try:
        project = os.path.join(folder, "project")
        write_plugin_project(build, project)
        command = ["taskset", "-c", str(args.core), os.path.join(build, "kiv-cli", "kiv"), "validate"]
        output = os.path.join(folder, "validate.txt")
        # Exit code 1 is a validation that found errors, which the last line shows.
        timed(command, project, output, (0, 1))
        with open(output) as f:
            last = f.read().strip().splitlines()[-1]
        print(f"kiv validate on 2,000 reports, core {args.core}: {last}")
        runs = [timed(command, project, output, (0, 1)) for _ in range(args.runs)]
        for i, (wall, cpu, peak) in enumerate(runs, 1):
            print(f"{i:>3}  {wall:6.2f}s wall {cpu:6.2f}s cpu {peak / 1024:6.1f}MB peak")
        median = lambda i: statistics.median(r[i] for r in runs)
        print(f"median  {median(0):.2f}s wall, {median(1):.2f}s cpu, {median(2) / 1024:.1f}MB peak")
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
