"""Velmar, the HRG grouping plug-in, from Python.

The plug-in (libvelmar.so) is loaded through its exported entry points, as every host
loads it, and prepared once per process from its reference folder::

    import velmar
    grouper = velmar.Grouper()                     # the bundled sample reference set
    grouper.group({"Group": "EM", "Spell": {...}})  # one request -> its response
    grouper.group_frame(df, "APC")                 # a wide extract -> the same rows grouped

velmar.dask.group() groups a Dask DataFrame, each worker process preparing its own library
once. The library keeps one prepared set per process: Groupers of one process share it, and
their calls run side by side in as many threads as make them (the GIL is released while the
library groups); a Grouper of another reference folder prepares again, alone.
"""

import json as _json
import os as _os
import warnings as _warnings

import velmar._velmar as _velmar
from velmar._velmar import Error, PrepareError
from velmar._version import __version__

__all__ = ["Grouper", "Error", "PrepareError", "PrepareWarning", "ColumnWarning", "schema", "identity",
           "version", "info", "plugin_name", "protocol_format", "description", "version_major",
           "version_minor", "default_library", "default_reference_dir", "prepare_count", "__version__"]

_HERE = _os.path.dirname(_os.path.abspath(__file__))


def _built_paths():
    # Written by the build (_build_paths.py: absolute paths in the build tree) or by the
    # installation (paths relative to the installed package).
    try:
        from velmar import _build_paths as paths
    except ImportError:
        return None
    return paths


def _built_path(name):
    paths = _built_paths()
    path = getattr(paths, name, None) if paths is not None else None
    return _os.path.normpath(_os.path.join(_HERE, path)) if path is not None else None


def default_library():
    """libvelmar.so: the VELMAR_LIBRARY environment variable, else the library two folders
    above the package (the build tree's layout: <build>/python/velmar), else where the build
    or the installation that made this package put it."""
    if _os.environ.get("VELMAR_LIBRARY"):
        return _os.environ["VELMAR_LIBRARY"]
    beside = _os.path.normpath(_os.path.join(_HERE, "..", "..", "libvelmar.so"))
    if _os.path.exists(beside):
        return beside
    return _built_path("LIBRARY") or beside


def default_reference_dir(library=None):
    """The VELMAR_REFERENCE environment variable, else the bundled sample reference set:
    reference/ beside the library, else where the build or the installation that made this
    package put it."""
    if _os.environ.get("VELMAR_REFERENCE"):
        return _os.environ["VELMAR_REFERENCE"]
    library = library or default_library()
    beside = _os.path.join(_os.path.dirname(_os.path.abspath(library)), "reference")
    if _os.path.isdir(beside):
        return beside
    built = _built_path("REFERENCE")
    return built if built is not None and _os.path.isdir(built) else beside


class PrepareWarning(UserWarning):
    """The reference set prepared, but without something: records of a file that were not
    loaded, or validation lists that its item checks name and the set lacks. The message is
    the folder and the library's report (Grouper.prepare_report)."""


class ColumnWarning(UserWarning):
    """group_frame read the frame's columns with something to tell: items the method
    requires that no column feeds, or result columns of an earlier grouping that it replaced
    (or renamed because the frame has a column of the name)."""


def _with_answers(df, layout, answers):
    """The columns of `df` that `layout` keeps (all but an earlier grouping's results), then
    `answers` (a frame of as many rows), on the index of `df`."""
    import pandas as pd

    kept = list(layout.kept_columns)
    inputs = df if len(kept) == len(df.columns) else df.iloc[:, kept]
    # Positional: the input's index may repeat labels, or restart in every partition; both
    # frames get the same index object, so nothing is aligned (nor the input copied twice).
    # (copy=False would be slower: pandas then merges the blocks into one, copying them all
    # the same.) The shallow copy leaves the caller's `answers` as they were.
    answers = answers.copy(deep=False)
    answers.index = inputs.index
    return pd.concat([inputs, answers], axis=1)


def _request_text(request):
    if isinstance(request, (str, bytes, bytearray)):
        text = request.decode("utf-8") if not isinstance(request, str) else request
        if "\0" in text:
            raise ValueError("a request cannot hold a NUL character")
        return text
    return _json.dumps(request, ensure_ascii=False)


def _toml_string(text):
    # A JSON string is a TOML basic string once non-ASCII text is left as it is.
    return _json.dumps(str(text), ensure_ascii=False)


def _toml_names(value):
    if isinstance(value, str):
        return _toml_string(value)
    return "[" + ", ".join(_toml_string(v) for v in value) + "]"


def _mapping_toml(columns):
    """A column mapping given as a dict, written as the TOML mapping file it stands for:
    {"builtin": bool, "spell_key": name or names, "episode_key": ..., "items": {item: column
    or columns}, "lists": {item: prefix or columns}}."""
    lines = []
    tables = []
    for key, value in columns.items():
        if key in ("items", "lists"):
            if not isinstance(value, dict):
                raise TypeError(f"columns[{key!r}] must be a dict of item to column(s)")
            tables.append((key, value))
        elif key == "builtin":
            lines.append(f"builtin = {'true' if value else 'false'}")
        else:
            lines.append(f"{_toml_string(key)} = {_toml_names(value)}")
    for name, table in tables:
        lines.append(f"[{name}]")
        for item, value in table.items():
            lines.append(f"{_toml_string(item)} = {_toml_names(value)}")
    return "\n".join(lines) + "\n"


