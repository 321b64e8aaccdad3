#!/usr/bin/env python3
"""Runs jinja-benchmark and Python's Jinja2 on the same templates and data, both pinned to one
core, checks that both render the same text, and prints the table of the README.

    python3 lib/jinja/bench/compare.py [--core N] [--instructions] [BENCHMARK]

BENCHMARK is the jinja-benchmark of a release build (default build/rel/lib/jinja/jinja-benchmark,
configured with -DCMAKE_BUILD_TYPE=Release -DKIV_BENCHMARKS=ON). Times are medians of five
runs, in CPU time on both sides: on a shared machine the wall time also counts whatever else
ran on the core. --instructions adds our instructions per render, counted by callgrind as the difference
between 20 and 10 renders, divided by 10 (so that start-up does not count).
"""

import json
import pathlib
import re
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


def main():
    args = sys.argv[1:]
    core = "2"
    if "--core" in args:
        i = args.index("--core")
        core = args[i + 1]
        del args[i:i + 2]
    count = "--instructions" in args
    args = [a for a in args if a != "--instructions"]
    bench = args[0] if args else "build/rel/lib/jinja/jinja-benchmark"
    templates = json.loads((HERE / "templates.json").read_text())

    expected = jinja2_outputs(templates)
    for t in templates:
        ours = subprocess.run([bench, "--print", t["name"]], capture_output=True, text=True, check=True).stdout
        if ours != expected[t["name"]]:
            sys.exit(f"{t['name']}: our output differs from Jinja2's")

    pin = ["taskset", "-c", core]
    run = subprocess.run(pin + [bench, "--benchmark_format=json", "--benchmark_repetitions=5",
                                "--benchmark_report_aggregates_only=true"],
                         capture_output=True, text=True, check=True)
    ours = {}
    for b in json.loads(run.stdout)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        kind, name = b["run_name"].split("/")
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
        ours.setdefault(name, {})[kind] = b["cpu_time"] * scale
    run = subprocess.run(pin + [sys.executable, str(HERE / "python_jinja2.py"), "--json"],
                         capture_output=True, text=True, check=True)
    theirs = json.loads(run.stdout)
    print(f"Jinja2 {theirs['jinja2']}, core {core}")
    head = "| template | ours render | Jinja2 render | ratio | ours compile | Jinja2 compile | ratio |"
    if count:
        head += " instructions per render |"
    print(head)
    print("|---" * (head.count("|") - 1) + "|")
    for t in templates:
        name = t["name"]
        mine, other = ours[name], theirs["results"][name]
        row = (f"| {name} | {mine['BM_Render']:.1f} µs | {other['render_us']:.1f} µs | "
               f"{other['render_us'] / mine['BM_Render']:.1f}x | {mine['BM_Compile']:.1f} µs | "
               f"{other['compile_us']:.0f} µs | {other['compile_us'] / mine['BM_Compile']:.0f}x |")
        if count:
            row += f" {(instructions(bench, name, 20) - instructions(bench, name, 10)) // 10 / 1000:.0f} k |"
        print(row, flush=True)


if __name__ == "__main__":
    main()
