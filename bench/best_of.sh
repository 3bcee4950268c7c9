# Sourced by the benchmark scripts.

# bench_arguments BUILD_DIR RUNS DEFAULT_RUNS sets build (default build/release below
# $here), runs and bench (the build's tw_bench), and stops when tw_bench was not built.
bench_arguments() {
  build=${1:-$here/build/release}
  runs=${2:-$3}
  bench=$build/bench/tw_bench
  [[ -x $bench ]] || { echo "no $bench: build the release preset first" >&2; exit 1; }
}

# best_of CMD ARGS... prints the best wall
# time of $runs runs of a command, in milliseconds.
best_of() {
  local best=0 w
  for ((i = 0; i < runs; i++)); do
    w=$(/usr/bin/time -f "%e" "$@" 2>&1 >/dev/null | tail -1 | awk '{ printf "%d\n", $1 * 1000 }')
    if (( best == 0 || w < best )); then best=$w; fi
  done
  echo "$best"
}

# best_of_bench TW_BENCH FILTER DIR prints "name milliseconds" lines: the best
# of $runs repetitions of each tw_bench benchmark matching FILTER, with
# TW_TIFF_BENCH_DIR set to DIR.
best_of_bench() {
  TW_TIFF_BENCH_DIR=$3 "$1" --benchmark_filter="$2" --benchmark_repetitions="$runs" \
    --benchmark_report_aggregates_only=false --benchmark_format=csv 2>/dev/null |
    awk -F, '/^"BM_[A-Za-z0-9_\/:]*",/ { gsub(/"/, "", $1);
                                       if (!($1 in best) || $3 < best[$1]) best[$1] = $3 }
             END { for (k in best) printf "%s %.0f\n", k, best[k] }'
}

# median_of CMD ARGS... prints the median wall time of $runs runs of a command, in
# milliseconds.
median_of() {
  local w
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f "%e" "$@" 2>&1 >/dev/null | tail -1 | awk '{ printf "%d\n", $1 * 1000 }'
  done | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

# median_of_bench TW_BENCH FILTER DIR prints "name milliseconds label" lines: the median of
# $runs repetitions of each tw_bench benchmark matching FILTER, with TW_TIFF_BENCH_DIR set
# to DIR, and the benchmark's label (0 when it has none).
median_of_bench() {
  TW_TIFF_BENCH_DIR=$3 "$1" --benchmark_filter="$2" --benchmark_repetitions="$runs" \
    --benchmark_report_aggregates_only=false --benchmark_format=csv 2>/dev/null |
    awk -F, '/^name,/ { for (i = 1; i <= NF; i++) if ($i == "label") col = i; next }
             /^"BM_[A-Za-z0-9_\/:]*",/ { gsub(/"/, ""); if ($1 !~ /_(mean|median|stddev|cv)$/) print $1, $3, (col && $col != "") ? $col : 0 }' |
    sort -k1,1 -k2,2g |
    awk 'function flush() { if (n) printf "%s %.0f %s\n", name, (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2, label }
         $1 != name { flush(); name = $1; n = 0 }
         { v[++n] = $2; label = $3 }
         END { flush() }'
}
