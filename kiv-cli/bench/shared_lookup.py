#!/usr/bin/python3
"""What one lookup shared by many reports costs: two projects of the same reports, each report a
query and a CSV output, are written side by side; in one every query joins the lookup with
`ref()`, in the other none does (the lookup is there all the same, so both loads check it).
`kiv ls`, `kiv validate` and `kiv compile` then run on both, pinned to one core and in turn,
after one run of each that is not counted. Prints each median (wall, CPU, peak) and, per command,
the project with the references over the one without.

Usage: shared_lookup.py [--reports N] [--rows N] [--columns N] [--load auto|inline|temp_table]
                        [--runs N] [--core N] [--dir DIR] [BUILD_DIR]
       (defaults: 200 reports, a lookup of 1,000 rows and 50 columns, `load: auto`, 5 runs,
       core 5, the temporary folder, build/bench)
Needs kiv, kiv-source-sqlite and kiv-format-csv built in BUILD_DIR, and GNU time (/usr/bin/time).
"""

import argparse
import os
import shutil
import sqlite3
import statistics
import tempfile

from plugin_project import install_build_plugins
from run_vs_sqlite3 import write
from timing import timed

# Name, arguments after `kiv`, accepted exit codes.
CASES = [
    ("ls", ["ls"], (0,)),
    ("validate", ["validate"], (0,)),
    ("compile", ["compile"], (0,)),
]


def lookup_csv(rows, columns):
    """`code` and columns c1 ... of short texts, one row per code."""
    names = ["code"] + [f"c{c}" for c in range(1, columns)]
    lines = [",".join(names)]
    for r in range(rows):
        lines.append(",".join([f"k{r}"] + [f"v{r}_{c}" for c in range(1, columns)]))
    return "\n".join(lines) + "\n"


def write_project(build, root, reports, rows, columns, load, joined):
    """The project in the folder `root`; its queries join the lookup when `joined`."""
    write(
        os.path.join(root, "kiv_project.yml"),
        "name: shared_lookup\ndefault_profile: warehouse\n",
    )
    write(
        os.path.join(root, "profiles.yml"),
        """connections:
  warehouse:
    targets:
      dev: {type: sqlite, path: warehouse.db}
destinations:
  files:
    targets:
      dev: {type: local}
""",
    )
    with sqlite3.connect(os.path.join(root, "warehouse.db")) as db:
        db.execute("create table orders (id integer, code text, total real)")
    write(os.path.join(root, "lookups", "codes.csv"), lookup_csv(rows, columns))
    write(os.path.join(root, "lookups", "codes.yml"), f"load: {load}\n")
    for i in range(reports):
        name = f"r{i:04}"
        folder = os.path.join(root, "reports", name)
        write(
            os.path.join(folder, f"{name}.yml"),
            f"""queries: [{name}]
output:
  format: csv
  destination:
    - profile: files
      path: out/{name}.csv
""",
        )
        join = "join {{ ref('codes') }} as c on c.code = o.code\n" if joined else ""
        write(
            os.path.join(folder, f"{name}.sql"),
            f"select o.id, o.total from orders as o\n{join}where o.id > {i}\n",
        )
    install_build_plugins(build, root)


def measure(build, args):
    """The medians (wall s, CPU s, peak KiB) of each case on each project, by (project, case)."""
    folder = tempfile.mkdtemp(prefix="kiv-shared-lookup-bench-", dir=args.dir)
    try:
        projects = {}
        for label, joined in (("with ref()", True), ("without", False)):
            projects[label] = os.path.join(folder, "joined" if joined else "plain")
            write_project(build, projects[label], args.reports, args.rows, args.columns, args.load, joined)
        kiv = ["taskset", "-c", str(args.core), os.path.join(build, "kiv-cli", "kiv")]
        output = os.path.join(folder, "out.txt")
        for project in projects.values():
            for _, extra, codes in CASES:
                timed(kiv + extra, project, output, codes)
        times = {(label, name): [] for label in projects for name, _, _ in CASES}
        for _ in range(args.runs):
            for label, project in projects.items():
                for name, extra, codes in CASES:
                    times[label, name].append(timed(kiv + extra, project, output, codes))
        medians = {}
        print(
            f"{args.reports} reports, a lookup of {args.rows:,} rows x {args.columns} columns "
            f"(load: {args.load}), core {args.core}, medians of {args.runs}:"
        )
        for (label, name), runs in times.items():
            medians[label, name] = tuple(statistics.median(r[i] for r in runs) for i in range(3))
            wall, cpu, peak = medians[label, name]
            print(f"  {label:<11} {name:<9} {wall:7.3f}s wall {cpu:7.3f}s cpu {peak / 1024:7.1f}MB peak")
        return medians
    finally:
        shutil.rmtree(folder)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build/bench")
    parser.add_argument("--reports", type=int, default=200)
    parser.add_argument("--rows", type=int, default=1000)
    parser.add_argument("--columns", type=int, default=50)
    parser.add_argument("--load", choices=("auto", "inline", "temp_table"), default="auto")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--core", type=int, default=5)
    parser.add_argument("--dir", help="where the projects go")
    args = parser.parse_args()
    medians = measure(os.path.abspath(args.build), args)
    print()
    for name, _, _ in CASES:
        joined, plain = medians["with ref()", name], medians["without", name]
        print(f"{name:<9} with ref() over without: {joined[1] / plain[1]:.2f} (CPU), {joined[0] / plain[0]:.2f} (wall)")


if __name__ == "__main__":
    main()
