# Sourced by the benchmark scripts: best_of CMD ARGS... prints the best wall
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
    awk -F, '/^"BM_[A-Za-z0-9_]*",/ { gsub(/"/, "", $1);
                                       if (!($1 in best) || $3 < best[$1]) best[$1] = $3 }
             END { for (k in best) printf "%s %.0f\n", k, best[k] }'
}
