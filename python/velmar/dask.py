"""Grouping a Dask DataFrame: velmar.dask.group(ddf, method).

Each partition is grouped by velmar.Grouper.group_frame in whichever process runs it. A
process prepares its library once, on the first partition it gets, and keeps the Grouper
for every later partition (a per-process cache), so a cluster of N worker processes
prepares N times however many partitions there are. On a real cluster the library and the
reference folder must be present on every worker, at the paths given (or at the defaults of
the velmar package installed there).
"""

import threading

import numpy as np

import velmar

__all__ = ["group", "cached_grouper", "partitions_grouped"]

# The columns that carry each row's place in the input through a shuffle.
_PARTITION = "__velmar_partition__"
_POSITION = "__velmar_position__"

_lock = threading.Lock()
_groupers = {}
_partitions = 0


def cached_grouper(reference_dir=None, library=None):
    """This process's Grouper for `reference_dir` and `library`, prepared on the first call."""
    key = (reference_dir, library)
    with _lock:
        grouper = _groupers.get(key)
        if grouper is None:
            grouper = velmar.Grouper(reference_dir, library)
            _groupers[key] = grouper
        return grouper


def partitions_grouped():
    """How many partitions this process has grouped."""
    return _partitions


def _count_partition():
    global _partitions
    with _lock:
        _partitions += 1


def _group_partition(df, method, reference_dir, library, columns, raw_codes):
    # Dask also calls this on empty frames to learn the output's layout.
    if len(df):
        _count_partition()
    grouper = cached_grouper(reference_dir, library)
    return grouper.group_frame(df, method, columns, raw_codes)


def _mark_places(df, partition_info=None):
    number = partition_info["number"] if partition_info is not None else 0
    return df.assign(**{_PARTITION: np.full(len(df), number, dtype=np.int64),
                        _POSITION: np.arange(len(df), dtype=np.int64)})


def _group_shuffled(df, method, reference_dir, library, columns, raw_codes):
    # The shuffle brought every row of a spell here, not necessarily in their input order:
    # put the rows back in it; group_frame makes one spell of a key's rows wherever they stand.
    ordered = df.sort_values([_PARTITION, _POSITION], kind="mergesort")
    return _group_partition(ordered.drop(columns=[_PARTITION, _POSITION]), method, reference_dir,
                            library, columns, raw_codes)


def group(ddf, method, reference_dir=None, columns=None, spells_whole=False, library=None, raw_codes=False):
    """Groups a Dask DataFrame in the wide layout of a CSV extract with `method`: the
    DataFrame of velmar.Grouper.group_frame, partition by partition (map_partitions), with
    the input's index kept so that the results join back onto the input's rows.

    A spell is all the rows of its key, in their input order, wherever they stand (as in
    group_frame), and must not be cut between partitions. By default the rows are first
    shuffled on the spell key column so that every spell is whole in one partition, where the
    rows keep their input order. spells_whole=True skips the shuffle when the partitions
    already hold whole spells: the partitions keep their rows and their order.

    reference_dir and library are read in each worker process (None: the defaults of the
    velmar package there). This process prepares a library too: the output's columns come
    from the library's schema.
    """
    grouper = cached_grouper(reference_dir, library)
    layout = grouper.layout(ddf.columns, method, columns, raw_codes)
    meta = grouper.group_frame(ddf._meta, method, columns, raw_codes)
    args = (method, reference_dir, library, columns, raw_codes)
    if spells_whole or layout.spell_key is None:
        return ddf.map_partitions(_group_partition, *args, meta=meta)
    key = ddf.columns[layout.spell_key]
    marked = ddf.map_partitions(_mark_places, meta=_mark_places(ddf._meta))
    shuffled = marked.shuffle(on=key, npartitions=ddf.npartitions)
    return shuffled.map_partitions(_group_shuffled, *args, meta=meta)
