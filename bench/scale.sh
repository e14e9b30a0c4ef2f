#!/usr/bin/env bash
# Scale benchmark of `velmar group` on CSV (make bench-scale): 10^6 generated APC episodes
# grouped with --jobs 1, 2, 4, 8 and one per core, the jobs as threads (the default) and as
# worker processes (--processes); rows per second, the peak memory of velmar and of its
# largest worker process, and the scaling efficiency (rate / (jobs x rate of one job)). Each
# figure is the best of REPEAT rounds (3 by default), the configurations taken in turn in
# every round so that a change in the machine's load falls on all of them. Every run's
# output must be the same bytes as the one-job run. Then velmar's own memory at 10^5 rows
# against 10^6 (it grows only by the spell keys it keeps, about 23 bytes a spell), and
# velmar.dask.group on the same rows beside `velmar group --jobs N`. The load average is
# printed before and after. Uses the bundled sample reference set.
#   bench/scale.sh [BUILD_DIR]        ROWS=... overrides the 10^6 rows, REPEAT=... the rounds
set -euo pipefail

build=${1:-build}
rows=${ROWS:-1000000}
repeat=${REPEAT:-3}
small=$((rows / 10))
work=$build/bench-scale
mkdir -p "$work"
cores=$(nproc)

extract() {  # rows -> path; generated once
  local path=$work/apc-$1.csv
  [ -s "$path" ] || "$build/gen-extract" --method APC --rows "$1" --out "$path"
  echo "$path"
}

# Groups $1 with $2 jobs and the options $3 into $work/out-$4.csv; prints
# "seconds parent_kib worker_kib".
run() {
  local start end stats
  start=$(date +%s.%N)
  # shellcheck disable=SC2086
  stats=$("$build/velmar" group -q --stats -m APC -j "$2" $3 -r "$build/reference" "$1" -o "$work/out-$4.csv" 2>&1 >/dev/null)
  end=$(date +%s.%N)
  local parent worker
  parent=$(sed -n 's/.*velmar \([0-9]*\) KiB.*/\1/p' <<<"$stats")
  worker=$(sed -n 's/.*workers \([0-9]*\) KiB.*/\1/p' <<<"$stats")
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }') ${parent:-0} ${worker:--}"
}

echo "load before: $(uptime)"
big=$(extract "$rows")
jobs_list="1 2 4 8"
[ "$cores" -gt 8 ] && jobs_list+=" $cores"
configs="1"
for jobs in $jobs_list; do
  [ "$jobs" = 1 ] && continue
  configs+=" threads:$jobs processes:$jobs"
done
declare -A best parent_kib worker_kib
for round in $(seq "$repeat"); do
  for config in $configs; do
    mode=${config%%:*}
    jobs=${config##*:}
    options=
    [ "$mode" = processes ] && options=--processes
    read -r seconds parent worker < <(run "$big" "$jobs" "$options" "$config")
    if [ -z "${best[$config]:-}" ] || awk -v a="$seconds" -v b="${best[$config]}" 'BEGIN { exit !(a < b) }'; then
      best[$config]=$seconds
      parent_kib[$config]=$parent
      worker_kib[$config]=$worker
    fi
    if [ "$config" != 1 ]; then
      if ! cmp -s "$work/out-1.csv" "$work/out-$config.csv"; then
        echo "output of --jobs $jobs ($mode) differs from --jobs 1" >&2
        exit 1
      fi
      rm -f "$work/out-$config.csv"
    fi
  done
done
rm -f "$work/out-1.csv"

echo "velmar group --format csv, APC, $rows rows ($(du -h "$big" | cut -f1)), $cores cores, best of $repeat rounds"
printf '%-6s %-10s %10s %12s %12s %12s %10s\n' jobs as seconds rows/s "velmar KiB" "worker KiB" efficiency
base_rate=$(awk -v r="$rows" -v s="${best[1]}" 'BEGIN { print r / s }')
cli_rates=
for config in $configs; do
  mode=${config%%:*}
  jobs=${config##*:}
  [ "$config" = 1 ] && mode=-
  rate=$(awk -v r="$rows" -v s="${best[$config]}" 'BEGIN { print r / s }')
  efficiency=$(awk -v r="$rate" -v j="$jobs" -v b="$base_rate" 'BEGIN { print r / (j * b) }')
  printf '%-6s %-10s %10.2f %12.0f %12s %12s %10.2f\n' "$jobs" "$mode" "${best[$config]}" "$rate" \
         "${parent_kib[$config]}" "${worker_kib[$config]}" "$efficiency"
  # The Dask figures stand beside the default way's rates.
  [ "$mode" = processes ] || cli_rates+="${cli_rates:+,}$jobs=$rate"
done

read -r _ parent_small _ < <(run "$(extract "$small")" "$cores" "" small)
read -r _ parent_big _ < <(run "$big" "$cores" "" big)
rm -f "$work/out-small.csv" "$work/out-big.csv"
echo "velmar's peak memory with $cores jobs: $parent_small KiB at $small rows, $parent_big KiB at $rows rows" \
     "($(awk -v a="$parent_small" -v b="$parent_big" 'BEGIN { printf "%+.1f", 100 * (b - a) / a }')%)"
echo "load after velmar group: $(uptime)"

# The same rows through velmar.dask.group on a LocalCluster, each figure beside the rate of
# velmar group with as many jobs, measured above.
if [ -d "$build/python/velmar" ] && /usr/bin/python3 -c 'import distributed' 2>/dev/null; then
  echo "velmar.dask.group, APC, $rows rows, LocalCluster workers 1, 2, 4"
  PYTHONPATH=$build/python /usr/bin/python3 python/bench/scale_dask.py "$big" 1 2 4 --cli-rates "$cli_rates"
  echo "load after velmar.dask.group: $(uptime)"
else
  echo "velmar.dask.group left out: the Python module is not built in $build" >&2
fi
