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
    return timed_tree(argv, cwd, output, exit_codes, every=None)[:3]


def timed_tree(argv, cwd, output, exit_codes=(0,), every=0.005):
    """As `timed`, and a fourth value: the peak resident memory of the whole process tree in
    KiB, each process's own peak added up (an upper bound of what they held at once). The tree
    is looked at every `every` seconds (None: never, and the fourth value is the third), so a
    process that lives less long than that may be missed."""
    peaks = {}
    with tempfile.NamedTemporaryFile("r") as report, open(output, "wb") as out:
        started = time.perf_counter()
        child = subprocess.Popen(
            ["/usr/bin/time", "-o", report.name, "-f", "%U %S %M"] + argv,
            cwd=cwd,
            stdout=out,
            stderr=subprocess.DEVNULL,
        )
        while every is not None and child.poll() is None:
            # GNU time itself is left out: only the program it runs and that program's own.
            for pid in tree_pids(child.pid)[1:]:
                peak = high_water_kib(pid)
                if peak is not None:
                    peaks[pid] = max(peaks.get(pid, 0), peak)
            time.sleep(every)
        child.wait()
        wall = time.perf_counter() - started
        check_exit(argv, output, child.returncode, exit_codes)
        user, system, peak = report.read().split()[-3:]
    # A run shorter than the look's interval may show less than its largest process alone.
    return wall, float(user) + float(system), int(peak), max(int(peak), sum(peaks.values()))


def check_exit(argv, output, code, exit_codes):
    """Ends the benchmark, with the end of what the program wrote, when its exit code is not one
    of `exit_codes`."""
    if code in exit_codes:
        return
    with open(output, "rb") as written:
        tail = written.read()[-2000:].decode(errors="replace") if output != "/dev/null" else ""
    sys.exit(f"{' '.join(argv)} exited with {code}\n{tail}")


def tree_pids(root):
    """The process `root` and every process below it, found through each thread's children."""
    found, waiting = [], [root]
    while waiting:
        pid = waiting.pop()
        found.append(pid)
        try:
            for task in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{task}/children") as children:
                    waiting.extend(int(child) for child in children.read().split())
        except OSError:
            continue
    return found


def high_water_kib(pid):
    """The process's peak resident memory so far (VmHWM) in KiB; None once it has gone."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None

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
