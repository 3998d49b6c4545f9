#!/usr/bin/env bash
# Line coverage of the library reached by the fuzz corpora: builds the fuzz
# targets with source-based coverage in build/fuzz-cov, runs every input of
# fuzz/corpus/<target> (and of any extra corpus folders given, as
# target=folder) once, and prints llvm-cov's report per target and combined.
#   fuzz/coverage.sh [reader=DIR ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/fuzz-cov
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
targets=(reader search transform strings)
llvm=$(ls -d /usr/lib/llvm-*/bin 2>/dev/null | sort -V | tail -1)
profdata=${LLVM_PROFDATA:-$llvm/llvm-profdata}
cov=${LLVM_COV:-$llvm/llvm-cov}

coverage="-fprofile-instr-generate -fcoverage-mapping"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DVOXPRT_FUZZ=ON -DVOXPRT_BUILD_TESTS=OFF -DVOXPRT_BUILD_EXAMPLES=OFF -DVOXPRT_INSTALL=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link $coverage" \
  -DVOXPRT_FUZZ_FLAGS="-fsanitize=fuzzer $coverage" >/dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]/#/fuzz_}"

declare -A extra=()
for argument in "$@"; do extra[${argument%%=*}]+=" ${argument#*=}"; done

profiles=()
objects=()
for name in "${targets[@]}"; do
  program=$build/fuzz/fuzz_$name
  rm -f "$build/$name-"*.profraw
  # shellcheck disable=SC2086
  LLVM_PROFILE_FILE="$build/$name-%p.profraw" "$program" -runs=0 "$root/fuzz/corpus/$name" ${extra[$name]:-} \
    >/dev/null 2>&1
  "$profdata" merge -sparse "$build/$name-"*.profraw -o "$build/$name.profdata"
  printf '\n---- %s ----\n' "$name"
  "$cov" report "$program" -instr-profile="$build/$name.profdata" "$root/VoxPrtXMLParser" | tail -1
  profiles+=("$build/$name.profdata")
  objects+=(-object "$program")
done
"$profdata" merge -sparse "${profiles[@]}" -o "$build/all.profdata"
printf '\n---- all targets, per file ----\n'
"$cov" report "${objects[@]:1}" -instr-profile="$build/all.profdata" "$root/VoxPrtXMLParser"
# The system-information layer is not reachable from bytes (it reads the
# machine, not its input); its objects are added unrun so the total of the
# whole library shows beside the fuzzed layers' one above.
sysinfo=()
for object in "$build"/VoxPrtXMLParser/sysinfo/CMakeFiles/*.dir/*.o; do sysinfo+=(-object "$object"); done
printf '\n---- all targets, the whole library (sysinfo included, never run) ----\n'
"$cov" report "${objects[@]:1}" "${sysinfo[@]}" -instr-profile="$build/all.profdata" "$root/VoxPrtXMLParser" \
  | tail -1
