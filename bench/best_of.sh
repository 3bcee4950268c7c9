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
