"""Grouping a Dask DataFrame: velmar.dask.group(ddf, method).

Each partition is grouped where it stands, by velmar.Grouper.group_frame in whichever
process holds it. Only the rows of spells that do not lie within one partition move: a spell
that a partition boundary cuts (its key is the last of one partition and the first of the
next) is gathered from its partitions, grouped once, and its answers are put back in place.
A key whose rows stand apart in more than one partition takes a shuffle of the rows of such
keys. The result keeps the input's partitions, rows, order and index.

A process prepares its library once, on the first partition it gets, and keeps the Grouper
for every later partition (a per-process cache), so a cluster of N worker processes
prepares N times however many partitions there are; in a worker process that a Dask nanny
started, that first preparation also sets glibc's mmap and trim thresholds for the process
(_tune_worker_malloc; VELMAR_DASK_MALLOC=keep leaves them). On a real cluster the library
and the reference folder must be present on every worker, at the paths given (or at the
defaults of the velmar package installed there): see velmar.dask.ReferencePlugin to ship
them.
"""

import io
import os
import sys
import tarfile
import threading

import numpy as np

import velmar

__all__ = ["group", "cached_grouper", "partitions_grouped", "malloc_tuned", "ReferencePlugin"]

# The columns that carry a moved row's key and its place in the input through a shuffle.
_KEY = "__velmar_key__"
_PARTITION = "__velmar_partition__"
_POSITION = "__velmar_position__"

_lock = threading.Lock()
_groupers = {}
_partitions = 0
_malloc_tuned = False

# The glibc thresholds a worker process of a nanny gets (see _tune_worker_malloc): the
# largest mmap threshold glibc's own adjustment reaches, and twice that kept at the top of a
# heap before it is given back.
_MMAP_THRESHOLD = 32 << 20
_TRIM_THRESHOLD = 64 << 20


def cached_grouper(reference_dir=None, library=None):
    """This process's Grouper for `reference_dir` and `library` (None: the package's defaults,
    as they stand now), prepared on the first call."""
    library = os.fspath(library) if library is not None else velmar.default_library()
    reference_dir = (os.fspath(reference_dir) if reference_dir is not None
                     else velmar.default_reference_dir(library))
    key = (reference_dir, library)
    with _lock:
        grouper = _groupers.get(key)
        if grouper is None:
            grouper = velmar.Grouper(reference_dir, library)
            _groupers[key] = grouper
            _tune_worker_malloc()
        return grouper


def _tune_worker_malloc():
    """In a Dask worker process that a nanny started, sets glibc's mmap and trim thresholds
    for the process, once; VELMAR_DASK_MALLOC=keep leaves them as they are.

    The nanny starts its worker with MALLOC_TRIM_THRESHOLD_=65536 (Dask's
    distributed.nanny.pre-spawn-environ), which also fixes the mmap threshold at 128 KiB:
    every column array, frame block and buffer of a task above that is then mapped afresh,
    faulted in page by page and unmapped after, and a task's heap is given back after each,
    to be faulted in again by the next (half a page fault per row grouped). These thresholds
    are those of glibc's own adjustment at its largest; a worker keeps at most the trim
    threshold of freed memory per heap. A worker without a nanny, or the calling process, is
    left alone (with processes=False the workers are threads of the caller's process)."""
    global _malloc_tuned
    if _malloc_tuned or os.environ.get("VELMAR_DASK_MALLOC", "").strip().lower() == "keep":
        return
    distributed = sys.modules.get("distributed")
    if distributed is None:
        return
    try:
        worker = distributed.get_worker()
    except Exception:  # not in a worker (ValueError), or a distributed unlike this one's
        return
    if getattr(worker, "nanny", None):
        _malloc_tuned = velmar._velmar.set_malloc_thresholds(_MMAP_THRESHOLD, _TRIM_THRESHOLD)


def malloc_tuned():
    """Whether velmar.dask set glibc's mmap and trim thresholds in this process (a Dask worker
    process of a nanny, unless VELMAR_DASK_MALLOC=keep)."""
    return _malloc_tuned


def partitions_grouped():
    """How many times this process has grouped rows for velmar.dask.group: a partition, or
    the gathered rows of cut spells or of shuffled keys."""
    return _partitions


