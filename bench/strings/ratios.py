#!/usr/bin/env python3
"""Runs bench_strings and prints each Ondrel throughput as a multiple of its reference's.

    bench/strings/ratios.py BUILD_DIR [extra benchmark arguments]

With --benchmark_repetitions=N the medians are compared.
"""
import json
import subprocess
import sys

build = sys.argv[1]
args = [build + "/bench/strings/bench_strings", "--benchmark_format=json"] + sys.argv[2:]
report = json.loads(subprocess.run(args, check=True, stdout=subprocess.PIPE).stdout)
rates = {}
medians = any(b.get("aggregate_name") == "median" for b in report["benchmarks"])
for b in report["benchmarks"]:
    if "bytes_per_second" not in b:
        continue
    if medians and b.get("aggregate_name") != "median":
        continue
    name = b.get("run_name", b["name"])
    operation, _, side = name.partition("/")
    rates.setdefault(operation, {})[side] = b["bytes_per_second"]
print(f"{'operation':<24}{'Ondrel MB/s':>14}{'reference MB/s':>16}{'ratio':>8}")
for operation, sides in rates.items():
    if "Ondrel" in sides and "Reference" in sides:
        o, r = sides["Ondrel"], sides["Reference"]
        print(f"{operation:<24}{o / 1e6:>14.0f}{r / 1e6:>16.0f}{o / r:>8.2f}")
