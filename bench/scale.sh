#!/usr/bin/env bash
# Scale benchmark of `velmar group` on CSV (make bench-scale): 10^6 generated APC episodes
# grouped with --jobs 1, 2, 4 and one per core; rows per second, the peak memory of velmar
# and of its largest worker, the scaling efficiency (rate / (jobs x rate of one job)), and
# velmar's own memory at 10^5 rows against 10^6 (it grows only by the spell keys it keeps,
# about 23 bytes a spell). Every run's output must
# be the same bytes as the one-job run. Uses the bundled sample reference set.
#   bench/scale.sh [BUILD_DIR]        ROWS=... overrides the 10^6 rows
set -euo pipefail

build=${1:-build}
rows=${ROWS:-1000000}
small=$((rows / 10))
work=$build/bench-scale
mkdir -p "$work"
cores=$(nproc)

extract() {  # rows -> path; generated once
  local path=$work/apc-$1.csv
  [ -s "$path" ] || "$build/gen-extract" --method APC --rows "$1" --out "$path"
  echo "$path"
}

# Groups $1 with $2 jobs; prints "seconds parent_kib worker_kib".
run() {
  local start end stats
  start=$(date +%s.%N)
  stats=$("$build/velmar" group -q --stats -m APC -j "$2" -r "$build/reference" "$1" -o "$work/out-$2.csv" 2>&1 >/dev/null)
  end=$(date +%s.%N)
  local parent worker
  parent=$(sed -n 's/.*velmar \([0-9]*\) KiB.*/\1/p' <<<"$stats")
  worker=$(sed -n 's/.*workers \([0-9]*\) KiB.*/\1/p' <<<"$stats")
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }') ${parent:-0} ${worker:--}"
}

big=$(extract "$rows")
echo "velmar group --format csv, APC, $rows rows ($(du -h "$big" | cut -f1)), $cores cores"
printf '%-6s %10s %12s %12s %12s %10s\n' jobs seconds rows/s "velmar KiB" "worker KiB" efficiency
base_rate=
cli_rates=
for jobs in 1 2 4 "$cores"; do
  read -r seconds parent worker < <(run "$big" "$jobs")
  rate=$(awk -v r="$rows" -v s="$seconds" 'BEGIN { print r / s }')
  [ -n "$base_rate" ] || base_rate=$rate
  efficiency=$(awk -v r="$rate" -v j="$jobs" -v b="$base_rate" 'BEGIN { print r / (j * b) }')
  printf '%-6s %10.1f %12.0f %12s %12s %10.2f\n' "$jobs" "$seconds" "$rate" "$parent" "$worker" "$efficiency"
  cli_rates+="${cli_rates:+,}$jobs=$rate"
  if [ "$jobs" != 1 ] && ! cmp -s "$work/out-1.csv" "$work/out-$jobs.csv"; then
    echo "output of --jobs $jobs differs from --jobs 1" >&2
    exit 1
  fi
  [ "$jobs" = 1 ] || rm -f "$work/out-$jobs.csv"
done
rm -f "$work/out-1.csv"

read -r _ parent_small _ < <(run "$(extract "$small")" "$cores")
read -r _ parent_big _ < <(run "$big" "$cores")
rm -f "$work/out-$cores.csv"
echo "velmar's peak memory with $cores jobs: $parent_small KiB at $small rows, $parent_big KiB at $rows rows" \
     "($(awk -v a="$parent_small" -v b="$parent_big" 'BEGIN { printf "%+.1f", 100 * (b - a) / a }')%)"

# The same rows through velmar.dask.group on a LocalCluster, each figure beside the rate of
# velmar group with as many jobs, measured above.
if [ -d "$build/python/velmar" ] && /usr/bin/python3 -c 'import distributed' 2>/dev/null; then
  echo "velmar.dask.group, APC, $rows rows, LocalCluster workers 1, 2, 4"
  PYTHONPATH=$build/python /usr/bin/python3 python/bench/scale_dask.py "$big" 1 2 4 --cli-rates "$cli_rates"
else
  echo "velmar.dask.group left out: the Python module is not built in $build" >&2
fi