def _count_partition():
    global _partitions
    with _lock:
        _partitions += 1


# --- Spell keys ---------------------------------------------------------------------------

def _key_texts(series):
    """The spell key of each row as the grouping compares it: a numpy array of str."""
    import pandas as pd

    values = velmar._column_cells(series)
    if series.dtype == object and pd.api.types.infer_dtype(values, skipna=False) == "string":
        return values
    return np.array(velmar._velmar.cell_texts(values), dtype=object)


def _run_starts(texts):
    """Where each spell run starts: a row starts one when its key differs from the row
    before or either key is empty (a row without a key is a spell of its own)."""
    starts = np.ones(len(texts), dtype=bool)
    if len(texts) > 1:
        empty = texts == ""
        starts[1:] = (texts[1:] != texts[:-1]) | empty[1:] | empty[:-1]
    return starts


def _hashes(texts):
    import pandas as pd

    return pd.util.hash_array(np.asarray(texts, dtype=object), categorize=False)


class _Summary:
    """What the planning needs of one partition: its length, its first and last keys and the
    lengths of its first and last runs, and the hashes of its runs' keys (empty keys left
    out), in order."""

    __slots__ = ("rows", "first", "last", "lead", "trail", "hashes", "scattered")

    def __init__(self, series):
        texts = _key_texts(series)
        self.rows = len(texts)
        starts = np.flatnonzero(_run_starts(texts))
        keys = texts[starts]
        self.first = keys[0] if self.rows else ""
        self.last = keys[-1] if self.rows else ""
        self.lead = int(starts[1]) if len(starts) > 1 else self.rows
        self.trail = self.rows - int(starts[-1]) if self.rows else 0
        self.hashes = _hashes(keys[keys != ""])
        # A key with two runs in this partition: its rows must be put together here.
        self.scattered = len(np.unique(self.hashes)) < len(self.hashes)


# --- Grouping in a worker -----------------------------------------------------------------

def _answers(df, method, reference_dir, library, columns, raw_codes):
    """The output columns group_frame gives `df`, as a frame of their own (RangeIndex), read
    the same way without joining them to the input's columns.
    REQUIRES: the rows of each spell of `df` stand next to each other."""
    import pandas as pd

    _count_partition()
    grouper = cached_grouper(reference_dir, library)
    layout = grouper.layout(df.columns, method, columns, raw_codes)
    cells = [velmar._column_cells(df.iloc[:, i]) for i in layout.used_columns]
    outputs = grouper._grouper.group_columns(layout, cells, len(df))
    return pd.DataFrame({name: pd.Series(values, dtype=bool if name in ("Valid", "Spell_Valid") else object)
                         for name, values in zip(layout.output_names, outputs)}, index=pd.RangeIndex(len(df)))


def _answers_gathered(df, texts, order_keys, args):
    """The answers for `df` whose rows of one key may stand apart: the rows of each key are
    put together in the order `order_keys` gives (input order), grouped, and each answer
    goes back to its row."""
    import pandas as pd

    codes, _ = pd.factorize(texts)
    order = np.lexsort(tuple(reversed([codes, *order_keys])))
    if np.array_equal(order, np.arange(len(order))):
        return _answers(df, *args)
    answers = _answers(df.iloc[order], *args)
    back = np.empty_like(order)
    back[order] = np.arange(len(order))
    answers = answers.iloc[back]
    answers.index = range(len(answers))
    return answers


def _answers_local(df, scattered, args):
    if not scattered or len(df) < 2:
        return _answers(df, *args)
    key = _spell_key_position(df, args)
    return _answers_gathered(df, _key_texts(df.iloc[:, key]), [np.arange(len(df))], args)


def _spell_key_position(df, args):
    method, reference_dir, library, columns, raw_codes = args
    return cached_grouper(reference_dir, library).layout(df.columns, method, columns, raw_codes).spell_key


def _join(df, answers, args):
    """The columns of `df` that group_frame keeps, then `answers`, on the index of `df`."""
    method, reference_dir, library, columns, raw_codes = args
    layout = cached_grouper(reference_dir, library).layout(df.columns, method, columns, raw_codes)
    return velmar._with_answers(df, layout, answers)


