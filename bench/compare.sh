#!/usr/bin/env bash
# The side-by-side comparison: installs the peer libraries (Debian packages),
# builds in Release, runs every library under the same conditions, prints the
# table with the targets and redraws bench/results/compare.png.
# Usage: bench/compare.sh [--quick | --chart]   (about 10 minutes; --quick about 1; --chart redraws)
#   VOXBENCH_REPETITIONS  warm runs per figure (default 7)
#   VOXBENCH_ONESHOT_RUNS processes per one-shot figure (default 5)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="$root/build/bench"
results="$here/results"
repetitions="${VOXBENCH_REPETITIONS:-7}"
oneshot_runs="${VOXBENCH_ONESHOT_RUNS:-5}"
ordinary_mb=50 other_mb=20 sample_mb=16
if [[ "${1:-}" == "--quick" ]]; then
  repetitions=2 oneshot_runs=1 ordinary_mb=4 other_mb=2 sample_mb=2
fi

install_peers() {
  # gnuplot-nox is gnuplot without a display; shared-mime-info, iso-codes,
  # libgirepository1.0-dev (.gir files), docbook-xsl and adwaita-icon-theme
  # (SVG files) bring the real files.
  local packages=(cmake ninja-build g++ pkg-config libbenchmark-dev
                  libpugixml-dev librapidxml-dev libtinyxml2-dev libxml2-dev libexpat1-dev
                  xsltproc gnuplot-nox shared-mime-info iso-codes libgirepository1.0-dev docbook-xsl
                  adwaita-icon-theme)
  local missing=() package
  for package in "${packages[@]}"; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
  done
  if command -v gnuplot >/dev/null 2>&1; then  # any gnuplot will do
    missing=("${missing[@]/gnuplot-nox/}")
  fi
  missing=(${missing[@]+"${missing[@]}"})
  ((${#missing[@]})) || return 0
  echo "installing: ${missing[*]}"
  local sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build_release() {
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOXPRT_BENCH=ON \
    -DVOXPRT_BUILD_TESTS=OFF -DVOXPRT_BUILD_EXAMPLES=OFF >/dev/null
  cmake --build "$build" --target voxprt_compare_bench voxprt_oneshot voxprt_memory_probe -j "$(nproc)"
}

# Warm rows in one process and the one-shot processes it spawns; the glibc
# settings of the warm regime are made inside it (mallopt), so nothing here
# may set them for the children.
run_comparison() {
  mkdir -p "$results" "$build/save"
  env -u MALLOC_MMAP_MAX_ -u MALLOC_TRIM_THRESHOLD_ -u MALLOC_ARENA_MAX \
    "$build/bench/voxprt_compare_bench" --results="$results" --disk-dir="$build/save" \
    --ordinary-mb="$ordinary_mb" --other-mb="$other_mb" --sample-mb="$sample_mb" \
    --repetitions="$repetitions" --oneshot-runs="$oneshot_runs" >/dev/null
}

# Peak resident memory of read-and-hold, each library in a process of its
# own, on the ordinary and the attribute-heavy document. Per element and per
# attribute: the two documents' peaks beyond their text, solved for the two.
run_memory_probe() {
  local probe="$build/bench/voxprt_memory_probe" library shape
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
}

draw_chart() {
  command -v gnuplot >/dev/null 2>&1 || { echo "gnuplot not found: no chart"; return 0; }
  # The columns that hold a number somewhere: a column of NaN alone (the
  # record-store row has no one-shot figures) would end the whole plot.
  columns() {
    awk -F'\t' 'NR > 1 { for (i = 2; i <= NF; ++i) if ($i != "NaN") used[i] = 1 }
                 END { for (i = 2; i <= NF; ++i) if (used[i]) printf "%d ", i }' "$1"
  }
  gnuplot <<GNUPLOT
set terminal pngcairo size 1400,1300 font ",10" noenhanced
set output "$results/compare.png"
set multiplot layout 3,1 title "VoxPrtXMLParser and peers on this machine: MB/s of document bytes (log scale), medians"
set style data histogram
set style histogram clustered gap 1
set style fill solid 0.9 border -1
set logscale y
set yrange [1:*]
set grid ytics
set key outside right top
set title "warm read: parse and free (memcpy and memchr: the bytes alone)"
plot for [c in "$(columns "$results/read.dat")"] "$results/read.dat" using int(c):xtic(1) title columnheader(int(c)) linetype int(c) - 1
set title "warm read, walk every element, free"
plot for [c in "$(columns "$results/walk.dat")"] "$results/walk.dat" using int(c):xtic(1) title columnheader(int(c)) linetype int(c) - 1
set title "one-shot: a process that loads the file and exits (file bytes over wall time)"
plot for [c in "$(columns "$results/oneshot.dat")"] "$results/oneshot.dat" using int(c):xtic(1) title columnheader(int(c)) linetype int(c) - 1
unset multiplot
GNUPLOT
  echo "chart: $results/compare.png"
}

if [[ "${1:-}" == "--chart" ]]; then  # redraw from the last run's data
  draw_chart
  exit 0
fi
install_peers
build_release
run_comparison
run_memory_probe
cat "$results/compare.txt" "$results/memory.txt"
draw_chart
