#!/usr/bin/env bash
# Scale benchmark of `velmar group` on CSV (make bench-scale): 10^6 generated APC episodes
# grouped with --jobs 1, 2, 4, 8 and one per core, the jobs as threads (the default) and as
# worker processes (--processes); rows per second, the peak memory of velmar and of its
# largest worker process, and the scaling efficiency (rate / (jobs x rate of one job)). Each
# figure is the best of REPEAT rounds (3 by default), the configurations taken in turn in
# every round so that a change in the machine's load falls on all of them. Every run's
# output must be the same bytes as the one-job run. Then velmar's own memory at 10^5 rows
# against 10^6 (it grows only by the spell keys it keeps, about 23 bytes a spell), and
# velmar.dask.group on the same rows beside `velmar group --jobs N`, and the most it could
# reach (pandas' read_csv and group_frame in one process against one job's time a row). The
# load average is printed before and after. Uses the bundled sample reference set.
# Beside each --jobs N stands what the machine gives N one-job runs that share nothing: the
# same rows cut at spell boundaries into N extracts, each grouped by its own velmar -j 1, all
# started at once (rows / time to the last one's end). Its ratio to linear is the machine's
# own fall-off (shared caches, memory, the host's other guests); --jobs N's ratio to it is
# what velmar's parent and its hand-off cost on top.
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
# Cuts $1 into $2 extracts of about equal rows, each starting at a new spell key (the first
# column); prints their folder. Cut once per count.
cut_parts() {
  local dir=$work/parts-$2
  if [ ! -s "$dir/part-$2.csv" ]; then
    rm -rf "$dir" && mkdir -p "$dir"
    awk -F, -v parts="$2" -v rows="$rows" -v dir="$dir" '
      NR == 1 { header = $0; next }
      { n++ }
      part == 0 || (part < parts && n > part * rows / parts && $1 != last) {
        if (part > 0) close(file)
        part++
        file = dir "/part-" part ".csv"
        print header > file
      }
      { print > file; last = $1 }' "$1"
  fi
  echo "$dir"
}

# Groups every part in $1 with its own velmar -j 1, all at once; prints the seconds until the
# last one ended.
run_apart() {
  local start end part pids=()
  start=$(date +%s.%N)
  for part in "$1"/part-*.csv; do
    "$build/velmar" group -q -m APC -j 1 -r "$build/reference" "$part" -o "${part%.csv}.out" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

# The parts' answers joined must be the one-job run's, row for row.
check_apart() {
  local joined=$work/out-apart.csv i
  cat "$1/part-1.out" >"$joined"
  for i in $(seq 2 "$2"); do tail -n +2 "$1/part-$i.out" >>"$joined"; done
  if ! cmp -s "$work/out-1.csv" "$joined"; then
    echo "the $2 parts grouped apart differ from --jobs 1" >&2
    exit 1
  fi
  rm -f "$joined" "$1"/part-*.out
}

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
    if [ "${config%%:*}" = processes ]; then
      parts=$(cut_parts "$big" "$jobs")
      seconds=$(run_apart "$parts")
      if [ -z "${best[apart:$jobs]:-}" ] || awk -v a="$seconds" -v b="${best[apart:$jobs]}" 'BEGIN { exit !(a < b) }'; then
        best[apart:$jobs]=$seconds
      fi
      check_apart "$parts" "$jobs"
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

echo "the machine's own fall-off: the rows cut into N extracts, each grouped by its own velmar -j 1, all at once"
printf '%-6s %10s %12s %10s %16s %16s\n' jobs seconds rows/s efficiency "threads / apart" "processes / apart"
for jobs in $jobs_list; do
  [ "$jobs" = 1 ] && continue
  apart=$(awk -v r="$rows" -v s="${best[apart:$jobs]}" 'BEGIN { print r / s }')
  printf '%-6s %10.2f %12.0f %10.2f %16.2f %16.2f\n' "$jobs" "${best[apart:$jobs]}" "$apart" \
         "$(awk -v r="$apart" -v j="$jobs" -v b="$base_rate" 'BEGIN { print r / (j * b) }')" \
         "$(awk -v a="${best[apart:$jobs]}" -v s="${best[threads:$jobs]}" 'BEGIN { print a / s }')" \
         "$(awk -v a="${best[apart:$jobs]}" -v s="${best[processes:$jobs]}" 'BEGIN { print a / s }')"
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
  # What no Dask run can beat: a worker reads its rows with pandas and groups them, where a
  # job of velmar group reads and groups them.
  PYTHONPATH=$build/python /usr/bin/python3 python/bench/dask_ceiling.py "$big" --one-job-rate "$base_rate"
  echo "load after velmar.dask.group: $(uptime)"
else
  echo "velmar.dask.group left out: the Python module is not built in $build" >&2
fi
