"""velmar.dask.group on a LocalCluster of two worker processes: the same results as one
process grouping the whole frame, each worker preparing its library once, the input's
partitions kept, and only the rows of spells that stand in more than one partition moved."""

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
import dask  # noqa: E402
from dask.utils import key_split  # noqa: E402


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


@pytest.fixture(scope="module")
def keyless(frame):
    """`frame` with no spell key on the rows of its eighth copy (rows 70 to 79): each of
    them a spell of its own, also where a partition boundary falls next to them."""
    keyless = frame.copy()
    keyless.iloc[70:80, keyless.columns.get_loc("PROVSPNO")] = ""
    return keyless


def partitioned(frame, bounds):
    """A Dask DataFrame of the rows of `frame` cut at the positions `bounds`."""
    parts = [frame.iloc[bounds[i]:bounds[i + 1]] for i in range(len(bounds) - 1)]
    ddf = dd.concat([dd.from_pandas(part, npartitions=1, sort=False) for part in parts])
    assert ddf.npartitions == len(parts)
    return ddf


@pytest.fixture(scope="module")
def expected(frame):
    return velmar.Grouper().group_frame(frame, "APC")


def grouped_by_key(frame, key="PROVSPNO"):
    """`frame` grouped with all the rows of a key as one spell, in input order, built without
    velmar.dask: group_frame of the frame stably sorted by key, put back in input order."""
    codes, _ = pd.factorize(frame[key])
    order = np.argsort(codes, kind="stable")
    grouped = velmar.Grouper().group_frame(frame.iloc[order], "APC")
    back = np.empty_like(order)
    back[order] = np.arange(len(order))
    return grouped.iloc[back]


def took_shuffle(result):
    return any("shuffle" in key_split(key) for key in dict(result.__dask_graph__()))


def assert_grouped(result, ddf, expected):
    """`result` has the partitions of `ddf`, each with its own rows and index, and computed
    it is `expected`, row for row."""
    assert result.npartitions == ddf.npartitions
    got = dask.compute(*result.to_delayed())
    given = dask.compute(*ddf.to_delayed())
    for mine, theirs in zip(got, given):
        assert list(mine.index) == list(theirs.index)
    pd.testing.assert_frame_equal(pd.concat(got), expected)
    assert list(result.columns) == list(expected.columns)
    assert dict(result.dtypes) == dict(expected.dtypes)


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


# Frames whose spells each stand together: (rows in this order, partition bounds). The first
# spell of each copy has three rows (0 to 2 of the copy), the fourth-last two (6 and 7).
ROWS = list(range(110))
WHOLE_SPELLS = {
    "cut spells": (ROWS, [0, 31, 62, 91, 110]),
    "single-row partitions": (ROWS, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 110]),
    "empty partitions": (ROWS, [0, 0, 31, 31, 31, 62, 110, 110]),
    "a spell across three partitions": (ROWS, [0, 11, 12, 57, 110]),
    "cuts beside rows without a key": (ROWS, [0, 70, 71, 76, 80, 81, 110]),
    "rows without a key in another order": ([*range(70), 71, 70, *range(72, 110)], [0, 71, 110]),
    "one partition": (ROWS, [0, 110]),
    "between spells only": (ROWS, [0, 30, 50, 80, 110]),
}


@pytest.mark.parametrize("order,bounds", WHOLE_SPELLS.values(), ids=WHOLE_SPELLS.keys())
def test_cut_spells_are_mended_without_a_shuffle(client, keyless, order, bounds):
    whole = keyless.iloc[order]
    ddf = partitioned(whole, bounds)
    result = velmar.dask.group(ddf, "APC")
    assert not took_shuffle(result)
    assert_grouped(result, ddf, velmar.Grouper().group_frame(whole, "APC"))


