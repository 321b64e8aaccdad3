#!/usr/bin/python3
"""Times `kiv ls` on the load benchmark's project of 2,000 reports (4,000 Bindings) beside the
load alone, pinned to one core: `kiv ls --schedule` with a name the project doesn't declare
loads the project and stops at once, so it is the load with the process around it. Then the
text table, the JSON document and the sources listing, in turn in every round; each median, and
what the listing adds over the load. One run of each before them is not counted.

Usage: ls_listing.py [--runs N] [--core N] [BUILD_DIR]   (defaults: 5 runs, core 5, build/bench)
Needs kiv and load-project-bench built in BUILD_DIR, and GNU time (/usr/bin/time).
"""

import os
import shutil
import statistics
import subprocess
import tempfile

from timing import bench_arguments, timed

CASES = [
    ("load alone", ["--schedule", "no_such_schedule"], (2,)),
    ("ls", [], (0,)),
    ("ls --output json", ["--output", "json"], (0,)),
    ("ls --resource-type source", ["--resource-type", "source"], (0,)),
]


def main():
    args = bench_arguments()
    build = args.build

    folder = tempfile.mkdtemp(prefix="kiv-ls-bench-")
    try:
        project = os.path.join(folder, "project")
        subprocess.run([os.path.join(build, "kiv-core", "load-project-bench"), "--write-project", project], check=True)
        kiv = ["taskset", "-c", str(args.core), os.path.join(build, "kiv-cli", "kiv"), "ls"]
        output = os.path.join(folder, "ls.txt")
        for _, extra, codes in CASES:
            timed(kiv + extra, project, output, codes)
        # The cases in turn in every round, so that a change in the machine's speed falls on all alike.
        runs = {name: [] for name, _, _ in CASES}
        for _ in range(args.runs):
            for name, extra, codes in CASES:
                runs[name].append(timed(kiv + extra, project, output, codes))
        medians = {}
        for name, _, _ in CASES:
            wall, cpu, peak = (statistics.median(r[i] for r in runs[name]) for i in range(3))
            medians[name] = cpu
            print(f"{name:<28} {wall:6.3f}s wall {cpu:6.3f}s cpu {peak / 1024:6.1f}MB peak (medians of {args.runs})")
        load = medians["load alone"]
        for name, _, _ in CASES[1:]:
            print(f"{name:<28} adds {100 * (medians[name] - load) / load:5.1f}% CPU to the load")
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
