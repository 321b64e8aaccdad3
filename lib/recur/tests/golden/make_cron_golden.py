#!/usr/bin/python3
"""Writes cron_golden.json: the next firings of a table of cron expressions as python3-croniter
(Debian) computes them, for lib/recur's evaluator to match exactly.

Run with Debian's Python, which has the package: /usr/bin/python3 make_cron_golden.py
The day rule is passed to croniter the way kiv chooses it: a day must match both day fields when
either of them begins with `*`, and either field otherwise (croniter's day_or)."""

import json
import os
from datetime import datetime

from croniter import croniter

EXPRESSIONS = [
    "* * * * *",
    "*/5 * * * *",
    "5/15 * * * *",
    "0 * * * *",
    "30 2 * * *",
    "15,45 2 * * *",
    "0 9-17 * * MON-FRI",
    "0 9-17/2 * * 1-5",
    "*/90 * * * *",
    "0 0 1 * *",
    "0 0 1 1 *",
    "0 0 * * 0",
    "0 0 * * 7",
    "0 0 * * 5-7",
    "0 0 * * */2",
    "0 0 31 * *",
    "0 0 29 2 *",
    "0 9 1 * MON",
    "0 9 */2 * MON",
    "0 0 1 * */2",
    "0 0 1,15 * FRI",
    "0 0 13 * FRI",
    "0 6 * JAN,JUL *",
    "0 6 * jun-aug sat,sun",
    "10 2 * * *",
    "0 6 * * *",
    "1-59/7 */3 * * *",
    "0 0 1-31/10 * *",
    "59 23 31 12 *",
    "0 0 * 2 *",
    "0 0 29-31 * *",
    "7 7 7 7 *",
    "0,30 8-10 * * 2,4",
    "0 0 */7 * *",
    "0 22 * * 1-5",
    "45 4 1,10,20 * *",
    "0 0 1 */3 *",
    "20 */4 * * SUN",
    "0 0 * * 6,0",
]

# Where croniter itself is wrong; such cases are written with the fault and not compared (the
# unit tests hold the right answer).
CRONITER_FAULTS = {
    "0 0 1-31/10 * *": "croniter 1.3.5 skips 1 March after 21 February when the day list holds the 31st",
}

STARTS = ["2024-01-01T00:00:00", "2023-12-31T23:59:00", "2024-02-28T12:30:00"]
COUNT = 40


def upper(expression):
    return "".join(c.upper() if "a" <= c <= "z" else c for c in expression)


def main():
    cases = []
    for expression in EXPRESSIONS:
        fields = expression.split()
        day_or = not (fields[2].startswith("*") or fields[4].startswith("*"))
        for start in STARTS:
            it = croniter(expression, datetime.fromisoformat(start), day_or=day_or)
            times = []
            try:
                for _ in range(COUNT):
                    times.append(it.get_next(datetime).isoformat())
            except Exception:  # croniter gives up on expressions that never fire
                pass
            case = {"expression": upper(expression), "match_both": not day_or, "after": start, "next": times}
            if expression in CRONITER_FAULTS:
                case["croniter_fault"] = CRONITER_FAULTS[expression]
            cases.append(case)
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cron_golden.json")
    with open(out, "w") as f:
        f.write("[\n" + ",\n".join(json.dumps(case) for case in cases) + "\n]\n")


if __name__ == "__main__":
    main()
