#!/usr/bin/env bash
# Builds the fuzz targets with clang under ASan+UBSan in build/fuzz and runs
# each for SECONDS (default 60) from its corpus; exits non-zero on a finding.
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VOXPRT_FUZZ_BUILD:-$root/build/fuzz}
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
targets=(fuzz_reader fuzz_search fuzz_transform fuzz_strings fuzz_checker)

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DVOXPRT_FUZZ=ON -DVOXPRT_WERROR=ON \
  -DVOXPRT_BUILD_TESTS=OFF -DVOXPRT_BUILD_EXAMPLES=OFF -DVOXPRT_INSTALL=OFF \
  -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
status=0
for target in "${targets[@]}"; do
  name=${target#fuzz_}
  # New inputs go to a scratch directory: the corpus kept in the tree only
  # changes by a deliberate, minimised merge.
  scratch=$build/corpus/$name
  artifacts=$build/artifacts/$name
  mkdir -p "$scratch" "$artifacts"
  printf '\n---- %s, %s s ----\n' "$target" "$seconds"
  if ! "$build/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
      -max_len=8192 -dict="$root/fuzz/$name.dict" -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$scratch" "$root/fuzz/corpus/$name"; then
    echo "FINDING in $target: see $artifacts" >&2
    status=1
  fi
done
exit $status