def test_keys_compared_as_the_grouping_reads_them(client, frame):
    # Numeric spell keys, as ints in one partition and as floats in the next: 5.0 is the key 5.
    numbered = frame.copy()
    numbered["PROVSPNO"] = pd.factorize(frame["PROVSPNO"])[0] + 1
    parts = [numbered.iloc[:31], numbered.iloc[31:].astype({"PROVSPNO": float})]
    ddf = dd.concat([dd.from_pandas(part, npartitions=1, sort=False) for part in parts])
    result = velmar.dask.group(ddf, "APC")
    assert not took_shuffle(result)
    text = frame.assign(PROVSPNO=numbered["PROVSPNO"].astype(str))
    expected = velmar.Grouper().group_frame(text, "APC")
    outputs = expected.columns[len(frame.columns):]
    pd.testing.assert_frame_equal(result.compute()[outputs], expected[outputs])


# Frames in which some key's rows stand apart: (rows in this order, partition bounds,
# whether the rows must be shuffled).
_rng = np.random.default_rng(7)
APART = {
    "shuffled rows": (_rng.permutation(110), [0, 25, 50, 80, 110], True),
    "a key apart within one partition": ([0, 1, 3, 4, 2, *range(5, 110)], [0, 31, 62, 110], False),
    "a key apart in another partition": ([0, 1, *range(3, 60), 2, *range(60, 110)], [0, 31, 62, 110], True),
    "a cut spell whose key stands apart too": ([1, *range(3, 31), 0, 2, *range(31, 110)], [0, 30, 110], True),
}


@pytest.mark.parametrize("order,bounds,shuffle", APART.values(), ids=APART.keys())
def test_keys_apart_are_gathered_into_one_spell(client, keyless, order, bounds, shuffle):
    apart = keyless.iloc[list(order)]
    ddf = partitioned(apart, bounds)
    result = velmar.dask.group(ddf, "APC")
    assert took_shuffle(result) == shuffle
    assert_grouped(result, ddf, grouped_by_key(apart))


@pytest.mark.parametrize("order,bounds,shuffle", APART.values(), ids=APART.keys())
def test_keys_apart_group_as_group_frame(client, keyless, order, bounds, shuffle):
    apart = keyless.iloc[list(order)]
    ddf = partitioned(apart, bounds)
    assert_grouped(velmar.dask.group(ddf, "APC"), ddf, velmar.Grouper().group_frame(apart, "APC"))


@pytest.mark.filterwarnings("ignore::velmar.ColumnWarning")
@pytest.mark.parametrize("order,bounds,shuffle", [WHOLE_SPELLS["cut spells"] + (False,), APART["shuffled rows"]],
                         ids=["cut spells", "shuffled rows"])
def test_an_earlier_groupings_results_are_replaced_as_group_frame_does(client, keyless, order, bounds, shuffle):
    # The frame holds the result columns of an earlier grouping: they are replaced, not kept
    # beside the new ones, also in the partitions whose spells were mended or shuffled.
    grouped = velmar.Grouper().group_frame(keyless, "APC").iloc[list(order)]
    ddf = partitioned(grouped, bounds)
    result = velmar.dask.group(ddf, "APC")
    assert took_shuffle(result) == shuffle
    assert_grouped(result, ddf, velmar.Grouper().group_frame(grouped, "APC"))


def test_a_frame_from_read_csv_comes_back_in_input_order(client, keyless, tmp_path):
    # Three files cut inside spells, read in blocks that cut them again: every partition's
    # index starts from 0, so only the partitions and their order place a row.
    for number, (start, stop) in enumerate([(0, 32), (32, 75), (75, 110)]):
        keyless.iloc[start:stop].to_csv(tmp_path / f"extract-{number}.csv", index=False)
    ddf = dd.read_csv(str(tmp_path / "extract-*.csv"), dtype=str, keep_default_na=False, blocksize=800)
    assert ddf.npartitions > 5
    text = keyless.reset_index(drop=True)
    result = velmar.dask.group(ddf, "APC")
    assert not took_shuffle(result)
    computed = ddf.compute()
    assert not computed.index.is_unique
    expected = velmar.Grouper().group_frame(computed, "APC")
    assert_grouped(result, ddf, expected)
    pd.testing.assert_frame_equal(expected.reset_index(drop=True), velmar.Grouper().group_frame(text, "APC"))


