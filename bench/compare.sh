#!/usr/bin/env bash
# Installs the peer libraries, builds the comparison in Release, runs it, and
# prints the table (MB/s and ratios to ours, then memory) and draws
# bench/results/compare.png. Usage: bench/compare.sh [--quick]
#   VOXBENCH_REPETITIONS (default 5), VOXBENCH_MIN_TIME (seconds, default 0.5)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="$root/build/bench"
results="$here/results"
repetitions="${VOXBENCH_REPETITIONS:-5}"
min_time="${VOXBENCH_MIN_TIME:-0.5}"
ordinary_mb=50
other_mb=20
if [[ "${1:-}" == "--quick" ]]; then
  repetitions=1 min_time=0.05 ordinary_mb=4 other_mb=2
fi

# gnuplot-nox is the gnuplot package without a display; shared-mime-info and
# iso-codes bring the real files.
packages=(cmake ninja-build g++ pkg-config libbenchmark-dev
          libpugixml-dev librapidxml-dev libtinyxml2-dev libxml2-dev libexpat1-dev
          xsltproc gnuplot-nox shared-mime-info iso-codes)
missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if ((${#missing[@]})); then
  if command -v gnuplot >/dev/null 2>&1; then  # any gnuplot will do
    missing=("${missing[@]/gnuplot-nox/}")
  fi
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends ${missing[*]}
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOXPRT_BENCH=ON \
  -DVOXPRT_BUILD_TESTS=OFF -DVOXPRT_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" --target voxprt_compare_bench voxprt_memory_probe -j "$(nproc)"

mkdir -p "$results"
"$build/bench/voxprt_compare_bench" --results="$results" \
  --ordinary-mb="$ordinary_mb" --other-mb="$other_mb" \
  --benchmark_repetitions="$repetitions" --benchmark_min_time="$min_time" \
  --benchmark_report_aggregates_only=true >"$results/compare.log"

# Peak resident memory of read-and-hold, each library in a process of its
# own, on the ordinary and the attribute-heavy document. Per element and per
# attribute: the two documents' peaks beyond their text, solved for the two.
probe="$build/bench/voxprt_memory_probe"
: >"$results/memory.tsv"
for library in voxprt pugixml pugixml-minimal rapidxml tinyxml2 libxml2; do
  for shape in "ordinary $ordinary_mb" "attributes $other_mb"; do
    # shellcheck disable=SC2086
    "$probe" "$library" $shape >>"$results/memory.tsv" 2>/dev/null || true
  done
done
awk -F'\t' '
  { key = $1; shape[key, $2] = 1; D[key, $2] = $3; E[key, $2] = $4; A[key, $2] = $5; P[key, $2] = $6;
    H[key, $2] = $7; node = $8; attr = $9; if (!(key in seen)) { seen[key] = 1; order[++n] = key } }
  END {
    printf "\nmemory: peak resident bytes of read-and-hold over the caller'"'"'s text (ordinary document)\n"
    printf "%-16s %12s %10s %10s %12s %12s %12s\n", "library", "peak MB", "B/element", "vs pugixml",
           "B/elem*", "B/attr*", "held MB"
    for (i = 1; i <= n; i++) {
      k = order[i]; o = "ordinary"; a = "attributes"
      x = y = "-"
      if ((k, a) in shape) {
        # (P - D) = E x + A y on both documents
        p1 = P[k, o] - D[k, o]; p2 = P[k, a] - D[k, a]
        det = E[k, o] * A[k, a] - E[k, a] * A[k, o]
        if (det != 0) {
          x = sprintf("%.1f", (p1 * A[k, a] - p2 * A[k, o]) / det)
          y = sprintf("%.1f", (E[k, o] * p2 - E[k, a] * p1) / det)
        }
      }
      ratio = ("pugixml", o) in shape ? sprintf("%.2f", P[k, o] / P["pugixml", o]) : "-"
      printf "%-16s %12.1f %10.1f %10s %12s %12s %12.1f\n", k, P[k, o] / 1e6, P[k, o] / E[k, o], ratio, x, y,
             H[k, o] / 1e6
    }
    if (("voxprt", "ordinary") in shape) {
      k = "voxprt"; o = "ordinary"
      bound = (D[k, o] + E[k, o] * node + A[k, o] * attr) * 1.10
      printf "voxprt bound: (text %d + %d elements x %d + %d attributes x %d) + 10%% = %.1f MB; peak %.1f MB: %s\n",
             D[k, o], E[k, o], node, A[k, o], attr, bound / 1e6, P[k, o] / 1e6, P[k, o] <= bound ? "met" : "MISSED"
    }
    print "* beyond the document text, solved from the ordinary and attribute-heavy documents"
  }' "$results/memory.tsv" >"$results/memory.txt"

cat "$results/compare.txt" "$results/memory.txt"

if command -v gnuplot >/dev/null 2>&1; then
  gnuplot <<GNUPLOT
set terminal pngcairo size 1400,900 font ",10" noenhanced
set output "$results/compare.png"
set multiplot layout 2,1 title "VoxPrtXMLParser and peers on this machine (MB/s of document bytes, log scale)"
set style data histogram
set style histogram clustered gap 1
set style fill solid 0.9 border -1
set logscale y
set yrange [1:*]
set grid ytics
set key outside right top
set title "read: parse into a tree (memcpy and memchr: the bytes alone)"
plot for [i=2:*] "$results/read.dat" using i:xtic(1) title columnheader(i)
set title "read, then walk every element"
plot for [i=2:*] "$results/walk.dat" using i:xtic(1) title columnheader(i)
unset multiplot
GNUPLOT
  echo "chart: $results/compare.png"
fi
