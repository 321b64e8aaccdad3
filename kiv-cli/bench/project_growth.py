#!/usr/bin/python3
"""How `kiv validate`, `kiv compile` and `kiv ls` grow with the project: each size of project is
written out, then four commands run on each, pinned to one core, every command at every size in
turn in every round, after one run of each that is not counted: the load alone (`kiv ls
--schedule` with a name the project doesn't declare loads the project and stops), `kiv ls`,
`kiv validate` and `kiv compile`. Prints each median (wall, CPU, peak resident memory), then the
ratios the project's growth is judged by: each command's CPU time at the largest size over its
time at the smallest, validate over `kiv ls` at each size, and validate's peak over the load's.

Two shapes of project:
- `areas` (the default): reports in 20 area folders, each tagged with its area, in three Sets;
  each report has two or three queries joined by ref() (every other report three), reads a
  source, a lookup and a macro and writes a CSV file; every second report has a schedule of
  its own and every area one for its tag.
- `load`: the load benchmark's project (`load-project-bench --write-project`): two queries and
  two Sets per report, a schedule for every report and one per group of 100.

Usage: project_growth.py [--shape areas|load] [--reports N[,N...]] [--runs N] [--core N] [--dir DIR]
                         [BUILD_DIR]
       (defaults: areas, 2000,10000 reports, 3 runs, core 5, the temporary folder, build/bench)
Needs kiv, kiv-source-sqlite, kiv-format-csv (and load-project-bench for `load`) built in
BUILD_DIR, and GNU time (/usr/bin/time).
"""

import argparse
import os
import shutil
import statistics
import tempfile

from plugin_project import install_build_plugins, write_plugin_project
from run_vs_sqlite3 import write
from timing import timed

AREAS = 20
# Name, arguments after `kiv`, accepted exit codes. Validate exits with 1 when it finds errors,
# which its last line shows.
CASES = [
    ("load alone", ["ls", "--schedule", "no_such_schedule"], (2,)),
    ("ls", ["ls"], (0,)),
    ("validate", ["validate"], (0, 1)),
    ("compile", ["compile", "--set", "all"], (0,)),
]


def write_area_report(root, i):
    name = f"r{i:05}"
    area = f"area{i % AREAS:02}"
    folder = os.path.join(root, "reports", area, name)
    queries = [f"{name}_base", f"{name}_main"] if i % 2 else [f"{name}_base", f"{name}_mid", f"{name}_main"]
    write(
        os.path.join(folder, f"{name}.yml"),
        f"""description: report {i} of {area}
queries: [{", ".join(queries)}]
sets: [eu, us, apac]
tags: [{area}]
output:
  format: csv
  destination:
    - profile: files
      path: "out/{{{{ run.schedule }}}}/{area}/{name}-{{{{ var('region') }}}}.csv"
""",
    )
    write(
        os.path.join(folder, f"{name}_base.sql"),
        f"""select o.id, o.total, r.name as region_name
from {{{{ source('raw', 'orders') }}}} as o
join {{{{ ref('regions') }}}} as r on r.code = o.region
where o.region = '{{{{ var("region") }}}}' and o.shard = {i}
""",
    )
    upstream = queries[-2]
    if len(queries) == 3:
        write(
            os.path.join(folder, f"{name}_mid.sql"),
            f"select id, total from {{{{ ref('{name}_base') }}}} where total > 0\n",
        )
    write(
        os.path.join(folder, f"{name}_main.sql"),
        f"select id, {{{{ money('total') }}}} as total from {{{{ ref('{upstream}') }}}}\n",
    )


