#!/usr/bin/env python3
"""Prints the benchmark figures of one run as Markdown tables, with each goal
and whether it is met. Usage: summary.py RESULTS_FOLDER (as run-bench.sh
leaves it: benchmarks.json, startup.tsv, stores.tsv)."""

import csv
import json
import os
import statistics
import sys

UNIT_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}

BENCHMARKS = [
    "BM_Floor_ReadLines", "BM_LoadFromFile", "BM_StartupSteps", "BM_Box1Change",
    "BM_FindVitaminsByProduct", "BM_CompleteKeystroke", "BM_FirstPopup",
    "BM_AddRecord", "BM_Floor_Write",
]
# The search.
BENCHMARKS += ["BM_SearchIndex", "BM_SearchKeystroke"]


def read_tsv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f, delimiter="\t"))


def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return f"{os.cpu_count()} CPUs (nproc), {model}"


def main(folder):
    with open(os.path.join(folder, "benchmarks.json")) as f:
        report = json.load(f)
    bench = {}  # (name, n) -> entry, times in ms
    for entry in report["benchmarks"]:
        if entry.get("run_type", "iteration") != "iteration" or "error_occurred" in entry:
            continue
        name, _, arg = entry["name"].partition("/")
        entry["ms"] = entry["real_time"] * UNIT_MS[entry["time_unit"]]
        bench[(name, int(arg))] = entry
    stores = {int(r["records"]): int(r["bytes"]) for r in read_tsv(os.path.join(folder, "stores.tsv"))}
    runs = read_tsv(os.path.join(folder, "startup.tsv"))
    sizes = sorted(stores)

    def ms(name, n):
        entry = bench.get((name, n))
        return entry["ms"] if entry else None

    def fmt(value, digits=2):
        return "–" if value is None else f"{value:.{digits}f}"

    goals = []  # (text, met); goals whose figures were not measured are left out

    def goal(text, value, limit):
        if value is not None and limit is not None:
            goals.append((f"{text}: {fmt(value)} ≤ {fmt(limit)}", value <= limit))

    print(f"Machine: {machine()}. Times in milliseconds (real time), medians where repeated.\n")

    print("| Benchmark | " + " | ".join(f"{n:,}" for n in sizes) + " | 10k→100k |")
    print("|---|" + "---:|" * (len(sizes) + 1))
    for name in BENCHMARKS:
        if all(ms(name, n) is None for n in sizes):
            continue
        cells = [fmt(ms(name, n), 3) for n in sizes]
        growth = None
        if ms(name, 10000) and ms(name, 100000):
            growth = ms(name, 100000) / ms(name, 10000)
            goals.append((f"{name} grows {growth:.1f}× from 10k to 100k (≤ 12×)", growth <= 12))
        print(f"| {name} | " + " | ".join(cells) + f" | {fmt(growth, 1)}× |")

    print("\n| Records | Store MB | Start-up | F_ui | F_io | F_start | Ratio | Peak MB | F_ui peak MB | Peak limit MB |")
    print("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    floor_ui = [int(r["microseconds"]) / 1000 for r in runs if r["program"] == "floor_ui"]
    floor_peak = [int(r["peak_kb"]) / 1024 for r in runs if r["program"] == "floor_ui"]
    f_ui = statistics.median(floor_ui) if floor_ui else None
    f_ui_peak = statistics.median(floor_peak) if floor_peak else None
    startup_medians = {}
    for n in sizes:
        times = [int(r["microseconds"]) / 1000 for r in runs if r["program"] == "startup" and int(r["records"]) == n]
        peaks = [int(r["peak_kb"]) / 1024 for r in runs if r["program"] == "startup" and int(r["records"]) == n]
        if not times:
            continue
        start = statistics.median(times)
        peak = max(peaks)
        startup_medians[n] = start
        f_io = ms("BM_Floor_ReadLines", n)
        f_start = f_ui + 3 * f_io if f_io is not None else None
        ratio = start / f_start if f_start else None
        store_mb = stores[n] / 2**20
        limit = f_ui_peak + 10 + 1.5 * store_mb
        print(f"| {n:,} | {store_mb:.1f} | {start:.1f} | {f_ui:.1f} | {fmt(f_io, 1)} | {fmt(f_start, 1)} | "
              f"{fmt(ratio)}× | {peak:.1f} | {f_ui_peak:.1f} | {limit:.1f} |")
        if ratio is not None and n >= 10000:
            bound = 2.5 if n == 10000 else 1.2
            goals.append((f"start-up at {n:,}: {ratio:.2f} × F_start (≤ {bound})", ratio <= bound))
        goals.append((f"peak memory at {n:,}: {peak:.1f} MB (≤ {limit:.1f} MB)", peak <= limit))
    if 10000 in startup_medians and 100000 in startup_medians:
        growth = startup_medians[100000] / startup_medians[10000]
        goals.append((f"start-up grows {growth:.1f}× from 10k to 100k (≤ 12×)", growth <= 12))

    for n in sizes:
        if n >= 100000:
            load, floor = ms("BM_LoadFromFile", n), ms("BM_Floor_ReadLines", n)
            goal(f"BM_LoadFromFile/{n} vs 1.5 × BM_Floor_ReadLines", load, 1.5 * floor if floor else None)
        entry = bench.get(("BM_LoadFromFile", n))
        if entry and "lines" in entry:
            goals.append((f"BM_LoadFromFile/{n} loads all {14 * n:,} lines of a {stores[n]:,}-byte store",
                          int(entry["lines"]) == 14 * n))
        goal(f"BM_Box1Change/{n} (≤ 5 ms)", ms("BM_Box1Change", n), 5)
        entry = bench.get(("BM_FindVitaminsByProduct", n))
        if entry:
            listed = entry.get("listed", 0)
            goal(f"BM_FindVitaminsByProduct/{n}, {listed:.0f} listed (≤ 2 ms + 15 µs each)", entry["ms"],
                 2 + 0.015 * listed)
        if n == 1000000:
            goal(f"BM_CompleteKeystroke/{n} (≤ 16 ms)", ms("BM_CompleteKeystroke", n), 16)
            goal(f"BM_FirstPopup/{n} (≤ 150 ms)", ms("BM_FirstPopup", n), 150)
        if n == 100000:
            goal(f"BM_FirstPopup/{n} (≤ 16 ms)", ms("BM_FirstPopup", n), 16)
        add, read, write = ms("BM_AddRecord", n), ms("BM_Floor_ReadLines", n), ms("BM_Floor_Write", n)
        goal(f"BM_AddRecord/{n} vs 2 × (BM_Floor_ReadLines + BM_Floor_Write)", add,
             2 * (read + write) if read is not None and write is not None else None)

    # The search: a keystroke's results, the index's build next to one load,
    # and its memory next to the store's size.
    for n in sizes:
        if n in (100000, 1000000):
            limit = 16 if n == 100000 else 50
            goal(f"BM_SearchKeystroke/{n} (≤ {limit} ms)", ms("BM_SearchKeystroke", n), limit)
            load = ms("BM_LoadFromFile", n)
            goal(f"BM_SearchIndex/{n} vs 1.5 × BM_LoadFromFile", ms("BM_SearchIndex", n),
                 1.5 * load if load is not None else None)
            entry = bench.get(("BM_SearchIndex", n))
            if entry and "memory_ratio" in entry:
                goal(f"search index memory at {n:,}, × the store's size (≤ 0.5)", entry["memory_ratio"], 0.5)

    print("\n| Goal | Met |\n|---|---|")
    for text, met in goals:
        print(f"| {text} | {'yes' if met else '**no**'} |")


if __name__ == "__main__":
    main(sys.argv[1])
