#!/usr/bin/env python3
"""Renders every case of cases.json with Python's Jinja2 3.1 and writes golden.json.

Top-level values print as the engine prints them (none, true, false, lists and maps in the
debug form with double quotes), so that outputs can be compared byte for byte; error texts are
not kept, only that the case failed.

    python3 lib/jinja/tests/corpus/regenerate.py
"""

import json
import math
import pathlib

import jinja2

HERE = pathlib.Path(__file__).resolve().parent


def debug(v):
    if isinstance(v, jinja2.Undefined):
        return "undefined"
    if isinstance(v, str):
        out = ['"']
        for c in v:
            if c == '"':
                out.append('\\"')
            elif c == "\\":
                out.append("\\\\")
            elif c == "\n":
                out.append("\\n")
            elif c == "\r":
                out.append("\\r")
            elif c == "\t":
                out.append("\\t")
            elif ord(c) < 0x20 or ord(c) == 0x7F:
                out.append("\\x%02x" % ord(c))
            else:
                out.append(c)
        out.append('"')
        return "".join(out)
    return show(v)


def show(v):
    if isinstance(v, jinja2.Undefined):
        return str(v)
    if v is None:
        return "none"
    if v is True:
        return "true"
    if v is False:
        return "false"
    if isinstance(v, float):
        if math.isnan(v):
            return "nan"
        return repr(v)
    if isinstance(v, (list, tuple)):
        return "[" + ", ".join(debug(x) for x in v) + "]"
    if isinstance(v, dict):
        return "{" + ", ".join(debug(k) + ": " + debug(x) for k, x in v.items()) + "}"
    if isinstance(v, int):
        return str(v)
    return v


def render(case):
    undefined = jinja2.ChainableUndefined if case.get("undefined") == "chainable" else jinja2.StrictUndefined
    env = jinja2.Environment(
        undefined=undefined,
        keep_trailing_newline=case.get("keep_trailing_newline", False),
        autoescape=False,
        extensions=["jinja2.ext.do", "jinja2.ext.loopcontrols"],
        loader=jinja2.DictLoader(case.get("templates", {})),
        finalize=show,
    )
    try:
        out = env.from_string(case["template"]).render(case.get("context", {}))
        return {"ok": True, "output": out}
    except Exception:  # noqa: BLE001 - any failure is an error case
        return {"ok": False}


def main():
    cases = json.loads((HERE / "cases.json").read_text(encoding="utf-8"))
    golden = {}
    for case in cases:
        if case["name"] in golden:
            raise SystemExit("duplicate case name: " + case["name"])
        golden[case["name"]] = render(case)
    text = json.dumps(golden, indent=1, ensure_ascii=False, sort_keys=False) + "\n"
    (HERE / "golden.json").write_text(text, encoding="utf-8")
    print(f"{len(golden)} cases written (Jinja2 {jinja2.__version__})")


if __name__ == "__main__":
    main()
