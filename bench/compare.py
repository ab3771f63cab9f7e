#!/usr/bin/env python3
"""Runs two builds of a Google Benchmark program in turn and prints the medians of each row.

The machine's speed drifts by 5-10 % over an hour, more than most changes gain, so a change is
measured against the code before it taken in the same minutes, not against figures from
earlier. Each round runs every binary once, in turn, pinned to one core when taskset exists.

  bench/compare.py OLD/load_bench NEW/load_bench --rounds 4 --filter 'Armed|Walking'

prints, per benchmark row, the median p50 (and per-unit cost, where the row reports one) of each
binary, and for rows named .../100 and .../1000 the per-unit growth between them. Environment
variables (CITYWIDE_BENCH_CONFIG, say) pass through to the benchmarks.
"""
import argparse
import re
import shutil
import statistics
import subprocess
import sys
from collections import defaultdict


def run(binary, bench_filter, core):
    cmd = [binary, f"--benchmark_filter={bench_filter}"]
    if core is not None and shutil.which("taskset"):
        cmd = ["taskset", "-c", str(core)] + cmd
    out = subprocess.run(cmd, capture_output=True, text=True, check=False)
    if out.returncode != 0:
        sys.exit(f"compare.py: {binary} exited with status {out.returncode}:\n{out.stderr}")
    rows = {}
    for line in out.stdout.splitlines():
        if not line.startswith("BM_"):
            continue
        name = line.split()[0].split("/iterations")[0]
        # Counters print as 123.4, or 1.234k from a thousand on.
        rows[name] = {key: float(v) * (1000 if k else 1)
                      for key, v, k in re.findall(r"(\w+)=([\d.]+)(k?)", line)}
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binaries", nargs="+", help="benchmark programs, the first the baseline")
    parser.add_argument("--rounds", type=int, default=4)
    parser.add_argument("--filter", default=".", help="benchmark rows to run (a regex)")
    parser.add_argument("--core", type=int, default=1, help="the core to pin to (-1: none)")
    args = parser.parse_args()
    core = None if args.core < 0 else args.core

    results = [defaultdict(lambda: defaultdict(list)) for _ in args.binaries]
    for r in range(args.rounds):
        for i, binary in enumerate(args.binaries):
            for name, values in run(binary, args.filter, core).items():
                for key, value in values.items():
                    results[i][name][key].append(value)
        print(f"round {r + 1} of {args.rounds} done", file=sys.stderr)

    def median(i, name, key):
        values = results[i].get(name, {}).get(key)
        return statistics.median(values) if values else None

    names = sorted({n for res in results for n in res})
    width = max(len(n) for n in names) if names else 10
    print(f"{'row':{width}}  " + "  ".join(f"{'#' + str(i) + ' p50 / per unit':>22}"
                                             for i in range(len(args.binaries))))
    for name in names:
        cells = []
        for i in range(len(args.binaries)):
            p50, unit = median(i, name, "p50_us"), median(i, name, "per_unit_ns")
            cell = "-" if p50 is None else f"{p50:9.1f} µs"
            if unit is not None:
                cell += f" / {unit:6.1f} ns"
            cells.append(f"{cell:>22}")
        print(f"{name:{width}}  " + "  ".join(cells))
    # Growth of the cost per unit from 100 to 1,000 units, for each kind that has both rows.
    for name in names:
        if not name.endswith("/1000"):
            continue
        base = name[: -len("/1000")] + "/100"
        growth = []
        for i in range(len(args.binaries)):
            big, small = median(i, name, "per_unit_ns"), median(i, base, "per_unit_ns")
            growth.append(f"{big / small:.2f}" if big and small else "-")
        print(f"growth {name[: -len('/1000')]}: " + "  ".join(growth))


if __name__ == "__main__":
    main()