def _column_cells(series):
    # The values as objects, without a copy when they are objects already: the compiled
    # module reads them as text, missing values of any kind (NaN, None, pd.NA, NaT) as empty
    # cells (through _cell_text for the kinds it does not know).
    return series.to_numpy(dtype=object)


def _cell_text(value):
    # A cell that is not a str, None, a float or an int: None (an empty cell) when pandas
    # counts it missing, else its str().
    import pandas as pd

    missing = pd.isna(value)
    return None if isinstance(missing, bool) and missing else str(value)


_velmar.set_cell_text(_cell_text)


class Grouper:
    """The plug-in, loaded and prepared from a reference folder.

    Grouper(reference_dir=None, library=None) loads `library` (default_library()) through
    its exported entry points and prepares it from `reference_dir` (default: the bundled
    sample set). A relative folder is taken from the current directory now, once: the
    Grouper keeps the absolute path (reference_dir). Raises PrepareError, whose str() names
    the folder and gives the library's own text (also its `reason`), when the preparation
    fails, and velmar.Error when the library cannot be loaded. When the set prepares but
    lacks something, prepare_report says what and a PrepareWarning is issued once.
    """

    def __init__(self, reference_dir=None, library=None):
        library = _os.fspath(library) if library is not None else default_library()
        reference_dir = (_os.fspath(reference_dir) if reference_dir is not None
                         else default_reference_dir(library))
        self._grouper = _velmar.Grouper(library, reference_dir)
        self._layouts = {}
        if self.prepare_report:
            _warnings.warn(PrepareWarning(self.reference_dir + ": " + self.prepare_report.rstrip("\n")),
                           stacklevel=2)

    @property
    def library(self):
        return self._grouper.library

    @property
    def reference_dir(self):
        return self._grouper.reference

    @property
    def prepare_report(self):
        """What the preparation did without although it did not fail (VelmarPrepareReport):
        one finding per line, each ended by a line feed; "" when nothing."""
        return self._grouper.prepare_report

    def group(self, request):
        """Groups one request, a dict or its JSON text; the response as a dict. Raises
        ValueError for text that is not JSON, or a request without a string "Group" and an
        object "Spell" (which the library would answer with {})."""
        return _json.loads(self._grouper.group(_request_text(request)))

    def group_text(self, request):
        """Groups one request given as JSON text; the response's JSON text as it stands.
        Raises ValueError as group() does."""
        return self._grouper.group(_request_text(request))

    @property
    def has_explain(self):
        return self._grouper.has_explain

    def explain(self, request, impact=False, impact_limit=None):
        """Why each record of one request got its HRG: the library's explain document
        (VelmarExplain) as a dict. Raises velmar.Error when the library has no VelmarExplain.

        With impact=True the document also holds "Impact", as `velmar explain --impact --json`
        writes it: each code of the method's coded lists (Diagnosis, Procedure, Invest, ...)
        blanked in its place in turn and the request grouped again, with the codes whose
        removal changes an episode's or the spell's HRG, flag or validity and what they
        become. A request with more codes than `impact_limit` (each one a regrouping; None:
        2000, as for the command) gets {"Computed": False, "Reason": ...}."""
        if impact_limit is None:
            impact_limit = _velmar.DEFAULT_IMPACT_LIMIT
        if isinstance(impact_limit, bool) or not isinstance(impact_limit, int) or impact_limit < 1:
            raise ValueError(f"impact_limit must be a whole number of 1 or more, not {impact_limit!r}")
        document = self._grouper.explain(_request_text(request), bool(impact), impact_limit)
        if document is None:
            raise Error("the library does not export VelmarExplain")
        return _json.loads(document)

    def hrg_description(self, hrg):
        """The prepared set's description of the HRG `hrg` (its trigger file's, the first met);
        "" when it gives none; None when the library does not export VelmarHrgDescription."""
        return self._grouper.hrg_description(str(hrg))

    def schema(self):
        """The schema document (CS_GetSchema) as a dict."""
        return _json.loads(self._grouper.schema())

    def identity(self):
        return _velmar.identity(self.library)

    def layout(self, header, method, columns=None, raw_codes=False, result_prefix=None, hrg_description=False):
        """How a frame with the column names `header` is read for `method`: a FrameLayout with
        used_columns (positions), spell_key (a position or None), kept_columns (the positions
        of the frame's columns kept: all but an earlier grouping's results), output_names
        (as added) and result_names (as the method names them), notes (replaced and renamed
        result columns), unmapped, missing_required, near_misses and describe(). `columns` overrides
        the built-in mapping: a TOML file's path or a dict. With hrg_description, the outputs
        hold HRG_Description after HRG."""
        if columns is None:
            toml, origin = None, "the built-in mapping"
        elif isinstance(columns, dict):
            toml, origin = _mapping_toml(columns), "the columns dict"
        else:
            # Read as the velmar command reads it: a folder, or a file larger than a mapping
            # may be (/dev/zero), raises velmar.Error.
            path = _os.fspath(columns)
            toml, origin = _velmar.read_mapping_file(path), path
        header = [str(name) for name in header]
        prefix = str(result_prefix) if result_prefix else ""
        key = (tuple(header), method, toml, bool(raw_codes), prefix, bool(hrg_description))
        layout = self._layouts.get(key)
        if layout is None:
            layout = self._grouper.bind(header, method, toml, origin, not raw_codes, prefix, bool(hrg_description))
            if len(self._layouts) > 64:
                self._layouts.clear()
            self._layouts[key] = layout
        return layout

    def group_frame(self, df, method, columns=None, raw_codes=False, result_prefix=None, hrg_description=False):
        """Groups a pandas DataFrame in the wide layout of a CSV extract (one row per episode)
        with `method` (any case; "RENAL" is NRD), the built-in column mapping or `columns` (a
        TOML mapping file's path or a dict of the same keys). Column names match in any case
        and with spaces around them ("diag_01" is DIAG_01). A spell is all the rows of its
        spell key, wherever they stand, in their row order; a row with an empty key is a spell
        of its own. Returns a new frame: the input's columns and index, then the method's
        output columns (text; Valid and Spell_Valid as bools), in the input's row order.

        Cells are read as text: read extracts with dtype=str and keep_default_na=False so
        that "01" stays "01". Missing values are empty cells; a whole-number float is its
        integer. Cells are trimmed, a whole number with a zero fraction ("82.0") is sent
        without it and codes are cleaned up ("I10" -> "I10X") unless raw_codes is true.

        A frame that holds the result columns of an earlier grouping gets them replaced, which
        is told once with a ColumnWarning, as are required items that no column feeds; a
        result column whose name the frame has (case aside) is added as Result_<name>
        (layout().notes says which), and with result_prefix every result column is added as
        result_prefix + its name. With hrg_description, an HRG_Description column follows
        HRG: the reference set's description of each row's HRG ("" when it gives none), as
        velmar group --hrg-description writes it. Raises velmar.Error when no column feeds
        any item of the method.
        """
        import pandas as pd

        layout = self.layout(df.columns, method, columns, raw_codes, result_prefix, hrg_description)
        # A renamed column is in the output for all to see; a replaced one is gone.
        notes = [layout.replace_note] if layout.replace_note else []
        if layout.missing_required:
            note = f"no column of the frame feeds {layout.missing_required}, which {method} requires"
            if layout.near_misses:
                note += f"; columns that look like them: {layout.near_misses}"
            notes.append(note)
        for note in notes:
            _warnings.warn(ColumnWarning(note), stacklevel=2)
        cells = [_column_cells(df.iloc[:, i]) for i in layout.used_columns]
        outputs = self._grouper.group_columns(layout, cells, len(df))
        out = pd.DataFrame(
            {name: pd.Series(values, dtype=bool if kind in ("Valid", "Spell_Valid") else object)
             for name, kind, values in zip(layout.output_names, layout.result_names, outputs)})
        if len(layout.output_names) and len(out) != len(df):
            raise Error("the output does not hold one row per input row")
        return _with_answers(df, layout, out)


