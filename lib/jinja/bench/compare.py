#!/usr/bin/env python3
"""Runs jinja-benchmark and Python's Jinja2 on the same templates and data, both pinned to one
core, checks that both render the same text, and prints the table of the README.

    python3 lib/jinja/bench/compare.py [--core N] [--rounds N] [--instructions] [--only NAME,...] [BENCHMARK]

BENCHMARK is the jinja-benchmark of a release build (default build/rel/lib/jinja/jinja-benchmark,
configured with -DCMAKE_BUILD_TYPE=Release -DKIV_BENCHMARKS=ON). Times are in CPU time on both
sides: on a shared machine the wall time also counts whatever else ran on the core. The two
sides take turns, one round each (five rounds by default), so that a change of load between
them shows in a round's ratio rather than in all of them; the table gives the median times and
the median ratio with the lowest and highest ratio of the rounds. --instructions adds our
instructions per render, counted by callgrind as the difference between 20 and 10 renders,
divided by 10 (so that start-up does not count). --only runs the named templates alone.
"""

import json
import pathlib
import re
import statistics
import subprocess
import sys

import jinja2

HERE = pathlib.Path(__file__).resolve().parent


def jinja2_outputs(templates):
    named = {}
    for t in templates:
        named.update(t.get("templates", {}))
    env = jinja2.Environment(undefined=jinja2.StrictUndefined, loader=jinja2.DictLoader(named))
    return {t["name"]: env.from_string(t["template"]).render(t["context"]) for t in templates}


def instructions(bench, name, renders):
    run = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", bench, "--renders", str(renders), name],
        capture_output=True, text=True, check=True)
    return int(re.search(r"Collected : (\d+)", run.stderr).group(1))


def option(args, name, default):
    if name not in args:
        return default
    i = args.index(name)
    value = args[i + 1]
    del args[i:i + 2]
    return value


def ours_once(pin, bench, names):
    """Our microseconds per render and per compile, by template, from one benchmark run."""
    pattern = "|".join(names)
    run = subprocess.run(pin + [bench, "--benchmark_format=json", f"--benchmark_filter=/({pattern})$"],
                         capture_output=True, text=True, check=True)
    times = {}
    for b in json.loads(run.stdout)["benchmarks"]:
        kind, name = b["run_name"].split("/")
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
        times.setdefault(name, {})[kind] = b["cpu_time"] * scale
    return times


def theirs_once(pin, names):
    run = subprocess.run(pin + [sys.executable, str(HERE / "python_jinja2.py"), "--json", "--runs", "1",
                                "--only", ",".join(names)],
                         capture_output=True, text=True, check=True)
    return json.loads(run.stdout)


def main():
    args = sys.argv[1:]
    core = option(args, "--core", "2")
    rounds = int(option(args, "--rounds", "5"))
    only = option(args, "--only", None)
    count = "--instructions" in args
    args = [a for a in args if a != "--instructions"]
    bench = args[0] if args else "build/rel/lib/jinja/jinja-benchmark"
    templates = json.loads((HERE / "templates.json").read_text())
    if only:
        templates = [t for t in templates if t["name"] in only.split(",")]
    names = [t["name"] for t in templates]

    expected = jinja2_outputs(templates)
    for t in templates:
        ours = subprocess.run([bench, "--print", t["name"]], capture_output=True, text=True, check=True).stdout
        if ours != expected[t["name"]]:
            sys.exit(f"{t['name']}: our output differs from Jinja2's")

    pin = ["taskset", "-c", core]
    samples = {name: [] for name in names}
    version = ""
    for _ in range(rounds):
        ours = ours_once(pin, bench, names)
        theirs = theirs_once(pin, names)
        version = theirs["jinja2"]
        for name in names:
            samples[name].append((ours[name], theirs["results"][name]))

    print(f"Jinja2 {version}, core {core}, {rounds} rounds")
    head = ("| template | ours render | Jinja2 render | ratio [lowest–highest] | ours compile | Jinja2 compile"
            " | ratio |")
    if count:
        head += " instructions per render |"
    print(head)
    print("|---" * (head.count("|") - 1) + "|")
    for name in names:
        runs = samples[name]

        def median(side, kind):
            return statistics.median(run[side][kind] for run in runs)

        ratios = [run[1]["render_us"] / run[0]["BM_Render"] for run in runs]
        compile_ratio = median(1, "compile_us") / median(0, "BM_Compile")
        row = (f"| {name} | {median(0, 'BM_Render'):.1f} µs | {median(1, 'render_us'):.1f} µs | "
               f"{statistics.median(ratios):.1f}x [{min(ratios):.1f}–{max(ratios):.1f}] | "
               f"{median(0, 'BM_Compile'):.1f} µs | {median(1, 'compile_us'):.0f} µs | {compile_ratio:.0f}x |")
        if count:
            row += f" {(instructions(bench, name, 20) - instructions(bench, name, 10)) // 10 / 1000:.0f} k |"
        print(row, flush=True)


if __name__ == "__main__":
    main()
