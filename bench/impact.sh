#!/usr/bin/env bash
# The cost of `velmar group --impact` (make bench-impact): a generated APC extract grouped
# with and without the Impact column in the same run, with one job and with one per core,
# rows per second each and their ratio. Beside it, what the extract asks for: the codes
# (one regrouping of its spell each) and the episodes those regroupings group again, per
# row, the work the ratio should follow. The rows and the other columns of the two outputs
# must be the same. Uses the bundled sample reference set.
#   bench/impact.sh [BUILD_DIR]        ROWS=... overrides the 100,000 rows
set -euo pipefail

build=${1:-build}
rows=${ROWS:-100000}
work=$build/bench-impact
mkdir -p "$work"
cores=$(nproc)
extract=$work/apc-$rows.csv
[ -s "$extract" ] || "$build/gen-extract" --method APC --rows "$rows" --out "$extract"

# Codes per row and the episodes regrouped per row: each code regroups its whole spell.
read -r codes regrouped < <(awk -F, '
  NR == 1 { for (i = 1; i <= NF; i++) if ($i ~ /^(DIAG|OPERTN)_[0-9]+$/) coded[i] = 1; next }
  { n = 0; for (i in coded) if ($i != "") n++
    if ($1 != key) { total += spell_codes * spell_rows; spell_codes = 0; spell_rows = 0; key = $1 }
    spell_codes += n; spell_rows++; codes += n }
  END { total += spell_codes * spell_rows; printf "%.2f %.2f\n", codes / (NR - 1), total / (NR - 1) }' "$extract")

seconds() {  # jobs, then the options: the run's wall time
  local jobs=$1 start end
  shift
  start=$(date +%s.%N)
  "$build/velmar" group -q -m APC -j "$jobs" -r "$build/reference" "$@" "$extract" -o "$work/out.csv"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

echo "velmar group --format csv, APC, $rows rows ($(du -h "$extract" | cut -f1)), $cores cores"
echo "per row: $codes codes, $regrouped episodes grouped again with --impact"
printf '%-6s %14s %14s %8s\n' jobs "rows/s" "--impact" ratio
for jobs in 1 "$cores"; do
  plain=$(seconds "$jobs")
  cp "$work/out.csv" "$work/plain.csv"
  with=$(seconds "$jobs" --impact)
  # Without its Impact column (the last), the output is the plain one.
  /usr/bin/python3 - "$work/plain.csv" "$work/out.csv" <<'PY'
import csv, sys
with open(sys.argv[1], newline="") as plain, open(sys.argv[2], newline="") as impact:
    a, b = list(csv.reader(plain)), list(csv.reader(impact))
if len(a) != len(b) or b[0][-1] != "Impact" or any(x != y[:-1] for x, y in zip(a, b)):
    sys.exit("the output with --impact differs from the plain one beyond its Impact column")
PY
  awk -v r="$rows" -v p="$plain" -v w="$with" -v j="$jobs" \
    'BEGIN { printf "%-6s %14.0f %14.0f %7.1fx\n", j, r / p, r / w, w / p }'
done
rm -f "$work/out.csv" "$work/plain.csv"
