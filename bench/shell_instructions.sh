#!/usr/bin/env bash
# Shell overhead per ApplyH (with its GetIrrM and GetRevM) in instructions,
# counted by callgrind, so the figure does not move with the machine's load:
# the instructions of one more run of a workload, less those spent inside
# the model's own ApplyH, GetIrrM and GetRevM.
#
#   bench/shell_instructions.sh ?builddir?     (default: build; needs valgrind)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# total and model instructions of "repeats" runs: "<total> <model>"
count() {
  local out="$work/cg.$1.$2.$3"
  valgrind --tool=callgrind --callgrind-out-file="$out" \
    "$build/bin/korva" bench/shell_workloads.tcl "$1" "$2" "$3" >/dev/null 2>&1
  callgrind_annotate --inclusive=yes "$out" 2>/dev/null | awk -v m="$3" '
    /PROGRAM TOTALS/ { gsub(/,/, "", $1); total = $1 }
    $0 ~ "hym_" m "::(ApplyH\\(double\\)|GetIrrM\\(\\)|GetRevM\\(\\)) \\[" {
      gsub(/,/, "", $1); model += $1 }
    END { printf "%.0f %.0f\n", total, model }'
}

calls() {  # ApplyH calls of one run, as the timing script counts them
  "$build/bin/korva" bench/shell_workloads.tcl 1 2>/dev/null |
    awk -v w="$1" '$1 == w "/cpm" { print $3 }'
}

for workload in W1 W2; do
  n=$(calls "$workload")
  for model in cpm cmh dok; do
    read -r t1 m1 < <(count 1 "$workload" "$model")
    read -r t2 m2 < <(count 2 "$workload" "$model")
    awk -v w="$workload/$model" -v t="$((t2 - t1))" -v m="$((m2 - m1))" -v n="$n" 'BEGIN {
      printf "%-7s model %12d  shell overhead %10d instructions, %6.0f per ApplyH (%d calls)\n",
             w, m, t - m, (t - m) / n, n }'
  done
done
