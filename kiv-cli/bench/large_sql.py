#!/usr/bin/python3
"""Peak memory and time of `kiv compile` and `kiv run` on a report whose one `.sql` file is
large: the `scripts/demo` project shape (a SQLite source, a CSV output to a local folder) with
a query of the given size, mostly comment lines above a one-row select, so that the database
does no work that grows with the file and what grows is what kiv does with the text.

`compile` loads the project and renders the query into the compiled folder without sending it
to the source, so its peak is kiv's own; `run` also sends it, and its peak is the largest of kiv
and its plugins (GNU time). Each figure is also given per byte of the file.

Usage: large_sql.py [--mb N[,N...]] [--runs N] [--core N] [--dir DIR] [BUILD_DIR]
       (defaults: 50,200 MB, 1 run each, core 5, the temporary folder, build/bench)
Needs kiv, kiv-source-sqlite and kiv-format-csv built in BUILD_DIR, sqlite3 and GNU time.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import tempfile

from run_vs_sqlite3 import write_project_files
from timing import timed

PADDING = "-- " + "x" * 76 + "\n"  # one 80-byte comment line


def make_project(folder, build, size):
    """The project with a query of about `size` bytes; returns its exact size."""
    subprocess.run(["sqlite3", os.path.join(folder, "shop.db"), "create table t (x integer);"], check=True)
    write_project_files(folder, build, "big", PADDING * (size // len(PADDING)) + "select 1 as answer\n")
    return os.path.getsize(os.path.join(folder, "reports", "big", "big.sql"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build/bench")
    parser.add_argument("--mb", default="50,200", help="file sizes in MB, with commas")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--core", type=int, default=5)
    parser.add_argument("--dir", help="where the project folder goes")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    kiv = os.path.join(build, "kiv-cli", "kiv")
    pin = ["taskset", "-c", str(args.core)]
    print(f"{'file':>8}  {'command':>8}  {'wall':>7}  {'cpu':>7}  {'peak':>9}  {'peak / byte':>11}")
    for mb in (int(text) for text in args.mb.split(",")):
        folder = tempfile.mkdtemp(prefix="kiv-large-sql-", dir=args.dir)
        try:
            size = make_project(folder, build, mb * 1000 * 1000)
            for command in ("compile", "run"):
                argv = pin + [kiv, command] + (["--keep-runs", "1"] if command == "run" else [])
                runs = [timed(argv, folder, os.path.join(folder, "kiv.txt")) for _ in range(args.runs)]
                wall = statistics.median(r[0] for r in runs)
                cpu = statistics.median(r[1] for r in runs)
                peak = statistics.median(r[2] for r in runs) * 1024
                print(
                    f"{mb:>6}MB  {command:>8}  {wall:>6.2f}s  {cpu:>6.2f}s  {peak / 1e6:>7.1f}MB  "
                    f"{peak / size:>11.2f}"
                )
        finally:
            shutil.rmtree(folder)


if __name__ == "__main__":
    main()
