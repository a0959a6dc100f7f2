#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ (or $FQ_FUZZ_BUILD_DIR) and runs each
# for N seconds (default 60) over its seeds in fuzz/<folder>/corpus/<target>/, several at once.
# Prints the executions, coverage and findings of each target; fails when any target found
# something. Findings (crash-, leak-, timeout-, oom- files) land in build-fuzz/findings/<target>/;
# what a run learns grows build-fuzz/corpus/<target>/, so the next run starts from there.
#
#   scripts/fuzz.sh            60 seconds a target
#   scripts/fuzz.sh 300 fit    300 seconds, only the targets whose name holds "fit"
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
only="${2:-}"
build="${FQ_FUZZ_BUILD_DIR:-$here/build-fuzz}"
jobs="${FQ_JOBS:-$(nproc)}"
case "$seconds" in ''|*[!0-9]*) echo "usage: scripts/fuzz.sh [seconds] [target filter]" >&2; exit 2 ;; esac

bash "$here/scripts/install-deps.sh"

# Only the fuzz targets and what they link are built; tests and benchmarks stay out.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DFQ_BUILD_FUZZ=ON -DFQ_BUILD_TESTS=OFF -DFQ_BUILD_BENCH=OFF >/dev/null

targets=()
for seeds in "$here"/fuzz/*/corpus/*/; do
  target="$(basename "$seeds")"
  if [ -z "$only" ] || [[ "$target" == *"$only"* ]]; then targets+=("$target"); fi
done
if [ ${#targets[@]} -eq 0 ]; then echo "No fuzz target matches \"$only\"." >&2; exit 2; fi
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

run_one() {
  local target="$1" seeds="$2"
  local corpus="$build/corpus/$target" findings="$build/findings/$target" log="$build/logs/$target.log"
  rm -rf "$findings"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  local extra=()
  local dict="$(dirname "$(dirname "$seeds")")/${target#fuzz_}.dict"
  [ -f "$dict" ] && extra+=("-dict=$dict")
  # A hang of ten seconds on one input is a finding, as is a crash, a leak or 2 GB of memory.
  "$(find "$build/fuzz" -name "$target" -type f -perm -u+x | head -n1)" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "${extra[@]}" "$corpus" "$seeds" >"$log" 2>&1 || true
}

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen
echo "Fuzzing ${#targets[@]} targets for $seconds s each, $jobs at a time…"
running=0
for target in "${targets[@]}"; do
  seeds="$(ls -d "$here"/fuzz/*/corpus/"$target"/)"
  run_one "$target" "$seeds" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
done
wait

failed=0
printf '%-20s %12s %8s %8s %8s\n' target executions cov ft findings
for target in "${targets[@]}"; do
  log="$build/logs/$target.log"
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)"
  cov="$(grep -o 'cov: [0-9]*' "$log" | tail -n1 | grep -o '[0-9]*' || true)"
  ft="$(grep -o 'ft: [0-9]*' "$log" | tail -n1 | grep -o '[0-9]*' || true)"
  found="$(find "$build/findings/$target" -type f | wc -l)"
  printf '%-20s %12s %8s %8s %8s\n' "$target" "${runs:-?}" "${cov:-?}" "${ft:-?}" "$found"
  if [ "$found" -gt 0 ] || ! grep -q 'Done [0-9]* runs' "$log"; then
    failed=1
    echo "  $log:" && grep -m3 -E 'ERROR|SUMMARY|Test unit written' "$log" | sed 's/^/    /' || true
  fi
done
exit "$failed"
