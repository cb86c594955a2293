#!/usr/bin/env bash
# Fuzzes every reader of outside input with libFuzzer, ASan and UBSan (clang, in build-fuzz/),
# seeded from the generated sample data; prints each target's executions, coverage and what it
# found. A crash, hang or memory blow-up leaves its input in build-fuzz/findings/<target>/ and
# makes the run fail; keep it as a line of tests/fuzz/regressions/<target>.txt (the replay
# program's --escape prints it as one) once its cause is fixed.
#   tools/fuzz.sh                 every target for 20 s (CI)
#   tools/fuzz.sh 600             every target for 10 minutes
#   tools/fuzz.sh 60 image png    only these targets
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
dir=build-fuzz
bash tools/deps.sh
if [ ! -f "$dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DKV_FUZZ=ON -DKV_BENCH=OFF \
    $(command -v ccache >/dev/null && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache) >/dev/null
fi
cmake --build "$dir" -j "$(nproc)" --target fuzz_targets
export KV_HOME=$PWD/$dir/gamedata
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" _fuzz.cpp)"); done
fi
seeds=$dir/seeds corpus=$dir/corpus findings=$dir/findings logs=$dir/fuzz-logs
rm -rf "$seeds" "$logs"
mkdir -p "$corpus" "$findings" "$logs"
# Seeds go through the fuzz build's own copy of the data (the same bytes as any other build's);
# the regression inputs join them, one file per line.
ASAN_OPTIONS=detect_leaks=0 "$dir/tests/fuzz/fuzz_seeds" "$seeds" >/dev/null
run_one() {
  local t=$1 seconds=$2 dir=$3
  mkdir -p "$dir/corpus/$t" "$dir/seeds/$t" "$dir/findings/$t"
  # Each target gets at most 2 GB and 10 s per input; leaks are the replay's business.
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allocator_may_return_null=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$dir/tests/fuzz/fuzz_$t" "$dir/corpus/$t" "$dir/seeds/$t" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -malloc_limit_mb=1024 -max_len=65536 -detect_leaks=0 -print_final_stats=1 \
    -artifact_prefix="$dir/findings/$t/" >"$dir/fuzz-logs/$t.log" 2>&1
}
export -f run_one
jobs=$(( $(nproc) > 2 ? $(nproc) / 2 : 1 ))
status=0
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {} '"$seconds"' '"$dir" || status=1
printf '%-14s %12s %8s %8s  %s\n' target executions coverage features found
for t in "${targets[@]}"; do
  log=$logs/$t.log
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || echo 0)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || echo 0)
  found=$(ls "$findings/$t" 2>/dev/null | tr '\n' ' ')
  printf '%-14s %12s %8s %8s  %s\n' "$t" "${execs:-0}" "${cov:-0}" "${ft:-0}" "${found:-nothing}"
  [ -n "$found" ] && status=1
done
exit $status
