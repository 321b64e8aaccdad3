#!/usr/bin/env python3
"""Times Python's Jinja2 on the benchmark templates: microseconds per render and per compile.

One environment serves every compile and render, as in jinja-benchmark. Each figure is the
median of five timing runs (or of --runs N) of at least 0.2 seconds each, in CPU time of the
process (as jinja-benchmark's figures that compare.py reads), so that other work on a shared
machine does not count.

    python3 lib/jinja/bench/python_jinja2.py [--json] [--runs N] [--only NAME,...]
"""

import json
import pathlib
import statistics
import sys
import time
import timeit

import jinja2

HERE = pathlib.Path(__file__).resolve().parent


def per_call_us(fn, count):
    timer = timeit.Timer(fn, timer=time.process_time)
    runs = []
    for _ in range(count):
        n, total = timer.autorange()
        runs.append(total / n * 1e6)
    return statistics.median(runs)


def main():
    templates = json.loads((HERE / "templates.json").read_text())
    named = {}
    for t in templates:
        named.update(t.get("templates", {}))
    env = jinja2.Environment(undefined=jinja2.StrictUndefined, loader=jinja2.DictLoader(named))
    results = {}
    only = sys.argv[sys.argv.index("--only") + 1].split(",") if "--only" in sys.argv else None
    count = int(sys.argv[sys.argv.index("--runs") + 1]) if "--runs" in sys.argv else 5
    for t in templates:
        if only and t["name"] not in only:
            continue
        tmpl = env.from_string(t["template"])
        ctx = t["context"]
        render_us = per_call_us(lambda: tmpl.render(ctx), count)
        compile_us = per_call_us(lambda: env.from_string(t["template"]), count)
        results[t["name"]] = {"render_us": render_us, "compile_us": compile_us}
        if "--json" not in sys.argv:
            print(f"{t['name']:18} render {render_us:9.1f} us   compile {compile_us:9.1f} us", flush=True)
    if "--json" in sys.argv:
        print(json.dumps({"jinja2": jinja2.__version__, "results": results}))


if __name__ == "__main__":
    main()
