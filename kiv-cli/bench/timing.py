"""Times one run of a program as a whole process, for the benchmark scripts beside this file."""

import argparse
import os
import subprocess
import sys
import tempfile
import time


def timed(argv, cwd, output, exit_codes=(0,)):
    """Runs argv to its end with its standard output in the file `output`: wall seconds, CPU
    seconds, peak KiB. An exit code outside `exit_codes` ends the benchmark. GNU time reports
    the CPU and the peak: its child starts small, while a child of this Python process would
    count Python's memory in its peak."""
    with tempfile.NamedTemporaryFile("r") as report, open(output, "wb") as out:
        started = time.perf_counter()
        done = subprocess.run(
            ["/usr/bin/time", "-o", report.name, "-f", "%U %S %M"] + argv,
            cwd=cwd,
            stdout=out,
            stderr=subprocess.DEVNULL,
        )
        wall = time.perf_counter() - started
        if done.returncode not in exit_codes:
            with open(output, "rb") as written:
                tail = written.read()[-2000:].decode(errors="replace") if output != "/dev/null" else ""
            sys.exit(f"{' '.join(argv)} exited with {done.returncode}\n{tail}")
        user, system, peak = report.read().split()[-3:]
    return wall, float(user) + float(system), int(peak)


def bench_arguments():
    """The arguments the whole-program scripts share: the build folder (made absolute), the runs
    and the core to pin to."""
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build/bench")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--core", type=int, default=5)
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    return args
