#!/usr/bin/env python3
"""Times Python's Jinja2 on the benchmark templates: renders and compiles per second.

    python3 lib/jinja/bench/python_jinja2.py
"""

import json
import pathlib
import timeit

import jinja2

HERE = pathlib.Path(__file__).resolve().parent


def main():
    templates = json.loads((HERE / "templates.json").read_text())
    for t in templates:
        env = jinja2.Environment(undefined=jinja2.StrictUndefined)
        tmpl = env.from_string(t["template"])
        ctx = t["context"]
        n, total = timeit.Timer(lambda: tmpl.render(ctx)).autorange()
        render_us = total / n * 1e6
        fresh = lambda: jinja2.Environment(undefined=jinja2.StrictUndefined, cache_size=0).from_string(t["template"])
        n, total = timeit.Timer(fresh).autorange()
        compile_us = total / n * 1e6
        print(f"{t['name']:16} render {render_us:9.1f} us   compile {compile_us:9.1f} us")


if __name__ == "__main__":
    main()
