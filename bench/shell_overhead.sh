#!/usr/bin/env bash
# Shell overhead per ApplyH (with its GetIrrM and GetRevM): the W1 and W2
# workloads through korva's commands, one command per call and one Sweep per
# workload, against the same workloads in C++.
#
#   bench/shell_overhead.sh ?builddir?     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

# The best of several runs on both sides: the machine's noise only adds time.
cxx=$("$build/bin/hym_bench" --benchmark_filter='^W[12]/(cpm|cmh|dok)$' --benchmark_format=csv \
        --benchmark_repetitions=7 2>/dev/null |
      awk -F, 'NR > 1 && $1 !~ /_(mean|median|stddev|cv)"?$/ {
                 gsub(/"/, "", $1); t = $3; if ($5 == "us") t /= 1000;
                 if (!($1 in best) || t < best[$1]) best[$1] = t }
               END { for (n in best) print n, best[n] }')
"$build/bin/korva" bench/shell_workloads.tcl 7 2>/dev/null |
  while read -r name ms calls; do
    if [[ $name == */loop ]]; then
      awk -v n="$name" -v s="$ms" -v k="$calls" 'BEGIN {
        printf "%-7s script with a do-nothing proc as model: %.3f ms, %.3f us per step\n",
               n, s, s * 1000 / k }'
      continue
    fi
    base=$(awk -v n="${name/sweep/}" '$1 == n { print $2 }' <<<"$cxx")
    awk -v n="$name" -v s="$ms" -v c="$base" -v k="$calls" 'BEGIN {
      printf "%-7s shell %9.3f ms   C++ %9.3f ms   overhead %.3f us per ApplyH (%d calls)\n",
             n, s, c, (s - c) * 1000 / k, k }'
  done
