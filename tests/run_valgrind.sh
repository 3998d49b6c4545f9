#!/usr/bin/env bash
# Runs the single-threaded test programs of a Debug build under valgrind
# memcheck; exits non-zero on any memory error or leak.
#   tests/run_valgrind.sh [BUILD_DIR]        (default build/valgrind)
# The concurrency-labelled programs are left out (valgrind serialises
# threads; ThreadSanitizer covers them). VOXPRT_SMALL=1 shrinks the large
# cases of the tests that honour it; VOXPRT_VALGRIND_FILTER is a gtest filter
# for the rest (default: leaves out the million-level depth cases).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/valgrind}
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
filter=${VOXPRT_VALGRIND_FILTER:--Depth.*:*Million*}

command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 2; }
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVOXPRT_INSTALL=OFF \
  -DVOXPRT_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j"$jobs"

# Every test program once, except those whose tests carry the labels
# concurrency or install.
mapfile -t programs < <(ctest --test-dir "$build" -N --show-only=json-v1 | python3 -c '
import json, sys
tests = json.load(sys.stdin)["tests"]
skip, programs = set(), []
for test in tests:
    labels = next((p["value"] for p in test.get("properties", []) if p["name"] == "LABELS"), [])
    program = (test.get("command") or [""])[0]
    if not program.startswith("/") or "cmake" in program.rsplit("/", 1)[-1]:
        continue
    if "concurrency" in labels or "install" in labels:
        skip.add(program)
    elif program not in programs:
        programs.append(program)
print("\n".join(p for p in programs if p not in skip))
')

logs=$build/valgrind-logs
mkdir -p "$logs"
run_one() {
  local program=$1 logs=$2 filter=$3
  local name
  name=$(basename "$program")
  if (cd "$(dirname "$program")" && VOXPRT_SMALL=1 valgrind --error-exitcode=1 --leak-check=full \
      --errors-for-leak-kinds=definite,indirect --quiet "$program" --gtest_filter="$filter" \
      >"$logs/$name.log" 2>&1); then
    echo "clean   $name"
  else
    echo "FAILED  $name (see $logs/$name.log)"
    return 1
  fi
}
export -f run_one
printf '%s\n' "${programs[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$logs" "$filter"