def _io_layers(collection):
    return [layer for layer in collection.dask.layers.values() if type(layer).__name__ == "DataFrameIOLayer"]


def test_the_first_pass_over_a_read_csv_frame_reads_the_key_column_alone(client, keyless, tmp_path, monkeypatch):
    # Quoted cells holding commas and quotes, in the key column and in others: the key column
    # read alone is the column read with all the others, and the grouping is group_frame's.
    frame = keyless.copy()
    keyed = frame["PROVSPNO"] != ""
    frame.loc[keyed, "PROVSPNO"] = frame.loc[keyed, "PROVSPNO"] + ',"x"'
    frame["DIAG_04"] = 'a,"b",c'
    frame.to_csv(tmp_path / "quoted.csv", index=False)
    ddf = dd.read_csv(str(tmp_path / "quoted.csv"), dtype=str, keep_default_na=False, blocksize=1500)
    assert ddf.npartitions > 5
    position = list(ddf.columns).index("PROVSPNO")
    keys = velmar.dask._key_column(ddf, position)
    [layer] = _io_layers(keys)
    assert layer.io_func.kwargs["usecols"] == [position]
    assert list(layer.columns) == ["PROVSPNO"]
    pd.testing.assert_series_equal(keys.compute(), ddf.iloc[:, position].compute())
    computed = ddf.compute()
    assert (computed["PROVSPNO"] != "").sum() == keyed.sum() and computed["DIAG_04"].eq('a,"b",c').all()
    expected = velmar.Grouper().group_frame(computed, "APC")
    assert_grouped(velmar.dask.group(ddf, "APC"), ddf, expected)
    # Should the column read alone fail, the pass reads it with the others.
    broken = velmar.dask._key_column(ddf, position)
    _io_layers(broken)[0].io_func.kwargs["usecols"] = [len(ddf.columns) + 5]
    with pytest.raises(Exception):
        broken.compute()
    monkeypatch.setattr(velmar.dask, "_key_column", lambda frame, key: broken)
    assert_grouped(velmar.dask.group(ddf, "APC"), ddf, expected)
    monkeypatch.undo()
    # A frame computed from the read, or read with options the pass cannot keep, has its
    # column read as it stands.
    for other in (ddf.assign(extra="1"),
                  dd.read_csv(str(tmp_path / "quoted.csv"), dtype=str, keep_default_na=False, blocksize=1500,
                              usecols=list(ddf.columns))):
        assert all("usecols" not in layer.io_func.kwargs or layer.io_func.kwargs["usecols"] != [position]
                   for layer in _io_layers(velmar.dask._key_column(other, position)))


def test_worker_processes_of_a_nanny_have_the_malloc_thresholds_set(client, frame):
    # The nanny fixes glibc's thresholds low for its worker; this process is no worker.
    velmar.dask.group(partitioned(frame, [0, 40, len(frame)]), "APC").compute()
    grouped = client.run(velmar.dask.partitions_grouped)
    tuned = client.run(velmar.dask.malloc_tuned)
    assert any(grouped.values())
    assert all(tuned[worker] for worker, count in grouped.items() if count), (grouped, tuned)
    assert not velmar.dask.malloc_tuned()


def test_malloc_thresholds_kept_on_request(frame, monkeypatch):
    monkeypatch.setenv("VELMAR_DASK_MALLOC", "keep")
    cluster = distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True,
                                       dashboard_address=None, silence_logs=logging.ERROR)
    with cluster, distributed.Client(cluster) as other:
        velmar.dask.group(partitioned(frame, [0, 40, len(frame)]), "APC").compute()
        assert list(other.run(velmar.dask.partitions_grouped).values()) != [0]
        assert list(other.run(velmar.dask.malloc_tuned).values()) == [False]
