#!/usr/bin/env bash
# Start-up: korva running an empty script against tclsh8.6 running it, and
# "package require hym" in tclsh8.6 against requiring a package of one
# empty Tcl script; the best of many runs of each, and their ratios.
#
#   bench/startup.sh ?builddir? ?runs?     (default: build 30)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-30}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/empty.tcl"
mkdir "$work/plain"
echo 'package provide plain 1.0' >"$work/plain/plain.tcl"
echo 'package ifneeded plain 1.0 [list source [file join $dir plain.tcl]]' >"$work/plain/pkgIndex.tcl"
echo "lappend auto_path $work; package require plain" >"$work/plain.tcl"
echo "lappend auto_path $PWD/$build/lib/ext; package require hym" >"$work/hym.tcl"

# Milliseconds of the fastest of the runs: the machine's noise only adds time.
best() {
  local fastest=""
  for ((i = 0; i < runs; ++i)); do
    local t0 t1
    t0=$(date +%s%N)
    env -u DISPLAY "$@" >/dev/null 2>&1 </dev/null
    t1=$(date +%s%N)
    local ms=$(((t1 - t0) / 1000))
    if [[ -z $fastest || $ms -lt $fastest ]]; then fastest=$ms; fi
  done
  awk -v us="$fastest" 'BEGIN { printf "%.2f", us / 1000 }'
}

tclsh=$(best tclsh8.6 "$work/empty.tcl")
korva=$(best "$build/bin/korva" "$work/empty.tcl")
plain=$(best tclsh8.6 "$work/plain.tcl")
hym=$(best tclsh8.6 "$work/hym.tcl")
awk -v t="$tclsh" -v k="$korva" -v p="$plain" -v h="$hym" 'BEGIN {
  printf "empty script: tclsh8.6 %6.2f ms   korva %6.2f ms   ratio %.2f\n", t, k, k / t
  printf "package require: plain %6.2f ms   hym   %6.2f ms   ratio %.2f, %+.2f ms\n",
         p, h, h / p, h - p }'