def _group_partition(df, method, reference_dir, library, columns, raw_codes):
    _count_partition()
    grouper = cached_grouper(reference_dir, library)
    return grouper.group_frame(df, method, columns, raw_codes)


def _rows(df, start, stop):
    return df.iloc[start:stop]


def _group_cut_spell(args, *pieces):
    """The answers for the rows of one cut spell, its pieces in input order."""
    import pandas as pd

    return _answers(pd.concat(pieces, ignore_index=True), *args)


def _answers_within(df, first, last, scattered, args):
    """The answers for the rows of `df` but its first `first` and last `last` rows (those of
    the spells that its boundaries cut); None when no row remains."""
    if first >= len(df) - last:
        return None
    return _answers_local(df.iloc[first:len(df) - last], scattered, args)


def _finish_cut(df, lead, within, trail, empty, args):
    """Partition `df` grouped: `lead` and `trail` are (answers of a cut spell, start, stop)
    for its first and last rows when a boundary cuts them, else None; `within` holds the
    answers for the rows between (_answers_within). `empty` is the output columns without
    rows, for an empty partition."""
    import pandas as pd

    if not len(df):
        return _join(df, empty, args)
    parts = []
    if lead is not None:
        parts.append(lead[0].iloc[lead[1]:lead[2]])
    if within is not None:
        parts.append(within)
    if trail is not None:
        parts.append(trail[0].iloc[trail[1]:trail[2]])
    answers = parts[0] if len(parts) == 1 else pd.concat(parts, ignore_index=True)
    answers.index = range(len(answers))
    return _join(df, answers, args)


def _finish_whole(df, scattered, empty, args):
    """Partition `df` grouped, when no boundary cuts its spells."""
    if not len(df):
        return _join(df, empty, args)
    return _join(df, _answers_local(df, scattered, args), args)


def _mark_moved(df, hashes, number, key):
    """The rows of `df` whose key is one of `hashes`, with their key text and place."""
    texts = _key_texts(df.iloc[:, key])
    moved = np.flatnonzero(np.isin(_hashes(texts), hashes) & (texts != ""))
    rows = df.iloc[moved]
    return rows.assign(**{_KEY: texts[moved],
                          _PARTITION: np.full(len(moved), number, dtype=np.int64),
                          _POSITION: moved.astype(np.int64)})


def _group_moved(df, empty, args):
    """The rows of some keys from anywhere in the input (every row of each key here, not
    in order): each key's rows grouped as one spell in input order."""
    if not len(df):
        return empty.assign(**{_PARTITION: np.empty(0, dtype=np.int64), _POSITION: np.empty(0, dtype=np.int64)})
    places = [df[_PARTITION].to_numpy(), df[_POSITION].to_numpy()]
    rows = df.drop(columns=[_KEY, _PARTITION, _POSITION])
    answers = _answers_gathered(rows, df[_KEY].to_numpy(), places, args)
    return answers.assign(**{_PARTITION: places[0], _POSITION: places[1]})


def _finish_moved(df, moved, scattered, empty, args):
    """Partition `df` grouped: `moved` holds the answers of its rows that went through the
    shuffle, at their positions."""
    import pandas as pd

    if not len(df):
        return _join(df, empty, args)
    positions = moved[_POSITION].to_numpy()
    if not len(positions):
        return _join(df, _answers_local(df, scattered, args), args)
    stay = np.ones(len(df), dtype=bool)
    stay[positions] = False
    local = _answers_local(df.iloc[np.flatnonzero(stay)], scattered, args)
    answers = pd.concat([local, moved.drop(columns=[_POSITION]).reset_index(drop=True)], ignore_index=True)
    order = np.argsort(np.concatenate([np.flatnonzero(stay), positions]), kind="stable")
    answers = answers.iloc[order]
    answers.index = range(len(answers))
    return _join(df, answers, args)


# --- The reference folder on workers of their own ------------------------------------------

try:
    from distributed.diagnostics.plugin import WorkerPlugin as _WorkerPlugin
except ImportError:  # plain Dask: the plugin is not needed
    _WorkerPlugin = object


