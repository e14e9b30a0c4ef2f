"""How group_frame and the Dask path read a frame's cells: every kind of missing value is an
empty cell and other values are the text the CSV host would have read."""

import decimal

import numpy as np
import pandas as pd

import velmar
from conftest import SAMPLES


def test_cells_of_every_kind_read_as_their_text(grouper):
    text = pd.read_csv(SAMPLES / "apc.csv", dtype=str, keep_default_na=False)
    expected = grouper.group_frame(text, "APC")
    mixed = text.copy()
    # Missing values of several kinds where the extract has empty cells.
    empty = mixed["DIAG_04"] == ""
    mixed["DIAG_04"] = mixed["DIAG_04"].astype(object)
    mixed.loc[empty, "DIAG_04"] = [pd.NA, pd.NaT, None, np.nan, decimal.Decimal("NaN"),
                                  np.datetime64("NaT"), pd.NA, None, np.nan, pd.NaT][:int(empty.sum())]
    # Numbers as ints, nullable ints, floats and Decimals.
    mixed["STARTAGE"] = mixed["STARTAGE"].astype(int)
    mixed["EPIDUR"] = mixed["EPIDUR"].astype("Int64")
    mixed["SEX"] = mixed["SEX"].astype(float)
    mixed["ADMIMETH"] = [decimal.Decimal(v) for v in mixed["ADMIMETH"]]
    mixed["CLASSPAT"] = mixed["CLASSPAT"].astype("category")
    outputs = expected.columns[len(text.columns):]
    pd.testing.assert_frame_equal(grouper.group_frame(mixed, "APC")[outputs], expected[outputs])
    # The same texts as the grouping reads them, for the spell keys of the Dask path.
    assert velmar._velmar.cell_texts(velmar._column_cells(mixed["DIAG_04"])) == list(text["DIAG_04"])
    assert velmar._velmar.cell_texts(velmar._column_cells(mixed["SEX"])) == list(text["SEX"])
    assert velmar._velmar.cell_texts([1.5, 2.0, -0.0, float("inf"), True, 7]) == ["1.5", "2", "-0", "inf", "True", "7"]
