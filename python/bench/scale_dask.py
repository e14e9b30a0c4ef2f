"""Rows per second of velmar.dask.group on a generated APC extract, on a LocalCluster of 1, 2
and 4 worker processes (one thread each).

    PYTHONPATH=build/python python3 python/bench/scale_dask.py EXTRACT.csv [WORKERS...]

Each run reads the extract in the workers (dd.read_csv, cells as text), groups it (the
shuffle on the spell key included, or with --spells-whole none) and counts the rows grouped
in each partition, so the figure is the grouping's, not the transfer of the grouped frame
to this process. The first partition of each worker pays for its preparation.
"""

import argparse
import logging
import time

import dask.dataframe as dd
import distributed

import velmar.dask


def run(path, workers, spells_whole, blocksize):
    with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, dashboard_address=None,
                                  silence_logs=logging.ERROR) as cluster, distributed.Client(cluster) as client:
        client.run(lambda: velmar.dask.cached_grouper() and None)  # the workers' preparation is not what is measured
        start = time.perf_counter()
        ddf = dd.read_csv(path, dtype=str, keep_default_na=False, blocksize=blocksize)
        grouped = velmar.dask.group(ddf, "APC", spells_whole=spells_whole)
        rows = int(grouped.map_partitions(len).compute().sum())
        seconds = time.perf_counter() - start
    return rows, seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("extract")
    parser.add_argument("workers", nargs="*", type=int, default=[1, 2, 4])
    parser.add_argument("--spells-whole", action="store_true",
                        help="no shuffle (the blocks of read_csv may cut spells: for timing only)")
    parser.add_argument("--blocksize", default="16MB")
    options = parser.parse_args()
    print(f"velmar.dask.group, APC, {options.extract}, blocksize {options.blocksize}"
          f"{', no shuffle' if options.spells_whole else ''}")
    print(f"{'workers':<8} {'rows':>10} {'seconds':>8} {'rows/s':>10}")
    for workers in options.workers:
        rows, seconds = run(options.extract, workers, options.spells_whole, options.blocksize)
        print(f"{workers:<8} {rows:>10} {seconds:>8.1f} {rows / seconds:>10.0f}", flush=True)


if __name__ == "__main__":
    main()
