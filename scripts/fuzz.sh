#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in build-fuzz and runs
# each for QW_FUZZ_SECONDS (default 60) over a scratch copy of its seed corpus
# (fuzz/corpus/<name>/), after replaying the kept crash inputs
# (fuzz/regressions/<name>/). Any crash, hang, leak or sanitizer report fails.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${QW_FUZZ_SECONDS:-60}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQW_FUZZ=ON -DQW_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The targets' own files (what they write per input) go into the scratch too.
export TMPDIR=$scratch/tmp
mkdir "$TMPDIR"
for target in build-fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target"); name=${name#fuzz_}
  if [ -d "fuzz/regressions/$name" ] && [ -n "$(ls -A "fuzz/regressions/$name")" ]; then
    echo "== $name: replaying kept crash inputs"
    "$target" -rss_limit_mb=4096 -timeout=10 "$PWD"/fuzz/regressions/"$name"/*
  fi
  mkdir -p "$scratch/$name"
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$scratch/$name/"
  echo "== $name: fuzzing for ${seconds}s"
  status=0
  (cd "$scratch" && "$OLDPWD/$target" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$scratch/" "$scratch/$name" >"$scratch/$name.log" 2>&1) || status=$?
  tail -n 8 "$scratch/$name.log"
  if [ "$status" -ne 0 ]; then
    echo "fuzz target $name failed; its report:"; grep -A 40 -m 1 -E "ERROR|runtime error|Timeout|leak" "$scratch/$name.log" || true
    # The input goes into the log, so that a run elsewhere can be replayed.
    for input in "$scratch"/crash-* "$scratch"/timeout-* "$scratch"/leak-*; do
      [ -f "$input" ] || continue
      echo "$(basename "$input") ($(wc -c <"$input") bytes), base64:"
      if [ "$(wc -c <"$input")" -le 65536 ]; then base64 -w 76 "$input"; else echo "(too large to show)"; fi
    done
    exit 1
  fi
done
