#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Prints the benchmark figures of one run as Markdown tables, with each goal,
its figure and whether it is met. Usage: summary.py RESULTS_FOLDER (as
run-bench.sh leaves it: benchmarks.json, startup.tsv, stores.tsv)."""

import csv
import json
import os
import statistics
import sys

UNIT_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}

BENCHMARKS = [
    "BM_Floor_ReadLines", "BM_Floor_MapLines", "BM_LoadFromFile", "BM_StartupSteps", "BM_Box1Change",
    "BM_FindVitaminsByProduct", "BM_CompleteKeystroke", "BM_FirstPopup", "BM_AddRecord",
    "BM_AddThroughWindow", "BM_EditRecord", "BM_DeleteRecord", "BM_Floor_Write", "BM_Floor_Append",
]
# The search.
BENCHMARKS += ["BM_SearchIndex", "BM_SearchKeystroke", "BM_SearchKeystrokeTypo"]
GROWTH_STEPS = [(10000, 100000), (100000, 1000000)]
GROWTH_LIMIT = 11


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


def fmt(value, digits=2):
    return "–" if value is None else f"{value:,.{digits}f}"


def main(folder):
    with open(os.path.join(folder, "benchmarks.json")) as f:
        report = json.load(f)
    bench = {}  # (name, n) -> the first repetition's entry, with "ms" the median of all repetitions
    repetitions = {}  # (name, n) -> every repetition's time in ms
    for entry in report["benchmarks"]:
        if entry.get("run_type", "iteration") != "iteration" or "error_occurred" in entry:
            continue
        parts = entry["name"].split("/")
        key = (parts[0], int(parts[1]))
        repetitions.setdefault(key, []).append(entry["real_time"] * UNIT_MS[entry["time_unit"]])
        bench.setdefault(key, entry)
    for key, entry in bench.items():
        entry["ms"] = statistics.median(repetitions[key])
    writes = {}  # (operation, n) -> rows of writes.tsv
    writes_path = os.path.join(folder, "writes.tsv")
    if os.path.exists(writes_path):
        for row in read_tsv(writes_path):
            writes.setdefault((row["operation"], int(row["records"])), []).append(row)
    stores = {int(r["records"]): int(r["bytes"]) for r in read_tsv(os.path.join(folder, "stores.tsv"))}
    runs = read_tsv(os.path.join(folder, "startup.tsv"))
    sizes = sorted(stores)

    def ms(name, n):
        entry = bench.get((name, n))
        return entry["ms"] if entry else None

    def reps(name, n):
        return repetitions.get((name, n), [])

    def spread(values, digits=2, unit=""):
        """The median of the values, and their range when there are several."""
        med = statistics.median(values)
        if len(values) == 1:
            return f"{med:,.{digits}f}{unit}"
        return f"{med:,.{digits}f}{unit} ({min(values):,.{digits}f} to {max(values):,.{digits}f}, {len(values)} runs)"

    def column(program, field, n=None, scale=1000):
        return [int(r[field]) / scale for r in runs
                if r["program"] == program and (n is None or int(r["records"]) == n) and r.get(field, "-") != "-"]

    goals = []  # (goal, figure, met); goals whose figures were not measured are left out

    def goal(text, figure, met):
        goals.append((text, figure, met))

    def growth_goals(name, figures):
        for small, large in GROWTH_STEPS:
            if figures.get(small) and figures.get(large):
                g = figures[large] / figures[small]
                goal(f"{name} grows ≤ {GROWTH_LIMIT}× from {small:,} to {large:,}", f"{g:.1f}×", g <= GROWTH_LIMIT)

    print(f"Machine: {machine()}. Times in milliseconds (real time), medians where repeated.\n")

    print("| Benchmark | " + " | ".join(f"{n:,}" for n in sizes) + " | 10k→100k | 100k→1M |")
    print("|---|" + "---:|" * (len(sizes) + 2))
    for name in BENCHMARKS:
        if all(ms(name, n) is None for n in sizes):
            continue
        cells = [fmt(ms(name, n), 3) for n in sizes]
        steps = []
        for small, large in GROWTH_STEPS:
            steps.append(f"{ms(name, large) / ms(name, small):.1f}×" if ms(name, small) and ms(name, large) else "–")
        print(f"| {name} | " + " | ".join(cells) + " | " + " | ".join(steps) + " |")
        if not name.startswith("BM_Floor"):
            growth_goals(name, {n: ms(name, n) for n in sizes})

    print("\n| Records | Store MB | Start-up | First window | F_ui | F_io | F_map | F_start | Ratio | ÷ (F_ui + F_map) "
          "| Peak MB | Peak after an add MB | F_ui peak MB | Peak limit MB |")
    print("|---:|" + "---:|" * 13)
    floor_ui = column("floor_ui", "microseconds")
    f_ui = statistics.median(floor_ui) if floor_ui else None
    floor_peak = column("floor_ui", "peak_kb", scale=1024)
    f_ui_peak = statistics.median(floor_peak) if floor_peak else None
    startups, mapped_times = {}, {}
    for n in sizes:
        times = column("startup", "microseconds", n)
        if not times or f_ui is None:
            continue
        start = statistics.median(times)
        startups[n] = start
        mapped = column("startup", "mapped_us", n)
        first = statistics.median(mapped) if mapped else None
        mapped_times[n] = first
        peak = max(column("startup", "peak_kb", n, 1024))
        add_peaks = column("startup_add", "peak_kb", n, 1024)
        add_peak = max(add_peaks) if add_peaks else None
        f_io, f_map = ms("BM_Floor_ReadLines", n), ms("BM_Floor_MapLines", n)
        f_start = f_ui + f_io if f_io is not None else None
        ratio = start / f_start if f_start else None
        map_ratio = start / (f_ui + f_map) if f_map is not None else None
        store_mb = stores[n] / 2**20
        limit = f_ui_peak + 1.15 * store_mb
        print(f"| {n:,} | {store_mb:.1f} | {start:.1f} | {fmt(first, 1)} | {f_ui:.1f} | {fmt(f_io, 1)} | "
              f"{fmt(f_map, 1)} | {fmt(f_start, 1)} | {fmt(ratio)}× | {fmt(map_ratio)}× | {peak:.1f} | "
              f"{fmt(add_peak, 1)} | {f_ui_peak:.1f} | {limit:.1f} |")
        if ratio is not None and n >= 10000:
            goal(f"start-up ÷ F_start at {n:,} ≤ 1.5×", f"{ratio:.2f}×", ratio <= 1.5)
        if map_ratio is not None and n == 1000000:
            goal(f"start-up ÷ (F_ui + mapped floor) at {n:,} ≤ 3×", f"{map_ratio:.2f}× (median of {len(times)} runs)",
                 map_ratio <= 3)
        if first is not None and n == 1000000:
            goal(f"first window on screen at {n:,} ≤ 300 ms", f"{first:.0f} ms", first <= 300)
        if n == 1000000:
            goal(f"peak memory at {n:,} ≤ 1.15 × store + F_ui's peak", f"{peak:.1f} of {limit:.1f} MB",
                 peak <= limit)
        if add_peak is not None and n == 1000000:
            goal(f"peak after one add at {n:,} ≤ 1.05 × the start-up peak",
                 f"{add_peak:.1f} of {1.05 * peak:.1f} MB", add_peak <= 1.05 * peak)
    growth_goals("start-up", startups)
    growth_goals("first window on screen", mapped_times)

    n = 1000000
    for name, limit in (("BM_CompleteKeystroke", 16), ("BM_FirstPopup", 100)):
        if ms(name, n) is not None:
            goal(f"{name}/{n:,} (Box1) ≤ {limit} ms", f"{ms(name, n):.1f} ms",
                 ms(name, n) <= limit)
    # Every write's floor is the whole-file atomic rewrite, BM_Floor_Write; a
    # goal is met only when every repetition meets it.
    write = ms("BM_Floor_Write", n)
    if write is not None:
        for name in ("BM_AddThroughWindow", "BM_AddRecord", "BM_EditRecord", "BM_DeleteRecord"):
            if reps(name, n):
                ratios = [t / write for t in reps(name, n)]
                goal(f"{name}/{n:,} ÷ BM_Floor_Write ≤ 1.3×", spread(ratios, unit="×"), max(ratios) <= 1.3)

    # The writes through the windows (zel-writegap): until the main window
    # shows the change, the longest freeze of the GUI thread, the peak memory.
    if writes:
        print("\n| Records | Operation | Until shown ms | ÷ BM_Floor_Write | Longest GUI gap ms | Peak MB | "
              "Peak ÷ loaded peak |")
        print("|---:|---|---:|---:|---:|---:|---:|")
    for (operation, size), rows in sorted(writes.items(), key=lambda item: (item[0][1], item[0][0])):
        times = [float(r["milliseconds"]) for r in rows]
        gaps = [float(r["gap_ms"]) for r in rows]
        peaks = [int(r["peak_kb"]) / 1024 for r in rows]
        ratios = [int(r["peak_kb"]) / int(r["loaded_peak_kb"]) for r in rows]
        floor = ms("BM_Floor_Write", size)
        floor_ratios = [t / floor for t in times] if floor else None
        print(f"| {size:,} | {operation} | {spread(times, 1)} | {spread(floor_ratios) if floor_ratios else '–'} | "
              f"{spread(gaps, 1)} | {spread(peaks, 1)} | {spread(ratios)} |")
        if size != n:
            continue
        goal(f"longest GUI event-loop gap during {operation} at {size:,} ≤ 100 ms", spread(gaps, 1, " ms"),
             max(gaps) <= 100)
        if floor_ratios and operation != "reload":
            goal(f"{operation} at {size:,} until the main window shows it ÷ BM_Floor_Write ≤ 1.3×",
                 spread(floor_ratios, unit="×"), max(floor_ratios) <= 1.3)
        goal(f"peak memory during {operation} at {size:,} ÷ peak after loading ≤ 1.10×", spread(ratios, unit="×"),
             max(ratios) <= 1.10)
    for operation in sorted({op for op, _ in writes}):
        growth_goals(f"{operation} through the windows",
                     {size: statistics.median(float(r["milliseconds"]) for r in rows)
                      for (op, size), rows in writes.items() if op == operation})
    for n in sizes:
        entry = bench.get(("BM_LoadFromFile", n))
        if entry and "lines" in entry and n >= 100000:
            goal(f"BM_LoadFromFile/{n:,} loads all {14 * n:,} lines of a {stores[n]:,}-byte store",
                 f"{int(entry['lines']):,} lines", int(entry["lines"]) == 14 * n)
        if ms("BM_Box1Change", n) is not None:
            goal(f"BM_Box1Change/{n:,} ≤ 5 ms", f"{ms('BM_Box1Change', n):.2f} ms", ms("BM_Box1Change", n) <= 5)
        entry = bench.get(("BM_FindVitaminsByProduct", n))
        if entry:
            bound = 2 + 0.015 * entry.get("listed", 0)
            goal(f"BM_FindVitaminsByProduct/{n:,}, {entry.get('listed', 0):,.0f} listed, ≤ 2 ms + 15 µs each",
                 f"{entry['ms']:.2f} of {bound:.1f} ms", entry["ms"] <= bound)

    # The search: a keystroke's results, the index's build next to one load,
    # and its memory next to the store's size.
    for n, limit in ((100000, 16), (1000000, 33)):
        for name in ("BM_SearchKeystroke", "BM_SearchKeystrokeTypo"):
            keystroke = ms(name, n)
            if keystroke is not None:
                goal(f"{name}/{n:,} ≤ {limit} ms", f"{keystroke:.1f} ms", keystroke <= limit)
            entry = bench.get((name, n))
            if n == 1000000 and entry and "slowest_ms" in entry:
                goal(f"{name}/{n:,}: its slowest key ≤ {limit} ms", f"{entry['slowest_ms']:.1f} ms",
                     entry["slowest_ms"] <= limit)
        build, load = ms("BM_SearchIndex", n), ms("BM_LoadFromFile", n)
        if build is not None and load is not None:
            goal(f"BM_SearchIndex/{n:,} ÷ BM_LoadFromFile ≤ 1.5×", f"{build / load:.2f}×", build <= 1.5 * load)
        entry = bench.get(("BM_SearchIndex", n))
        if entry and "memory_ratio" in entry:
            goal(f"search index memory at {n:,} ≤ 0.5 × the store (its own count)", f"{entry['memory_ratio']:.2f}×",
                 entry["memory_ratio"] <= 0.5)
        if entry and "peak_growth_ratio" in entry and n == 1000000:
            goal(f"search index build at {n:,}: the process's peak growth ≤ 0.35 × the store",
                 f"{entry['peak_growth_ratio']:.2f}×", entry["peak_growth_ratio"] <= 0.35)
            goal(f"search index at {n:,}: the process's growth with it built ≤ 0.25 × the store",
                 f"{entry['kept_ratio']:.2f}×", entry["kept_ratio"] <= 0.25)

    # The ration window, on the bundled tables (0) and on 10,000 foods.
    ration = [(name, n) for name in ("BM_RationOpen", "BM_RationChange") for n in (0, 10000)]
    if any(ms(name, n) is not None for name, n in ration):
        print("\n| Ration window | bundled tables | 10,000 foods |\n|---|---:|---:|")
        for name in ("BM_RationOpen", "BM_RationChange"):
            print(f"| {name} | {fmt(ms(name, 0), 3)} | {fmt(ms(name, 10000), 3)} |")
    for (name, n), limit in zip(ration, (100, 100, 16, 16)):
        if ms(name, n) is not None:
            tables = "the bundled tables" if n == 0 else f"{n:,} foods"
            goal(f"{name} on {tables} ≤ {limit} ms", f"{ms(name, n):.2f} ms", ms(name, n) <= limit)

    print("\n| Goal | Figure | Met |\n|---|---:|---|")
    for text, figure, met in goals:
        print(f"| {text} | {figure} | {'yes' if met else '**no**'} |")


if __name__ == "__main__":
    main(sys.argv[1])
