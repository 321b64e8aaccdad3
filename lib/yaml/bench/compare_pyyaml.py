#!/usr/bin/env python3
"""Reads the benchmark's generated files (the project-like file and the anchors file) with
PyYAML's CSafeLoader and with our reader, and prints the ratio of the two times for each.

    compare_pyyaml.py [--core N] [BUILD_DIR]

With --core, both sides run pinned to that core with taskset. Times are in CPU time on both
sides (best of three for PyYAML, the benchmark's mean for ours), so that other work on a shared
machine counts as little as it can."""
import json
import os
import subprocess
import sys
import tempfile

args = sys.argv[1:]
pin = []
if "--core" in args:
    i = args.index("--core")
    pin = ["taskset", "-c", args[i + 1]]
    del args[i:i + 2]
build = args[0] if args else "build/bench"
program = os.path.join(build, "lib", "yaml", "yaml-benchmark")

PYYAML = """
import sys, time, yaml
text = open(sys.argv[1], "rb").read()
times = []
for _ in range(3):
    start = time.process_time()
    yaml.load(text, Loader=yaml.CSafeLoader)
    times.append(time.process_time() - start)
print(min(times) * 1000)
"""

with tempfile.TemporaryDirectory() as folder:
    for label, flag in (("project-like file", "--generate"), ("anchors file", "--generate-anchors")):
        path = os.path.join(folder, "file.yml")
        subprocess.run([program, flag, path], check=True)
        size = os.path.getsize(path)
        pyyaml_ms = float(subprocess.run(pin + [sys.executable, "-c", PYYAML, path], check=True,
                                         capture_output=True, text=True).stdout)
        out = subprocess.run(pin + [program, path, "--benchmark_format=json"], check=True,
                             capture_output=True, text=True).stdout
        ours_ms = json.loads(out)["benchmarks"][0]["cpu_time"]
        print(f"{label}: {size / 1e6:.1f} MB")
        print(f"  PyYAML CSafeLoader: {pyyaml_ms:.0f} ms (best of 3)")
        print(f"  our reader:         {ours_ms:.0f} ms")
        print(f"  ratio:              {pyyaml_ms / ours_ms:.1f}x faster", flush=True)
