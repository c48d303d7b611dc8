#!/usr/bin/env bash
# The performance figures, each beside the fixed reference of the same run:
# the W2 workload (100 reversal curves, default cpm) integrated by the
# midpoint rule in a plain C++ loop. Best CPU time of several repetitions.
#
#   bench/figures.sh ?builddir? ?repetitions?     (default: build 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
reps=${2:-5}

# name, best CPU time in ms, counters: one line per benchmark.
best() {
  "$@" --benchmark_format=csv --benchmark_repetitions="$reps" 2>/dev/null |
    awk -F, 'NR == 1 { for (i = 1; i <= NF; ++i) { gsub(/"/, "", $i); col[$i] = i }; next }
             $1 ~ /_(mean|median|stddev|cv)"?$/ { next }
             { gsub(/"/, "", $1); t = $col["cpu_time"];
               u = $col["time_unit"]; gsub(/"/, "", u);
               if (u == "ns") t /= 1e6; else if (u == "us") t /= 1e3; else if (u == "s") t *= 1e3;
               if (!($1 in b) || t < b[$1]) { b[$1] = t; extra[$1] = "" }
               if ("time_per_ApplyH" in col && $col["time_per_ApplyH"] != "")
                 extra[$1] = sprintf("%.0f ns a step", $col["time_per_ApplyH"] * 1e9)
               if ("time_per_reading" in col && $col["time_per_reading"] != "")
                 extra[$1] = sprintf("%.0f ns a reading", $col["time_per_reading"] * 1e9)
               if ("heap_bytes_per_model" in col && $col["heap_bytes_per_model"] != "")
                 extra[$1] = extra[$1] sprintf(", %.0f heap bytes a model", $col["heap_bytes_per_model"]) }
             END { for (n in b) printf "%s\t%.4f\t%s\n", n, b[n], extra[n] }'
}

models=$(for b in W2Quiet/cpm W2Quiet/cpm_exact PlaneStep/exact ManyExactModels; do best "$build/bin/hym_bench" --benchmark_filter="^$b\$"; done)
# One run each: the CSV report wants the same counters in every row.
fits=$(for b in BM_FitReversalCurves/exact BM_ClosedFormJacobian; do best "$build/bin/fit_bench" --benchmark_filter="^$b"; done)
reference=$(awk -F'\t' '$1 == "W2Quiet/cpm" { print $2 }' <<<"$models")
printf '%-52s %12s %10s\n' "reference: W2, midpoint rule" "$reference ms" "1"
printf '%s\n%s\n' "$models" "$fits" | sort |
  awk -F'\t' -v ref="$reference" '$1 != "W2Quiet/cpm" && $1 != "" {
    printf "%-52s %12s %10.4f  %s\n", $1, sprintf("%.3f ms", $2), $2 / ref, $3 }'
bench/startup.sh "$build"
