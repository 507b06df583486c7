#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the benchmarks of a release build and prints the figures with the goals
# they are held to. `make bench` calls it as: scripts/run-bench.sh build/release
#
#   ZEL_BENCH_SIZES   store sizes in records (default "1000 10000 100000 1000000")
#   ZEL_BENCH_RUNS    start-up runs per size, each next to one floor run (default 10)
#   ZEL_BENCH_ADD_RUNS  runs per size of a start-up followed by one add (default 3)
#   ZEL_BENCH_FILTER  extra regular expression the benchmark names must match
#   ZEL_BENCH_REPS    repetitions of each Google benchmark (default 3; the
#                     summary takes their median, and a goal is met only when
#                     every repetition meets it)
#   ZEL_BENCH_WRITE_RUNS  runs per size of the writes through the windows
#                     (zel-writegap: add, edit, delete, undo, reload; default 3)
#
#   ZEL_BENCH_DATA    where the stores live (default BUILD/bench/data)
#
# The stores are generated once (the 1M one is about 2.2 GB, and the add
# benchmarks write three more files its size) and reused. With the stores there,
# a run with every size takes five to fifteen minutes. The results go to
# BUILD/bench/results: benchmarks.json (Google Benchmark's JSON), startup.tsv
# (every start-up run), stores.tsv and summary.md (the tables printed last).
set -euo pipefail

build=${1:?usage: scripts/run-bench.sh BUILD_FOLDER}
here=$(cd "$(dirname "$0")" && pwd)
bench=$(cd "$build/bench" && pwd)
sizes=${ZEL_BENCH_SIZES:-"1000 10000 100000 1000000"}
runs=${ZEL_BENCH_RUNS:-10}
results=$bench/results
mkdir -p "$results"

export QT_QPA_PLATFORM=offscreen
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime

echo "== Stores"
declare -A folder
printf 'records\tbytes\n' >"$results/stores.tsv"
for n in $sizes; do
    folder[$n]=$("$bench/zel-genstore" "$n")
    bytes=$(stat -c %s "${folder[$n]}/vit1")
    printf '%s\t%s\n' "$n" "$bytes" >>"$results/stores.tsv"
    echo "$n records: $bytes bytes in ${folder[$n]}"
done

echo "== Benchmarks"
# The ration window's benchmarks run on the bundled tables too, as size 0. A
# benchmark timed by the wall clock ends its name in /real_time.
size_pattern=0\|$(echo "$sizes" | tr -s ' ' '|')
filter="/(${size_pattern})(/iterations:[0-9]+)?(/real_time)?\$"
[ -n "${ZEL_BENCH_FILTER:-}" ] && filter="(${ZEL_BENCH_FILTER}).*${filter}"
"$bench/zel-benchmarks" --benchmark_filter="$filter" --benchmark_repetitions="${ZEL_BENCH_REPS:-3}" \
    --benchmark_out="$results/benchmarks.json" --benchmark_out_format=json

echo "== Start-up to idle ($runs runs per size, each next to a floor run)"
# Wall time in microseconds, peak memory in KB and, when the program reports
# it, the time its first window was on screen, in microseconds from launch,
# of one run of a program in the current folder.
measure() {
    local start end mapped
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$runtime/peak" "$@" >"$runtime/stdout" 2>"$runtime/stderr" || {
        cat "$runtime/stderr" >&2
        return 1
    }
    end=$(date +%s%N)
    mapped=$(awk '/^mapped /{print $2; exit}' "$runtime/stdout")
    echo "$(((end - start) / 1000))	$(tail -n 1 "$runtime/peak")	$([ -n "$mapped" ] && echo $(((mapped - start) / 1000)) || echo -)"
}
printf 'program\trecords\tmicroseconds\tpeak_kb\tmapped_us\n' >"$results/startup.tsv"
for ((run = 1; run <= runs; run++)); do
    for n in $sizes; do
        line=$(cd "${folder[$n]}" && measure "$bench/zel-startup")
        printf 'startup\t%s\t%s\n' "$n" "$line" >>"$results/startup.tsv"
        line=$(cd "${folder[$n]}" && measure "$bench/zel-floor-ui")
        printf 'floor_ui\t%s\t%s\n' "$n" "$line" >>"$results/startup.tsv"
    done
    echo "run $run of $runs done"
done

# Start-up and one add through the add window, each on a fresh copy of the
# store, for the peak memory after an add.
add_runs=${ZEL_BENCH_ADD_RUNS:-3}
echo "== Start-up and one add ($add_runs runs per size)"
for n in $sizes; do
    copy=$bench/data/scratch/add-$n
    for ((run = 1; run <= add_runs; run++)); do
        mkdir -p "$copy"
        cp "${folder[$n]}/vit1" "$copy/vit1"
        # A store changed less than 50 ms before a load is read again by each
        # load step; the copy is left at rest first, as a user's store is.
        sleep 0.2
        line=$(cd "$copy" && measure "$bench/zel-startup-add")
        grep -qx added "$runtime/stdout" || {
            echo "the add after start-up did not succeed: $(cat "$runtime/stdout")" >&2
            exit 1
        }
        printf 'startup_add\t%s\t%s\n' "$n" "$line" >>"$results/startup.tsv"
    done
    rm -rf "$copy"
done

# The writes through the windows, each run in a process of its own on a fresh
# second name of the generated store.
write_runs=${ZEL_BENCH_WRITE_RUNS:-3}
echo "== Writes through the windows ($write_runs runs per size)"
printf 'run\toperation\trecords\tmilliseconds\tgap_ms\tpeak_kb\tloaded_peak_kb\n' >"$results/writes.tsv"
for n in $sizes; do
    for ((run = 1; run <= write_runs; run++)); do
        "$bench/zel-writegap" "$n" | sed "s/^/$run\t/" >>"$results/writes.tsv"
    done
    rm -rf "${ZEL_BENCH_DATA:-$bench/data}/scratch/$n/writes"
    echo "$n records done"
done

echo "== Summary"
python3 "$here/../bench/summary.py" "$results" \
    | tee "$results/summary.md"
