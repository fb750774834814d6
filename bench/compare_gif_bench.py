#!/usr/bin/env python3
"""Two gif_bench binaries in turns: the old and the new decoder on the same inputs.

    bench/compare_gif_bench.py OLD NEW [--turns 5] [--min-time 0.5] [INPUT ...]

For each input (all of NEW's by default) the two binaries run one after the other, each
filtered to that input, TURNS times; alternating them spreads the machine's load over
both. Prints the medians per input (milliseconds per read of the input), the speed-up of
NEW over OLD, and NEW against giflib (measured in NEW's turns).
"""
import argparse
import csv
import os
import statistics
import subprocess
import sys
import tempfile


def run(binary, pattern, min_time):
    """real_time in ms of each benchmark gif_bench runs for the filter."""
    with tempfile.NamedTemporaryFile(suffix=".csv", delete=False) as out:
        path = out.name
    try:
        subprocess.run(
            [binary, f"--benchmark_filter={pattern}", f"--benchmark_min_time={min_time}",
             f"--benchmark_out={path}", "--benchmark_out_format=csv"],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(path, newline="") as f:
            lines = f.read().splitlines()
        # The CSV follows the context lines that the file reporter writes first.
        start = next(i for i, line in enumerate(lines) if line.startswith("name,"))
        times = {}
        for row in csv.DictReader(lines[start:]):
            scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[row["time_unit"]]
            times[row["name"]] = float(row["real_time"]) * scale
        return times
    finally:
        os.unlink(path)


def inputs_of(binary):
    listed = subprocess.run([binary, "--benchmark_list_tests=true",
                             "--benchmark_filter=^Pinewhisk/"],
                            check=True, capture_output=True, text=True).stdout
    return [line.split("/", 1)[1] for line in listed.split() if line.startswith("Pinewhisk/")]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("inputs", nargs="*")
    parser.add_argument("--turns", type=int, default=5)
    parser.add_argument("--min-time", default="0.5")
    args = parser.parse_intermixed_args()
    inputs = args.inputs or inputs_of(args.new)

    print(f"{'input':<24} {'old ms':>9} {'new ms':>9} {'speed-up':>9} {'giflib ms':>10} "
          f"{'x giflib':>9}")
    for name in inputs:
        old, new, giflib = [], [], []
        for _ in range(args.turns):
            old.append(run(args.old, f"^Pinewhisk/{name}$", args.min_time)[f"Pinewhisk/{name}"])
            times = run(args.new, f"^(Pinewhisk|Giflib)/{name}$", args.min_time)
            new.append(times[f"Pinewhisk/{name}"])
            giflib.append(times[f"Giflib/{name}"])
        o, n, g = (statistics.median(v) for v in (old, new, giflib))
        print(f"{name:<24} {o:9.4f} {n:9.4f} {o / n:8.2f}x {g:10.4f} {g / n:8.2f}x", flush=True)


if __name__ == "__main__":
    sys.exit(main())
