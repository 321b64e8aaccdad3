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

With `--peer OTHER_BUILD_DIR` every round also runs every command of the other build (an earlier
commit, say) on the same projects, just after this build's, and both builds' medians are
printed with this build's CPU time over the peer's.

Usage: project_growth.py [--shape areas|load] [--reports N[,N...]] [--runs N] [--core N] [--dir DIR]
                         [--peer OTHER_BUILD_DIR] [BUILD_DIR]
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


def measure(builds, shape, sizes, runs, core, where):
    """The medians (wall s, CPU s, peak KiB) of each case at each size, by build, size and case
    name. Every round runs every case at every size with every build, so that a change in the
    machine's speed falls on all of them alike. The projects are written with the first build's
    plugins."""
    folder = tempfile.mkdtemp(prefix="kiv-growth-bench-", dir=where)
    try:
        projects = {size: os.path.join(folder, f"project-{size}") for size in sizes}
        for size, project in projects.items():
            write_project(builds[0], shape, project, size)
        output = os.path.join(folder, "out.txt")

        def run(build, size, extra, codes):
            kiv = ["taskset", "-c", str(core), os.path.join(build, "kiv-cli", "kiv")]
            return timed(kiv + extra, projects[size], output, codes)

        for build in builds:
            for size in sizes:
                for _, extra, codes in CASES:
                    run(build, size, extra, codes)
                    if extra == ["validate"]:
                        with open(output) as f:
                            print(f"{size:,} reports ({shape}), validate says: {f.read().strip().splitlines()[-1]}")
        times = {(build, size, name): [] for build in builds for size in sizes for name, _, _ in CASES}
        for _ in range(runs):
            for size in sizes:
                for name, extra, codes in CASES:
                    for build in builds:
                        times[build, size, name].append(run(build, size, extra, codes))
        medians = {}
        for build in builds:
            medians[build] = {}
            for size in sizes:
                print(f"{size:,} reports, {build}, core {core}, medians of {runs}:")
                medians[build][size] = {}
                for name, _, _ in CASES:
                    samples = times[build, size, name]
                    medians[build][size][name] = tuple(statistics.median(r[i] for r in samples) for i in range(3))
                    wall, cpu, peak = medians[build][size][name]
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
    parser.add_argument("--peer", help="another build to time beside this one")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    builds = [build] + ([os.path.abspath(args.peer)] if args.peer else [])
    sizes = [int(size) for size in args.reports.split(",")]
    all_results = measure(builds, args.shape, sizes, args.runs, args.core, args.dir)
    results = all_results[build]
    print()
    if args.peer:
        peer = all_results[builds[1]]
        for size in sizes:
            ratios = ", ".join(f"{name} {results[size][name][1] / peer[size][name][1]:.3f}" for name, _, _ in CASES)
            print(f"{size:>6,} reports, CPU over the peer's: {ratios}")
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
