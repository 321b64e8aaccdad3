#!/usr/bin/env python3
"""Reads the benchmark's generated file with PyYAML's CSafeLoader and with our reader, and
prints the ratio of the two times.  Usage: compare_pyyaml.py BUILD_DIR"""
import json
import os
import subprocess
import sys
import tempfile
import time

import yaml

build = sys.argv[1] if len(sys.argv) > 1 else "build/bench"
program = os.path.join(build, "lib", "yaml", "yaml-benchmark")
with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "project.yml")
    subprocess.run([program, "--generate", path], check=True)
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        text = f.read()
    times = []
    for _ in range(3):
        start = time.perf_counter()
        yaml.load(text, Loader=yaml.CSafeLoader)
        times.append(time.perf_counter() - start)
    pyyaml_ms = min(times) * 1000
    out = subprocess.run([program, path, "--benchmark_format=json"], check=True,
                         capture_output=True, text=True).stdout
    ours_ms = json.loads(out)["benchmarks"][0]["real_time"]
print(f"file: {size / 1e6:.1f} MB")
print(f"PyYAML CSafeLoader: {pyyaml_ms:.0f} ms (best of 3)")
print(f"our reader:         {ours_ms:.0f} ms")
print(f"ratio:              {pyyaml_ms / ours_ms:.1f}x faster")
