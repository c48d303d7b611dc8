#!/usr/bin/env bash
# Shell overhead per ApplyH (with its GetIrrM and GetRevM): the W1 and W2
# workloads through korva's commands, against the same workloads in C++.
#
#   bench/shell_overhead.sh ?builddir?     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

cxx=$("$build/bin/hym_bench" --benchmark_filter='^W[12]/' --benchmark_format=csv \
        --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
      awk -F, '$1 ~ /_median"?$/ { gsub(/"/, "", $1); sub(/_median$/, "", $1);
                                   t = $3; if ($5 == "us") t /= 1000; print $1, t }')
"$build/bin/korva" bench/shell_workloads.tcl 5 2>/dev/null |
  while read -r name ms calls; do
    if [[ $name == */loop ]]; then
      awk -v n="$name" -v s="$ms" -v k="$calls" 'BEGIN {
        printf "%-7s script with a do-nothing proc as model: %.3f ms, %.3f us per step\n",
               n, s, s * 1000 / k }'
      continue
    fi
    base=$(awk -v n="$name" '$1 == n { print $2 }' <<<"$cxx")
    awk -v n="$name" -v s="$ms" -v c="$base" -v k="$calls" 'BEGIN {
      printf "%-7s shell %9.3f ms   C++ %9.3f ms   overhead %.3f us per ApplyH (%d calls)\n",
             n, s, c, (s - c) * 1000 / k, k }'
  done
