"""velmar.dask.group on a LocalCluster of two worker processes: the same results as one
process grouping the whole frame, each worker preparing its library once."""

import logging

import numpy as np
import pandas as pd
import pytest

import velmar
import velmar.dask
from conftest import SAMPLES

dd = pytest.importorskip("dask.dataframe")
# Debian's distributed and tornado disagree about event loops; harmless here.
pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")
distributed = pytest.importorskip("distributed")


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       dashboard_address=None, silence_logs=logging.ERROR)
    with cluster, distributed.Client(cluster) as client:
        yield client


@pytest.fixture(scope="module")
def frame():
    """The sample extract eleven times over, each copy with spell keys of its own, the rows
    of a copy's spells in the sample's order; an index neither sorted nor from 0."""
    sample = pd.read_csv(SAMPLES / "apc.csv", dtype=str, keep_default_na=False)
    copies = []
    for copy in range(11):
        part = sample.copy()
        part["PROVSPNO"] = part["PROVSPNO"] + f"-{copy}"
        copies.append(part)
    frame = pd.concat(copies, ignore_index=True)
    frame.index = pd.Index(np.arange(len(frame))[::-1] * 3 + 1000)
    return frame


def partitioned(frame, bounds):
    """A Dask DataFrame of the rows of `frame` cut at the positions `bounds`."""
    parts = [frame.iloc[bounds[i]:bounds[i + 1]] for i in range(len(bounds) - 1)]
    ddf = dd.concat([dd.from_pandas(part, npartitions=1, sort=False) for part in parts])
    assert ddf.npartitions == len(parts)
    return ddf


@pytest.fixture(scope="module")
def expected(frame):
    return velmar.Grouper().group_frame(frame, "APC")


def test_two_workers_group_as_one_process_each_preparing_once(client, frame, expected):
    # Partitions cut inside spells (the sample's first spell has three episodes), which
    # grouping the partitions as they stand gets wrong.
    ddf = partitioned(frame, [0, 31, 62, 91, len(frame)])
    cut = velmar.dask.group(ddf, "APC", spells_whole=True).compute()
    assert not cut.sort_index().equals(expected.sort_index())
    grouped = velmar.dask.group(ddf, "APC")
    assert list(grouped.columns) == list(expected.columns)
    first = grouped.compute()
    pd.testing.assert_frame_equal(first.sort_index(), expected.sort_index())
    second = velmar.dask.group(ddf, "APC").compute()
    pd.testing.assert_frame_equal(second.sort_index(), expected.sort_index())

    prepared = client.run(velmar.prepare_count)
    partitions = client.run(velmar.dask.partitions_grouped)
    assert len(prepared) == 2
    assert sum(partitions.values()) >= 2
    for worker, count in partitions.items():
        assert prepared[worker] == (1 if count else 0), (prepared, partitions)


def test_spells_whole_keeps_the_partitions_as_they_are(client, frame, expected):
    # Partitions cut between copies hold whole spells.
    ddf = partitioned(frame, [0, 30, 50, 80, len(frame)])
    grouped = velmar.dask.group(ddf, "APC", spells_whole=True).compute()
    pd.testing.assert_frame_equal(grouped, expected)


def test_spells_whole_partitions_may_hold_the_rows_of_a_spell_apart(client, frame, expected):
    # Partitions cut between copies hold whole spells; inside each, every spell's first
    # episodes come first, then its second ones, ...
    bounds = [0, 30, 50, 80, len(frame)]
    parts = []
    for i in range(len(bounds) - 1):
        part = frame.iloc[bounds[i]:bounds[i + 1]]
        parts.append(part.iloc[part.groupby("PROVSPNO").cumcount().argsort(kind="stable")])
    ddf = dd.concat([dd.from_pandas(part, npartitions=1, sort=False) for part in parts])
    grouped = velmar.dask.group(ddf, "APC", spells_whole=True).compute()
    pd.testing.assert_frame_equal(grouped.sort_index(), expected.sort_index())
    shuffled = velmar.dask.group(ddf, "APC").compute()
    pd.testing.assert_frame_equal(shuffled.sort_index(), expected.sort_index())


def test_rows_of_a_spell_apart_in_the_input_are_one_spell_after_the_shuffle(client, frame):
    # Two copies interleaved row by row: each spell's rows are no longer next to each other.
    ordered = frame.iloc[:20]
    interleaved = pd.concat([ordered.iloc[:10], ordered.iloc[10:]]).iloc[
        np.ravel(np.column_stack([np.arange(10), np.arange(10) + 10]))]
    ddf = dd.from_pandas(interleaved, npartitions=3, sort=False)
    grouped = velmar.dask.group(ddf, "APC").compute()
    expected = velmar.Grouper().group_frame(ordered, "APC")
    pd.testing.assert_frame_equal(grouped.sort_index(), expected.sort_index())
