#!/usr/bin/python3
"""Times what the plugin step costs a project command when nothing has changed: a one-report
project (one row from SQLite written to a CSV file) whose two plugins were installed from a
registry served over HTTP on this machine and are pinned in kiv.lock.

The commands are timed in turn, each pinned to the same core:
- `kiv run` and `kiv run --no-auto-install` (the plugin step runs in both; without auto-install
  it may not install anything);
- `kiv compile` and `kiv compile --no-auto-install`: compile leaves the plugin step (and the
  package step) out under --no-auto-install, so the difference of the two is the steps' cost.
The registry server counts the requests it gets: none may come after the first, installing run.

Prints each command's median wall and CPU time and the medians of the differences taken run by
run, and the number of requests during the timed runs.

Usage: plugin_step.py [--runs N] [--core N] [--dir DIR] [BUILD_DIR]
       (defaults: 31 runs each, core 6, the temporary folder, build/bench)
Needs kiv, kiv-source-sqlite and kiv-format-csv built in BUILD_DIR, sqlite3 and GNU time.
"""

import argparse
import hashlib
import http.server
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from timing import timed


def run_measured(argv, cwd, output):
    """Wall and CPU milliseconds of one run, the CPU of the program and of every child it waited
    for, from wait4 (microseconds, where GNU time rounds to 10 ms)."""
    with open(output, "wb") as out:
        started = time.perf_counter()
        child = subprocess.Popen(argv, cwd=cwd, stdout=out, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - started
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"{' '.join(argv)} exited with {child.returncode}")
    return wall * 1e3, (usage.ru_utime + usage.ru_stime) * 1e3

PLUGINS = {"sqlite": ("source/sqlite", "plugins/sqlite/kiv-source-sqlite"),
           "csv": ("format/csv", "plugins/csv/kiv-format-csv")}


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def make_project(folder):
    os.makedirs(folder)
    subprocess.run(["sqlite3", os.path.join(folder, "shop.db")],
                   input="create table items (id integer); insert into items values (1);", text=True, check=True)
    write(os.path.join(folder, "kiv_project.yml"), "name: shop\ndefault_profile: shop\n")
    write(os.path.join(folder, "profiles.yml"),
          "connections:\n  shop:\n    targets:\n      dev: {type: sqlite, path: shop.db}\n")
    write(os.path.join(folder, "reports", "items", "items.yml"), "queries: [items]\noutput:\n  - {name: items, format: csv}\n")
    write(os.path.join(folder, "reports", "items", "items.sql"), "select id from items\n")
    write(os.path.join(folder, "dependencies.yml"), "plugins: [sqlite, csv]\n")


class Registry(http.server.ThreadingHTTPServer):
    """packages.json and the two plugin executables, on 127.0.0.1."""

    def __init__(self, build):
        super().__init__(("127.0.0.1", 0), RegistryHandler)
        self.requests = 0
        self.files = {}
        origin = f"http://127.0.0.1:{self.server_address[1]}"
        packages = []
        for name, (plugin, path) in PLUGINS.items():
            with open(os.path.join(build, path), "rb") as f:
                self.files[f"/{name}"] = f.read()
            artifact = {"url": f"{origin}/{name}", "sha256": hashlib.sha256(self.files[f"/{name}"]).hexdigest()}
            packages.append({"name": name, "provides": [plugin],
                             "versions": [{"version": "1.0.0", "protocol": 1, "artifacts": {"linux-x86_64": artifact}}]})
        self.files["/packages.json"] = json.dumps({"schema": 2, "plugins": packages}).encode()
        self.url = f"{origin}/packages.json"


class RegistryHandler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        self.server.requests += 1
        body = self.server.files.get(self.path)
        self.send_response(200 if body is not None else 404)
        self.send_header("Content-Length", str(len(body or b"")))
        self.end_headers()
        self.wfile.write(body or b"")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build/bench")
    parser.add_argument("--runs", type=int, default=31)
    parser.add_argument("--core", type=int, default=6)
    parser.add_argument("--dir")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    kiv = os.path.join(build, "kiv-cli", "kiv")

    registry = Registry(build)
    threading.Thread(target=registry.serve_forever, daemon=True).start()
    with tempfile.TemporaryDirectory(dir=args.dir) as folder:
        project = os.path.join(folder, "project")
        make_project(project)
        os.environ.update({"HOME": os.path.join(folder, "home"), "KIV_REGISTRY_URL": registry.url})
        for name in ("KIV_PLUGINS_DIR", "GITHUB_TOKEN", "http_proxy", "https_proxy", "all_proxy"):
            os.environ.pop(name, None)
        pinned = ["taskset", "-c", str(args.core)]
        output = os.path.join(folder, "out.txt")
        timed(pinned + [kiv, "run", "--project-dir", project], folder, output)
        with open(output, encoding="utf-8") as f:
            installed = f.read().count("Installed")
        print(f"first run: {installed} plugin package(s) installed, {registry.requests} request(s)")

        commands = {
            "run": [kiv, "run", "--project-dir", project],
            "run --no-auto-install": [kiv, "run", "--no-auto-install", "--project-dir", project],
            "compile": [kiv, "compile", "--project-dir", project],
            "compile --no-auto-install": [kiv, "compile", "--no-auto-install", "--project-dir", project],
        }
        asked = registry.requests
        times = {name: [] for name in commands}
        for _ in range(args.runs):
            for name, argv in commands.items():
                times[name].append(run_measured(pinned + argv, folder, output))
        print(f"requests during the {args.runs * len(commands)} timed runs: {registry.requests - asked}")
        for name, runs in times.items():
            print(f"{name:28} wall {statistics.median(w for w, _ in runs):7.1f} ms"
                  f"   CPU {statistics.median(c for _, c in runs):7.1f} ms")
        for with_step, without in (("run", "run --no-auto-install"), ("compile", "compile --no-auto-install")):
            walls = [a[0] - b[0] for a, b in zip(times[with_step], times[without])]
            cpus = [a[1] - b[1] for a, b in zip(times[with_step], times[without])]
            print(f"{with_step} minus {without}: wall {statistics.median(walls):+.1f} ms, "
                  f"CPU {statistics.median(cpus):+.1f} ms (medians of the run-by-run differences)")
    registry.shutdown()


if __name__ == "__main__":
    sys.exit(main())