class ReferencePlugin(_WorkerPlugin):
    """Ships a reference folder to every worker of a cluster, for workers that do not share
    a file system with the client::

        client.register_worker_plugin(velmar.dask.ReferencePlugin("/srv/velmar/reference"))
        velmar.dask.group(ddf, "APC")   # reference_dir=None: each worker's copy

    The folder is packed once, here. Each worker (also one that joins later) unpacks it into
    `target`, by default a folder named after the archive's digest in the worker's local
    directory, and makes it its default reference folder (VELMAR_REFERENCE) for every
    velmar.Grouper and velmar.dask.group of that process that names none.
    """

    name = "velmar-reference"

    def __init__(self, reference_dir, target=None):
        import hashlib

        folder = os.fspath(reference_dir)
        if not os.path.isdir(folder):
            raise velmar.Error(f"the reference folder {folder} does not exist")
        packed = io.BytesIO()
        with tarfile.open(fileobj=packed, mode="w:gz") as archive:
            for root, dirs, files in os.walk(folder):
                dirs.sort()
                for name in sorted(files):
                    path = os.path.join(root, name)
                    archive.add(path, arcname=os.path.relpath(path, folder), recursive=False)
        self.archive = packed.getvalue()
        self.digest = hashlib.sha256(self.archive).hexdigest()
        self.target = os.fspath(target) if target is not None else None
        self.path = None

    def setup(self, worker):
        path = self.target or os.path.join(worker.local_directory, f"velmar-reference-{self.digest[:16]}")
        done = os.path.join(path, ".velmar-unpacked")
        if not (os.path.isfile(done) and open(done).read() == self.digest):
            _unpack(self.archive, path)
            with open(done, "w") as marker:
                marker.write(self.digest)
        os.environ["VELMAR_REFERENCE"] = path
        self.path = path


def _unpack(archive, path):
    # Only regular files below the folder: the archive is ours, but its names are still
    # checked before anything is written.
    with tarfile.open(fileobj=io.BytesIO(archive), mode="r:gz") as packed:
        members = packed.getmembers()
        for member in members:
            parts = member.name.split("/")
            if not member.isfile() or member.name.startswith("/") or ".." in parts:
                raise velmar.Error(f"the reference archive holds {member.name!r}, which is not a file of the folder")
        os.makedirs(path, exist_ok=True)
        for member in members:
            target = os.path.join(path, *member.name.split("/"))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            source = packed.extractfile(member)
            partial = f"{target}.{os.getpid()}.part"
            with open(partial, "wb") as out:
                out.write(source.read())
            os.replace(partial, target)


# --- Planning in the calling process ------------------------------------------------------

def _key_column(ddf, key):
    """The spell key column of `ddf` (by position: column names may repeat), for the first
    pass. A frame straight from dd.read_csv is read again with only that column converted
    (pandas' usecols), which costs a fraction of reading every column; Dask's own column
    projection would read every column here, as it does whenever read_csv has options.
    Any other frame, or a read_csv whose options this cannot keep, gives its column as it
    stands."""
    try:
        projected = _read_csv_key_column(ddf, key)
    except Exception:  # Dask's internals differ from those expected: read it all
        projected = None
    return projected if projected is not None else ddf.iloc[:, key]


def _summaries(ddf, key):
    """The _Summary of every partition's spell key column."""
    import dask

    def summarise(keys):
        return dask.compute(*[dask.delayed(_Summary)(part) for part in keys.to_delayed()])

    keys = _key_column(ddf, key)
    try:
        return summarise(keys)
    except Exception:
        # The column read alone failed where the whole read may not (an option of the read
        # that names other columns): read it as it stands. A fault of the input itself
        # fails here again.
        if any(str(name).startswith("velmar-spell-keys") for name in keys.dask.layers):
            return summarise(ddf.iloc[:, key])
        raise


