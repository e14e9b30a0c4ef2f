"""The most velmar.dask.group could reach against velmar group on this machine, whatever Dask
costs: a worker must read its rows into pandas and group them there, and a job of velmar
group reads and groups the same rows.

    PYTHONPATH=build/python python3 python/bench/dask_ceiling.py EXTRACT.csv --one-job-rate ROWS_PER_S

In this one process, pandas.read_csv (cells as text, as velmar.dask reads them) and
Grouper.group_frame of the whole extract, each the best of --rounds; the ceiling is one job's
time a row (from its rate, as make bench-scale measured it) over read_csv's and group_frame's
together. velmar.dask.group with N workers stands at most at this ratio to velmar group
--jobs N where both scale alike; the key pass, the scheduling and the idle workers come on top.
"""

import argparse
import time

import pandas as pd

import velmar


def best_of(rounds, work):
    best = None
    result = None
    for _ in range(rounds):
        start = time.perf_counter()
        result = work()
        seconds = time.perf_counter() - start
        best = seconds if best is None else min(best, seconds)
    return best, result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("extract")
    parser.add_argument("--one-job-rate", type=float, required=True, help="rows/s of velmar group --jobs 1")
    parser.add_argument("--rounds", type=int, default=3)
    options = parser.parse_args()
    grouper = velmar.Grouper()
    read, frame = best_of(options.rounds, lambda: pd.read_csv(options.extract, dtype=str, keep_default_na=False))
    group, _ = best_of(options.rounds, lambda: grouper.group_frame(frame, "APC"))
    rows = len(frame)
    read_us, group_us = read / rows * 1e6, group / rows * 1e6
    job_us = 1e6 / options.one_job_rate
    print(f"us a row: velmar group one job {job_us:.2f}; pandas read_csv {read_us:.2f} + group_frame {group_us:.2f} "
          f"= {read_us + group_us:.2f}; velmar.dask.group's ceiling against --jobs N: {job_us / (read_us + group_us):.2f}x")


if __name__ == "__main__":
    main()
