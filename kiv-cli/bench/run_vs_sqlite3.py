#!/usr/bin/python3
"""Times the whole `kiv run` of a one-report project (a SQLite query written to a CSV file and
delivered to a local folder) against `sqlite3 -csv -header` exporting the same query from the
same database, in turn, each pinned to the same core. kiv's plugins are processes of their own;
they inherit the core from `taskset`, so the whole process tree shares that one core. With
`--cores 3` kiv and its plugins share three cores (the given core and the two above it), so the
source plugin, kiv and the format plugin can work at once, while sqlite3 keeps the first one.

Prints each run's wall time, CPU time (the process and every child it waited for), peak resident
memory of the largest single process and, for kiv, of its whole tree (the peaks of kiv and of
each plugin added up), then the medians and the median of the ratios kiv/sqlite3 taken run by
run. Given several row counts (`--rows 1,1M,10M,30M`) it measures each in turn and ends with
the medians side by side, which shows how the ratio and memory follow the result.

Usage: run_vs_sqlite3.py [--rows N[,N...]] [--runs N] [--core N] [--cores N] [--dir DIR] [--keep]
                         [BUILD_DIR]
       (defaults: 10,000,000 rows, 3 runs each, core 5, one core, the temporary folder,
       build/bench; a row count may end in k or M)
The project folder needs about 2 GB at 10 million rows; kiv keeps one run (--keep-runs 1).
Needs kiv, kiv-source-sqlite and kiv-format-csv built in BUILD_DIR, sqlite3 and GNU time
(/usr/bin/time).
"""

import argparse
import itertools
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

from plugin_project import install_build_plugins
from timing import timed, timed_tree

QUERY = "select id, name, price, day from items"


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def make_project(folder, build, rows):
    """A project as scripts/demo makes one: a database, one report, the two plugins."""
    subprocess.run(
        ["sqlite3", os.path.join(folder, "shop.db")],
        input=f"""
create table items (id integer, name text, price real, day text);
with recursive s(i) as (select 0 union all select i + 1 from s where i < {rows - 1})
insert into items select i, 'name-' || i, i * 0.25, date('2024-01-01', '+' || (i % 366) || ' days') from s;
""",
        text=True,
        check=True,
    )
    write_project_files(folder, build, "items", QUERY + "\n")


def write_project_files(folder, build, name, sql):
    """The project's files around its database: one report `name` whose query is `sql`, with a
    CSV output delivered to `exports/`, and the two plugins linked from the build."""
    write(os.path.join(folder, "kiv_project.yml"), "name: shop\ndefault_profile: shop\n")
    write(
        os.path.join(folder, "profiles.yml"),
        """connections:
  shop:
    targets:
      dev: {type: sqlite, path: shop.db}
destinations:
  files:
    targets:
      dev: {type: local}
""",
    )
    write(
        os.path.join(folder, "reports", name, f"{name}.yml"),
        f"""queries: [{name}]
output:
  - name: {name}
    format: csv
    destination:
      profile: files
      path: exports/{name}.csv
""",
    )
    write(os.path.join(folder, "reports", name, f"{name}.sql"), sql)
    install_build_plugins(build, folder)


def same_fields(x, y):
    """The same values: texts alike, numbers equal as numbers (kiv writes 100000.0 as 1e+05)."""
    if x == y:
        return True
    try:
        return float(x) == float(y)
    except ValueError:
        return False


def same_rows(kiv_csv, shell_csv):
    """The two files hold the same rows; kiv ends its lines with CRLF, the shell with LF."""
    with open(kiv_csv, "rb") as a, open(shell_csv, "rb") as b:
        for x, y in itertools.zip_longest(a, b):
            if x is None or y is None:
                return False
            x, y = x.rstrip(b"\r\n"), y.rstrip(b"\r\n")
            if x != y:
                xs, ys = x.split(b","), y.split(b",")
                if len(xs) != len(ys) or not all(map(same_fields, xs, ys)):
                    return False
    return True