def _read_csv_key_column(ddf, key):
    import copy

    import pandas as pd
    from dask.dataframe.core import new_dd_object
    from dask.dataframe.io.csv import CSVFunctionWrapper
    from dask.highlevelgraph import HighLevelGraph
    from dask.layers import DataFrameIOLayer

    layer = ddf.dask.layers.get(ddf._name)
    if not isinstance(layer, DataFrameIOLayer) or ddf.dask.dependencies.get(ddf._name):
        return None
    read = layer.io_func
    name = ddf.columns[key]
    if (not isinstance(read, CSVFunctionWrapper) or read.colname is not None or read._columns is not None
            or list(read.full_columns) != list(ddf.columns) or list(ddf.columns).count(name) != 1
            or read.reader not in (pd.read_csv, pd.read_table)
            or any(option in read.kwargs for option in ("usecols", "index_col", "converters", "names", "parse_dates",
                                                        "date_parser", "squeeze", "prefix"))):
        return None
    keys = copy.copy(read)
    keys.full_columns = [name]
    keys.head = read.head[[name]]
    keys.dtypes = {name: read.dtypes[name]} if name in read.dtypes else {}
    keys.kwargs = dict(read.kwargs, usecols=[key])
    out = f"velmar-spell-keys-{layer.name}"  # _summaries tells the projection by this name
    projected = DataFrameIOLayer(out, [name], layer.inputs, keys, label="velmar-spell-keys",
                                 produces_tasks=layer.produces_tasks, annotations=layer.annotations)
    graph = HighLevelGraph.from_collections(out, projected, dependencies=[])
    frame = new_dd_object(graph, out, ddf._meta[[name]], ddf.divisions)
    return frame.iloc[:, 0]


def _cut_spells(summaries):
    """The spells that partition boundaries cut: for each, its pieces (partition, start,
    stop) in input order. A boundary between two partitions (empty ones in between skipped)
    cuts a spell when the key of the one's last row is that of the other's first row."""
    spells = []
    open_spell = None
    previous = None
    for number, summary in enumerate(summaries):
        if not summary.rows:
            continue
        before = summaries[previous] if previous is not None else None
        if before is not None and summary.first != "" and summary.first == before.last:
            if open_spell is None:
                open_spell = [(previous, before.rows - before.trail, before.rows)]
                spells.append(open_spell)
            open_spell.append((number, 0, summary.lead))
            if summary.lead < summary.rows:
                open_spell = None
        else:
            open_spell = None
        previous = number
    return spells


def _keys_moving(summaries, spells):
    """None when every key's rows stand together but for the cuts of `spells`; else, for
    each partition, the hashes of its keys that also stand in another partition (the rows
    to shuffle)."""
    continued = {pieces[i][0] for pieces in spells for i in range(1, len(pieces))}
    runs = [s.hashes[1:] if number in continued else s.hashes for number, s in enumerate(summaries)]
    merged = np.concatenate(runs) if runs else np.empty(0, dtype=np.uint64)
    if len(np.unique(merged)) == len(merged):
        return None
    # Some key has two runs. Keys of one partition only are put together there; the keys
    # standing in more than one partition move. (Two keys of one hash count as one key here:
    # that only moves rows that did not need to move.)
    distinct = [np.unique(s.hashes) for s in summaries]
    values, counts = np.unique(np.concatenate(distinct), return_counts=True)
    shared = values[counts > 1]
    merged_values, merged_counts = np.unique(merged, return_counts=True)
    apart = merged_values[merged_counts > 1]
    if not np.isin(apart, shared).any():
        return None
    return [np.intersect1d(keys, shared, assume_unique=True) for keys in distinct]


