#!/bin/sh
# Runs one fuzz target for SECONDS from its seeds and the corpus it has grown so far.
#   run_fuzzer.sh FUZZER WORK_DIR SECONDS [libFuzzer options...]
# FUZZER is <build>/fuzz/fuzz_<name>; its seeds are beside it in seeds/<name>. The corpus
# grows in WORK_DIR/<name>/corpus, findings land in WORK_DIR/<name>/findings.
set -eu
fuzzer=$1
work=$2
seconds=$3
shift 3
name=$(basename "$fuzzer" | sed 's/^fuzz_//')
here=$(cd "$(dirname "$0")" && pwd)
seeds=$(dirname "$fuzzer")/seeds/$name
mkdir -p "$work/$name/corpus" "$work/$name/findings"
dict=
if [ "$name" = process ] || [ "$name" = line_request ]; then dict="-dict=$here/request.dict"; fi
exec "$fuzzer" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 -max_len=16384 \
  -print_final_stats=1 -artifact_prefix="$work/$name/findings/" $dict "$@" \
  "$work/$name/corpus" "$seeds"
