#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the format check, the
# whole suite in an X server (Xvfb is started when there is no display),
# plainly and under the sanitizers, and the Windows program's suites under
# Wine (scripts/build-windows.sh builds it and its zip).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
bash scripts/check-format.sh
bash scripts/build.sh
bash scripts/build-windows.sh

xvfb_pid=""
cleanup() { [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    break
  done
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi
ctest --test-dir build --output-on-failure -j "$(nproc)"

# The Windows suites under Wine, in a fresh prefix; the Windows-only roads
# run under the Chinese locale (ANSI code page 936), which Wine takes from
# the host and silently replaces with 1252 when it is not generated.
locale -a 2>/dev/null | grep -qix 'zh_CN.utf8' || localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
bash scripts/windows/run-tests.sh

# The whole suite once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (QW_QUICK=1 skips it for a fast local run).
if [ -z "${QW_QUICK:-}" ]; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
  export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQW_SANITIZE=ON >/dev/null
  cmake --build build-asan
  ctest --test-dir build-asan --output-on-failure -j "$(nproc)"
  # Bounded fuzzing of the inputs the tool takes from outside.
  bash scripts/fuzz.sh
fi

# The Windows program as a user drives it: the zip unpacked into fresh Wine
# prefixes, every tests/windows/test_e2e_*.sh on displays of their own.
bash tests/windows/run.sh