def measure(build, rows, runs, cores, where, keep):
    """The runs at one row count, kiv on the cores `cores` and sqlite3 on the first of them;
    returns the medians: kiv's wall, sqlite3's wall, the wall ratio, kiv's peak, kiv's tree
    peak and sqlite3's peak (KiB)."""
    kiv = os.path.join(build, "kiv-cli", "kiv")
    folder = tempfile.mkdtemp(prefix="kiv-run-bench-", dir=where)
    try:
        make_project(folder, build, rows)
        delivered = os.path.join(folder, "exports", "items.csv")
        exported = os.path.join(folder, "sqlite3.csv")
        pin = ["taskset", "-c", ",".join(map(str, cores))]
        shell_pin = ["taskset", "-c", str(cores[0])]
        where_runs = f"cores {pin[2]}, sqlite3 on {cores[0]}" if len(cores) > 1 else f"core {cores[0]}"
        print(f"{rows:,} rows, {where_runs}, {folder}")
        print(
            f"{'run':>3}  {'kiv wall':>9} {'cpu':>7} {'peak':>8} {'tree':>8}   "
            f"{'sqlite3 wall':>12} {'cpu':>7} {'peak':>8}   ratio (wall, cpu)"
        )
        kiv_runs, shell_runs, ratios, cpu_ratios = [], [], [], []
        for run in range(1, runs + 1):
            for path in (delivered, exported):
                if os.path.exists(path):
                    os.remove(path)
            k = timed_tree(pin + [kiv, "run", "--keep-runs", "1"], folder, os.path.join(folder, "kiv-run.txt"))
            s = timed(shell_pin + ["sqlite3", "-csv", "-header", "shop.db", QUERY], folder, exported)
            kiv_runs.append(k)
            shell_runs.append(s)
            ratios.append(k[0] / s[0])
            # GNU time counts CPU in hundredths, so a one-row sqlite3 may show none.
            cpu_ratios.append(k[1] / s[1] if s[1] else float("inf"))
            print(
                f"{run:>3}  {k[0]:>8.3f}s {k[1]:>6.2f}s {k[2] / 1024:>6.1f}MB {k[3] / 1024:>6.1f}MB   "
                f"{s[0]:>11.3f}s {s[1]:>6.2f}s {s[2] / 1024:>6.1f}MB   {ratios[-1]:.2f}, {cpu_ratios[-1]:.2f}"
            )
        same = same_rows(delivered, exported)
        median = lambda runs, i: statistics.median(r[i] for r in runs)
        print(
            f"median  kiv {median(kiv_runs, 0):.3f}s wall, {median(kiv_runs, 1):.2f}s cpu; "
            f"sqlite3 {median(shell_runs, 0):.3f}s wall, {median(shell_runs, 1):.2f}s cpu; "
            f"ratios {statistics.median(ratios):.2f} wall, {statistics.median(cpu_ratios):.2f} cpu"
        )
        size = os.path.getsize(delivered) / 1e6
        print(f"kiv's file {size:.0f} MB, {'the same rows as' if same else 'DIFFERENT from'} sqlite3's")
        return (
            median(kiv_runs, 0),
            median(shell_runs, 0),
            statistics.median(ratios),
            median(kiv_runs, 2),
            median(kiv_runs, 3),
            median(shell_runs, 2),
        )
    finally:
        if keep:
            print(f"kept {folder}")
        else:
            shutil.rmtree(folder)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build/bench")
    parser.add_argument("--rows", default="10000000", help="one row count, or several with commas")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--core", type=int, default=5, help="the core sqlite3 and kiv run on")
    parser.add_argument("--cores", type=int, default=1, help="how many cores kiv's processes share")
    parser.add_argument("--dir", help="where the project folder goes")
    parser.add_argument("--keep", action="store_true", help="keep the project folder")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    counts = [row_count(count) for count in args.rows.split(",")]
    cores = list(range(args.core, args.core + args.cores))
    medians = []
    for rows in counts:
        medians.append(measure(build, rows, args.runs, cores, args.dir, args.keep))
        print()
    if len(counts) > 1:
        print(
            f"{'rows':>12}  {'kiv wall':>9}  {'sqlite3 wall':>12}  {'ratio':>5}  "
            f"{'kiv peak':>9}  {'kiv tree':>9}  {'sqlite3 peak':>12}"
        )
        for rows, (kiv_wall, shell_wall, ratio, kiv_peak, kiv_tree, shell_peak) in zip(counts, medians):
            print(
                f"{rows:>12,}  {kiv_wall:>8.3f}s  {shell_wall:>11.3f}s  {ratio:>5.2f}  "
                f"{kiv_peak / 1024:>7.1f}MB  {kiv_tree / 1024:>7.1f}MB  {shell_peak / 1024:>10.1f}MB"
            )


def row_count(text):
    """A row count as given: digits, maybe with underscores, maybe ending in k or M."""
    text = text.strip().replace("_", "")
    for suffix, factor in (("k", 1000), ("M", 1000000)):
        if text.endswith(suffix):
            return int(float(text[: -len(suffix)]) * factor)
    return int(text)


if __name__ == "__main__":
    main()