def group(ddf, method, reference_dir=None, columns=None, spells_whole=False, library=None, raw_codes=False):
    """Groups a Dask DataFrame in the wide layout of a CSV extract with `method`. Computed,
    the result equals velmar.Grouper.group_frame of the computed input, row for row: the
    input's columns and index, then the method's output columns. It has the input's
    partitions, each holding its own rows in their order.

    A spell is all the rows of its spell key, taken in input order. The call first reads
    the spell key column of every partition (a pass over the input: persist an input that
    is costly to compute; a frame straight from dd.read_csv has only that column read in
    this pass). Each partition is then grouped where it stands; the rows of a
    spell that a partition boundary cuts are gathered, grouped once and put back. Only
    when some key's rows stand apart in more than one partition are the rows of such keys
    shuffled on the key, grouped and sent back to their partitions.

    spells_whole=True skips the pass and groups each partition as it stands: for partitions
    known to hold whole spells, each spell's rows next to each other. Nothing is checked
    then; a spell cut between partitions is grouped as two.

    reference_dir and library are read in each worker process (None: the defaults of the
    velmar package there). This process prepares a library too: the output's columns come
    from the library's schema.
    """
    import dask
    import dask.dataframe as dd
    import pandas as pd

    grouper = cached_grouper(reference_dir, library)
    layout = grouper.layout(ddf.columns, method, columns, raw_codes)
    meta = grouper.group_frame(ddf._meta, method, columns, raw_codes)
    args = (method, reference_dir, library, columns, raw_codes)
    if spells_whole or layout.spell_key is None:
        return ddf.map_partitions(_group_partition, *args, meta=meta)

    summaries = _summaries(ddf, layout.spell_key)
    spells = _cut_spells(summaries)
    moving = _keys_moving(summaries, spells)
    if moving is None and not spells and not any(s.scattered for s in summaries):
        return ddf.map_partitions(_group_partition, *args, meta=meta)

    parts = ddf.to_delayed()
    later = dask.delayed
    empty = meta.iloc[:, len(layout.kept_columns):].reset_index(drop=True)
    if moving is None:
        leads = [None] * len(parts)
        trails = [None] * len(parts)
        for pieces in spells:
            rows = [later(_rows)(parts[n], start, stop) for n, start, stop in pieces]
            answers = later(_group_cut_spell)(args, *rows)
            offset = 0
            for index, (n, start, stop) in enumerate(pieces):
                place = (answers, offset, offset + stop - start)
                if index == 0:
                    trails[n] = place
                else:
                    leads[n] = place
                offset += stop - start
        # A partition's own rows are grouped in a task that needs that partition alone, which
        # a worker runs as soon as it has read the partition (as for spells_whole); only the
        # light task that puts its answers together waits for the cut spells, and so for the
        # neighbouring partitions. A task that also needed those would keep the partitions
        # where they were first read, however slow that worker turns out to be.
        outputs = []
        for n, part in enumerate(parts):
            scattered = summaries[n].scattered
            lead, trail = leads[n], trails[n]
            if lead is None and trail is None:
                outputs.append(later(_finish_whole)(part, scattered, empty, args))
                continue
            first = lead[2] - lead[1] if lead is not None else 0
            last = trail[2] - trail[1] if trail is not None else 0
            within = later(_answers_within)(part, first, last, scattered, args)
            outputs.append(later(_finish_cut)(part, lead, within, trail, empty, args))
        return dd.from_delayed(outputs, meta=meta, divisions=ddf.divisions, verify_meta=False)

    marked_meta = ddf._meta.assign(**{_KEY: pd.Series([], dtype=object),
                                      _PARTITION: pd.Series([], dtype=np.int64),
                                      _POSITION: pd.Series([], dtype=np.int64)})
    marked = dd.from_delayed([later(_mark_moved)(part, moving[n], n, layout.spell_key)
                              for n, part in enumerate(parts)], meta=marked_meta, verify_meta=False)
    # As many buckets as partitions the moving keys would fill.
    moving_keys = sum(len(keys) for keys in moving)
    keys = sum(len(s.hashes) for s in summaries) or 1
    buckets = max(1, min(len(parts), round(len(parts) * moving_keys / keys)))
    shuffled = marked.shuffle(on=_KEY, npartitions=buckets)
    answers_meta = meta.iloc[:, len(layout.kept_columns):].assign(
        **{_PARTITION: pd.Series([], dtype=np.int64), _POSITION: pd.Series([], dtype=np.int64)})
    answered = shuffled.map_partitions(_group_moved, empty, args, meta=answers_meta)
    # Back to the partitions the rows came from: partition n holds _PARTITION == n.
    home = answered.set_index(_PARTITION, divisions=list(range(len(parts) + 1)))
    outputs = [later(_finish_moved)(part, moved, summaries[n].scattered, empty, args)
               for n, (part, moved) in enumerate(zip(parts, home.to_delayed()))]
    return dd.from_delayed(outputs, meta=meta, divisions=ddf.divisions, verify_meta=False)
