"""Groups the sample extract on a LocalCluster of two worker processes.

    PYTHONPATH=build/python python3 python/examples/dask_sample.py [SCHEDULER]

With a scheduler's address (tcp://host:8786) it runs on that cluster instead; every worker
then needs velmar, libvelmar.so and the reference folder (see the README).
"""

import sys
from pathlib import Path

import dask.dataframe as dd
import distributed
import pandas as pd

import velmar.dask

SAMPLE = Path(__file__).resolve().parents[2] / "data" / "samples" / "apc.csv"


def main():
    extract = pd.read_csv(SAMPLE, dtype=str, keep_default_na=False)  # "01" stays "01"
    ddf = dd.from_pandas(extract, npartitions=2)
    grouped = velmar.dask.group(ddf, "APC").compute()  # in the input's order
    print(grouped[["PROVSPNO", "EPIORDER", "HRG", "Spell_HRG", "Valid"]])


if __name__ == "__main__":  # the worker processes import this file again
    if len(sys.argv) > 1:
        with distributed.Client(sys.argv[1]):
            main()
    else:
        with distributed.LocalCluster(n_workers=2, threads_per_worker=1) as cluster, distributed.Client(cluster):
            main()