_default = None


def _default_grouper():
    global _default
    if _default is None:
        _default = Grouper()
    return _default


def schema(reference_dir=None, library=None):
    """The schema document as a dict, from the library prepared from `reference_dir` (the
    bundled sample set by default), which the schema needs."""
    if reference_dir is None and library is None:
        return _default_grouper().schema()
    return Grouper(reference_dir, library).schema()


def identity(library=None):
    """The identity entry points' answers as a dict: version, plugin_name, protocol_format,
    description, version_major, version_minor and info (Info(): version, plugin_name,
    class_name, protocol, description). They need no preparation."""
    return _velmar.identity(_os.fspath(library) if library is not None else default_library())


def version(library=None):
    """GetVersion()."""
    return identity(library)["version"]


def info(library=None):
    """Info() as a dict."""
    return identity(library)["info"]


def plugin_name(library=None):
    """CS_PluginName()."""
    return identity(library)["plugin_name"]


def protocol_format(library=None):
    """CS_ProtocolFormat()."""
    return identity(library)["protocol_format"]


def description(library=None):
    """CS_Description()."""
    return identity(library)["description"]


def version_major(library=None):
    """CS_VersionMjr()."""
    return identity(library)["version_major"]


def version_minor(library=None):
    """CS_VersionMnr()."""
    return identity(library)["version_minor"]


def prepare_count():
    """The preparations (CS_Prepare calls) this process made."""
    return _velmar.prepare_count()


def __getattr__(name):
    # velmar.dask imports Dask, which plain grouping does not need: loaded on first use.
    if name == "dask":
        from importlib import import_module
        return import_module("velmar.dask")
    raise AttributeError(f"module 'velmar' has no attribute {name!r}")
