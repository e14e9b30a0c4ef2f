"""Rows per second of velmar.dask.group on a generated APC extract, on a LocalCluster of 1, 2
and 4 worker processes (one thread each), beside `velmar group --jobs N` when its rates are
given.

    PYTHONPATH=build/python python3 python/bench/scale_dask.py EXTRACT.csv [WORKERS...]
        [--cli-rates 1=ROWS_PER_S,2=...,4=...] [--blocksize BYTES] [--threads-per-worker N]

Each run reads the extract in the workers (dd.read_csv, cells as text), groups it and counts
the rows grouped in each partition, so the figure is the grouping's, not the transfer of the
grouped frame to this process. Three ways for each number of workers:
  read_csv      velmar.dask.group on the read_csv frame: it reads the spell key column of
                every partition first, so the extract is read twice;
  persisted     the read_csv frame persisted first (the extract read once, held by the
                workers), then grouped; the time includes the read;
  spells_whole  spells_whole=True, no pass and no mending: the floor of the Dask path (its
                answers are wrong for the spells the blocks cut; for timing only);
  malloc_kept   read_csv again, the workers' allocator left as Dask's nanny sets it
                (VELMAR_DASK_MALLOC=keep): glibc's mmap threshold fixed at 128 KiB and its
                trim threshold at 64 KiB, so each task's arrays and buffers are mapped and
                faulted in afresh. The other ways have velmar.dask raise both in the workers.
Each worker prepares its library before the clock starts. --threads-per-worker N gives each
worker process N threads for as many workers divided by N (the same cores): the grouping calls
run side by side in one process, the rest of a task holds the GIL.
"""

import argparse
import logging
import os
import time

import dask.dataframe as dd
import distributed

import velmar.dask

WAYS = ("read_csv", "persisted", "spells_whole", "malloc_kept")
MALLOC_ENV = {"VELMAR_DASK_MALLOC": "keep"}


def prepare():
    velmar.dask.cached_grouper()


def run(path, workers, way, blocksize, threads=1):
    # The worker processes take this process's environment when they start.
    saved = {name: os.environ.get(name) for name in MALLOC_ENV}
    if way == "malloc_kept":
        os.environ.update(MALLOC_ENV)
    try:
        return run_cluster(path, workers, way, blocksize, threads)
    finally:
        for name, value in saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value


def run_cluster(path, workers, way, blocksize, threads):
    with distributed.LocalCluster(n_workers=max(1, workers // threads), threads_per_worker=threads,
                                  dashboard_address=None, silence_logs=logging.ERROR) as cluster, \
            distributed.Client(cluster) as client:
        client.run(prepare)  # the workers' preparation is not what is measured
        start = time.perf_counter()
        ddf = dd.read_csv(path, dtype=str, keep_default_na=False, blocksize=blocksize)
        if way == "persisted":
            ddf = ddf.persist()
        grouped = velmar.dask.group(ddf, "APC", spells_whole=way == "spells_whole")
        rows = int(grouped.map_partitions(len).compute().sum())
        seconds = time.perf_counter() - start
    return rows, seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("extract")
    parser.add_argument("workers", nargs="*", type=int, default=[1, 2, 4])
    parser.add_argument("--cli-rates", default="", help="rows/s of velmar group --jobs N: 1=...,4=...")
    parser.add_argument("--blocksize", type=int, default=None,
                        help="bytes per partition (default: four partitions per worker of the largest run)")
    parser.add_argument("--threads-per-worker", type=int, default=1,
                        help="threads of each worker process, for as many worker processes divided by it")
    options = parser.parse_args()
    cli = {int(jobs): float(rate) for jobs, rate in
           (item.split("=") for item in options.cli_rates.split(",") if item)}
    blocksize = options.blocksize or -(-os.path.getsize(options.extract) // (4 * max(options.workers)))
    threads = options.threads_per_worker
    print(f"velmar.dask.group, APC, {options.extract}, blocksize {blocksize} bytes, "
          f"{threads} thread{'s' if threads > 1 else ''} per worker process, rows/s"
          f"{' (ratio to velmar group --jobs N)' if cli else ''}")
    print(f"{'workers':<8} " + " ".join(f"{way:>20}" for way in WAYS) + (f" {'velmar --jobs N':>16}" if cli else ""))
    for workers in options.workers:
        cells = []
        for way in WAYS:
            rows, seconds = run(options.extract, workers, way, blocksize, threads)
            rate = rows / seconds
            ratio = f" ({rate / cli[workers]:.2f}x)" if workers in cli else ""
            cells.append(f"{rate:>10.0f}{ratio:>10}")
        line = f"{workers:<8} " + " ".join(f"{cell:>20}" for cell in cells)
        if workers in cli:
            line += f" {cli[workers]:>16.0f}"
        print(line, flush=True)


if __name__ == "__main__":
    main()
