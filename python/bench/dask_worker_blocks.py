"""The same blocks of an extract parsed and grouped in this process's main thread and in two
Dask worker processes of one LocalCluster: one with the allocator as Dask's nanny leaves it,
one with the glibc thresholds velmar.dask sets. The blocks go to each in turn, so a change
in the machine's load falls on all three.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/dask_worker_blocks.py EXTRACT.csv [BLOCKS]

Per block: pandas' read_csv (dtype=str, keep_default_na=False) and the grouping of its rows
(velmar.dask's own call: group_columns and the output frame), in CPU seconds of the thread,
and the minor page faults of the process during the grouping. Printed: medians per row over
a second pass of the blocks (the first warms up). The cluster is started with
VELMAR_DASK_MALLOC=keep; the second worker's thresholds are then set by hand, as velmar.dask
sets them.
"""

import io
import logging
import os
import resource
import statistics
import sys
import time

import velmar.dask

ROWS = 65536


def work(text):
    import pandas as pd

    start = time.thread_time()
    df = pd.read_csv(io.StringIO(text), dtype=str, keep_default_na=False)
    read = time.thread_time()
    faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
    velmar.dask._answers(df, "APC", None, None, None, False)
    grouped = time.thread_time()
    faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt - faults
    return (read - start) / len(df) * 1e6, (grouped - read) / len(df) * 1e6, faults / len(df)


def prepare():
    velmar.dask.cached_grouper()


def set_thresholds():
    return velmar._velmar.set_malloc_thresholds(velmar.dask._MMAP_THRESHOLD, velmar.dask._TRIM_THRESHOLD)


def main():
    import distributed

    path = sys.argv[1]
    blocks = int(sys.argv[2]) if len(sys.argv) > 2 else 8
    with open(path) as extract:
        header = extract.readline()
        texts = [header + "".join(extract.readline() for _ in range(ROWS)) for _ in range(blocks)]
    prepare()
    os.environ["VELMAR_DASK_MALLOC"] = "keep"
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None,
                                  silence_logs=logging.ERROR) as cluster, distributed.Client(cluster) as client:
        client.run(prepare)
        kept, tuned = sorted(client.scheduler_info()["workers"])
        assert client.run(set_thresholds, workers=[tuned])[tuned]
        places = {"main thread": None, "worker, as Dask leaves it": kept, "worker, thresholds set": tuned}
        results = {name: [] for name in places}
        for round_ in range(2):
            for text in texts:
                for name, worker in places.items():
                    if worker is None:
                        result = work(text)
                    else:
                        sent = client.scatter(text, workers=[worker])
                        result = client.submit(work, sent, pure=False, workers=[worker]).result()
                    if round_:
                        results[name].append(result)
    print(f"{blocks} blocks of {ROWS} rows of {path}, medians per row; load {os.getloadavg()[0]:.1f}")
    print(f"{'':<28} {'read_csv µs':>12} {'grouping µs':>12} {'faults':>8}")
    for name, rows in results.items():
        read, group, faults = (statistics.median(r[i] for r in rows) for i in range(3))
        print(f"{name:<28} {read:>12.2f} {group:>12.2f} {faults:>8.3f}")


if __name__ == "__main__":
    main()