def write_area_project(root, reports):
    """The `areas` project of `reports` reports in the folder `root`."""
    write(
        os.path.join(root, "kiv_project.yml"),
        """name: growth
default_profile: warehouse
vars: {region: eu}
sources:
  - name: raw
    profile: warehouse
    tables:
      - name: orders
        columns: [{name: id, data_type: int}, {name: total, data_type: decimal}]
""",
    )
    write(
        os.path.join(root, "profiles.yml"),
        """connections:
  warehouse:
    targets:
      dev: {type: sqlite, path: growth.db}
destinations:
  files:
    targets:
      dev: {type: local}
""",
    )
    write(os.path.join(root, "macros", "money.sql"), "{% macro money(column) %}round({{ column }}, 2){% endmacro %}\n")
    write(os.path.join(root, "lookups", "regions.csv"), "code,name\neu,Europe\nus,United States\napac,Asia Pacific\n")
    write(os.path.join(root, "lookups", "regions.yml"), "load: inline\n")
    write(os.path.join(root, "sets.yml"), "eu: {vars: {region: eu}}\nus: {vars: {region: us}}\napac: {vars: {region: apac}}\n")
    write(os.path.join(root, "timings.yml"), "daily: {cron: '0 6 * * *'}\nweekly: {cron: '0 7 * * 1'}\n")
    schedules = [f"- {{name: r{i:05}_daily, report: r{i:05}, timing: daily}}\n" for i in range(0, reports, 2)]
    schedules += [f"- {{name: area{a:02}_weekly, select: 'tag:area{a:02}', timing: weekly}}\n" for a in range(AREAS)]
    write(os.path.join(root, "schedules.yml"), "".join(schedules))
    for i in range(reports):
        write_area_report(root, i)


def write_project(build, shape, root, reports):
    """The project of the shape and size, with the build's SQLite and CSV plugins declared and
    installed in its plugin folder."""
    if shape == "load":
        write_plugin_project(build, root, reports)
        return
    write_area_project(root, reports)
    install_build_plugins(build, root)


def measure(build, shape, sizes, runs, core, where):
    """The medians (wall s, CPU s, peak KiB) of each case at each size, by size and case name.
    Every round runs every case at every size, so that a change in the machine's speed falls on
    all of them alike."""
    folder = tempfile.mkdtemp(prefix="kiv-growth-bench-", dir=where)
    try:
        projects = {size: os.path.join(folder, f"project-{size}") for size in sizes}
        for size, project in projects.items():
            write_project(build, shape, project, size)
        kiv = ["taskset", "-c", str(core), os.path.join(build, "kiv-cli", "kiv")]
        output = os.path.join(folder, "out.txt")

        def run(size, extra, codes):
            return timed(kiv + extra, projects[size], output, codes)

        for size in sizes:
            for _, extra, codes in CASES:
                run(size, extra, codes)
                if extra == ["validate"]:
                    with open(output) as f:
                        print(f"{size:,} reports ({shape}), validate says: {f.read().strip().splitlines()[-1]}")
        times = {(size, name): [] for size in sizes for name, _, _ in CASES}
        for _ in range(runs):
            for size in sizes:
                for name, extra, codes in CASES:
                    times[size, name].append(run(size, extra, codes))
        medians = {}
        for size in sizes:
            print(f"{size:,} reports, core {core}, medians of {runs}:")
            medians[size] = {}
            for name, _, _ in CASES:
                medians[size][name] = tuple(statistics.median(r[i] for r in times[size, name]) for i in range(3))
                wall, cpu, peak = medians[size][name]
                print(f"  {name:<11} {wall:7.2f}s wall {cpu:7.2f}s cpu {peak / 1024:7.1f}MB peak")
        return medians
    finally:
        shutil.rmtree(folder)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build/bench")
    parser.add_argument("--shape", choices=("areas", "load"), default="areas")
    parser.add_argument("--reports", default="2000,10000", help="one project size, or several with commas")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--core", type=int, default=5)
    parser.add_argument("--dir", help="where the projects go")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    sizes = [int(size) for size in args.reports.split(",")]
    results = measure(build, args.shape, sizes, args.runs, args.core, args.dir)
    print()
    for size, medians in results.items():
        ls_cpu, validate = medians["ls"][1], medians["validate"]
        print(
            f"{size:>6,} reports: validate {validate[1] / ls_cpu:.2f} times ls (CPU), "
            f"its peak {validate[2] / medians['load alone'][2]:.2f} times the load's"
        )
    if len(sizes) > 1:
        small, large = results[sizes[0]], results[sizes[-1]]
        growth = ", ".join(f"{name} {large[name][1] / small[name][1]:.2f}" for name, _, _ in CASES)
        print(f"CPU from {sizes[0]:,} to {sizes[-1]:,} reports ({sizes[-1] / sizes[0]:g} times): {growth}")


if __name__ == "__main__":
    main()
