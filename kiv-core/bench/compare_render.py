#!/usr/bin/env python3
"""Renders the model of render_model.json with kiv-core-render-bench and with Python's Jinja2
(with stand-ins for var(), run, target, period(), dispatch() and the number filters), checks
that both give the same text, and prints renders per second, both pinned to one core.

    python3 kiv-core/bench/compare_render.py [--core N] [BENCH]

BENCH is the benchmark of a release build (default build/rel/kiv-core/kiv-core-render-bench,
configured with -DCMAKE_BUILD_TYPE=Release -DKIV_BENCHMARKS=ON). Both sides are timed in CPU
time, medians of five runs. Ours compiles the text on every render, as render_template does;
Jinja2 is shown both ways: compiled on every render, and compiled once.
"""

import datetime
import json
import pathlib
import subprocess
import sys

import jinja2

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "lib/jinja/bench"))
from python_jinja2 import per_call_us  # noqa: E402  (the one timing rule of both comparisons)
MODEL = json.loads((HERE / "render_model.json").read_text())
HEADER = '{% from "__kiv_macros__" import col, money, default__month_start %}'


class Day:
    def __init__(self, d):
        self.d = d
        self.year = d.year

    def __str__(self):
        return self.d.isoformat()


class Period:
    def __init__(self, first, last):
        self.first_day, self.last_day = Day(first), Day(last)


class Run:
    def __init__(self, run):
        self.report, self.target = run["report"], run["target"]
        self.date = Day(datetime.date.fromisoformat(run["date"]))

    def date_format(self, fmt):
        return self.date.d.strftime(fmt)


class Target:
    def __init__(self, name):
        self.name = name

    def __str__(self):
        return self.name


def environment():
    env = jinja2.Environment(undefined=jinja2.StrictUndefined, keep_trailing_newline=True,
                             loader=jinja2.DictLoader({"__kiv_macros__": MODEL["macros"]}))
    variables = MODEL["variables"]
    run = Run(MODEL["run"])

    def var(name, default=None):
        return variables[name] if name in variables else default

    def period(kind):
        assert kind == "mtd"
        return Period(run.date.d.replace(day=1), run.date.d)

    def dispatch(name):
        # Evaluated on every call, as ours evaluates the namespace module.
        return getattr(env.get_template("__kiv_macros__").make_module(), "default__" + name)

    env.globals.update(var=var, run=run, target=Target(MODEL["run"]["target"]), period=period, dispatch=dispatch)
    env.filters["number"] = lambda v, places=0: f"{v:,.{places}f}"
    env.filters["percent"] = lambda v, places=0: f"{v * 100:,.{places}f}%"
    return env


def jinja2_side():
    env = environment()
    text = HEADER + MODEL["template"]
    compiled = env.from_string(text)
    return {
        "output": compiled.render(),
        "compile_and_render_us": per_call_us(lambda: env.from_string(text).render()),
        "render_us": per_call_us(compiled.render),
        "version": jinja2.__version__,
    }


def main():
    args = sys.argv[1:]
    if args and args[0] == "--jinja2":
        print(json.dumps(jinja2_side()))
        return
    core = "2"
    if "--core" in args:
        i = args.index("--core")
        core = args[i + 1]
        del args[i:i + 2]
    bench = args[0] if args else "build/rel/kiv-core/kiv-core-render-bench"
    pin = ["taskset", "-c", core]

    ours_text = subprocess.run([bench, "--print"], capture_output=True, text=True, check=True).stdout
    theirs = json.loads(subprocess.run(pin + [sys.executable, __file__, "--jinja2"], capture_output=True,
                                       text=True, check=True).stdout)
    if ours_text != theirs["output"]:
        sys.exit("our output differs from Jinja2's")
    run = subprocess.run(pin + [bench, "--benchmark_format=json", "--benchmark_repetitions=5",
                                "--benchmark_report_aggregates_only=true"],
                         capture_output=True, text=True, check=True)
    for b in json.loads(run.stdout)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
            ours_us = b["cpu_time"] * scale
    print(f"Jinja2 {theirs['version']}, core {core}, {len(ours_text.splitlines())} lines of SQL")
    print("| side | µs per render | renders per second |")
    print("|---|---|---|")
    rows = [("kiv (compiled on every render)", ours_us),
            ("Jinja2, compiled on every render", theirs["compile_and_render_us"]),
            ("Jinja2, compiled once", theirs["render_us"])]
    for name, us in rows:
        print(f"| {name} | {us:.0f} | {1e6 / us:,.0f} |")


if __name__ == "__main__":
    main()
