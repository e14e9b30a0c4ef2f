"""velmar.Grouper against the velmar command: the same library, reached the same way, must
answer the same."""

import io
import json
import os
import shutil
import subprocess
import warnings
from pathlib import Path

import pandas as pd
import pytest

import velmar
from conftest import SAMPLES, SOURCE_DIR

JSONL_SAMPLES = sorted(SAMPLES.glob("*.jsonl"))
CSV_SAMPLES = [("apc.csv", "APC"), ("em.csv", "EM"), ("nac.csv", "NAC")]


def read_extract(path, **options):
    return pd.read_csv(path, dtype=str, keep_default_na=False, **options)


def as_host_text(frame):
    """A grouped frame as the CSV host writes its cells: flags as true/false."""
    text = frame.copy()
    for name in ("Valid", "Spell_Valid"):
        if name in text:
            text[name] = text[name].map({True: "true", False: "false"})
    return text


@pytest.mark.parametrize("sample", JSONL_SAMPLES, ids=lambda p: p.name)
def test_group_answers_as_the_velmar_command(grouper, host, sample):
    expected = host.run("group", "-q", str(sample)).stdout.splitlines()
    lines = sample.read_text().splitlines()
    assert len(expected) == len(lines)
    for line, answer in zip(lines, expected):
        assert grouper.group(line) == json.loads(answer)
        assert grouper.group(json.loads(line)) == json.loads(answer)


@pytest.mark.parametrize("name,method", CSV_SAMPLES)
def test_group_frame_answers_as_the_csv_host(grouper, host, name, method):
    expected = read_extract(io.StringIO(host.run("group", "-q", "--format", "csv", "--method", method,
                                                 str(SAMPLES / name)).stdout))
    frame = read_extract(SAMPLES / name)
    # An index of its own, not in row order: it must come back as it was.
    frame.index = pd.Index([f"row{i}" for i in reversed(range(len(frame)))])
    grouped = grouper.group_frame(frame, method)
    assert list(grouped.index) == list(frame.index)
    assert grouped["Valid"].dtype == bool
    expected.index = frame.index
    pd.testing.assert_frame_equal(as_host_text(grouped), expected)


@pytest.mark.parametrize("name,method", CSV_SAMPLES)
def test_group_frame_describes_the_hrg_as_the_csv_host(grouper, host, name, method):
    expected = read_extract(io.StringIO(host.run("group", "-q", "--format", "csv", "--method", method,
                                                 "--hrg-description", str(SAMPLES / name)).stdout))
    grouped = grouper.group_frame(read_extract(SAMPLES / name), method, hrg_description=True)
    pd.testing.assert_frame_equal(as_host_text(grouped), expected)
    columns = list(grouped.columns)
    assert columns[columns.index("HRG") + 1] == "HRG_Description"
    for hrg, text in zip(grouped["HRG"], grouped["HRG_Description"]):
        assert text == grouper.hrg_description(hrg)
    assert any(grouped["HRG_Description"]), "the samples' HRGs are described"
    # Grouped again with descriptions, the earlier results are replaced, not doubled.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        again = grouper.group_frame(grouped, method, hrg_description=True)
    assert list(again.columns) == columns
    assert grouper.hrg_description("NOT-AN-HRG") == ""


def test_group_frame_reads_missing_and_numeric_cells_as_the_csv_text(grouper):
    # read_csv's defaults: empty cells become NaN and number columns floats or ints.
    exact = grouper.group_frame(read_extract(SAMPLES / "apc.csv"), "APC")
    loose = pd.read_csv(SAMPLES / "apc.csv", dtype={"PROVSPNO": str, "EPIKEY": str, "EPIORDER": str})
    assert loose["DIAG_04"].isna().all() and loose["EPIDUR"].dtype.kind in "if"
    grouped = grouper.group_frame(loose, "APC")
    outputs = exact.columns[len(loose.columns):]
    pd.testing.assert_frame_equal(grouped[outputs], exact[outputs])


def test_group_frame_with_a_column_mapping(grouper, tmp_path):
    frame = read_extract(SAMPLES / "apc.csv")
    expected = grouper.group_frame(frame, "APC")
    renamed = frame.rename(columns={"STARTAGE": "AGE_AT_START", "PROVSPNO": "SPELL"})
    mapping = {"spell_key": "SPELL", "items": {"Age": "AGE_AT_START"}}
    toml = tmp_path / "map.toml"
    toml.write_text('spell_key = "SPELL"\n[items]\nAge = "AGE_AT_START"\n')
    outputs = expected.columns[len(frame.columns):]
    for columns in (mapping, str(toml), toml):
        grouped = grouper.group_frame(renamed, "APC", columns=columns)
        pd.testing.assert_frame_equal(grouped[outputs], expected[outputs])
    # Without the mapping the spells fall apart and the age is missing.
    assert not grouper.group_frame(renamed, "APC")[outputs].equals(expected[outputs])
    with pytest.raises(velmar.Error, match="AGE_AT_START"):
        grouper.group_frame(frame, "APC", columns={"items": {"Age": "AGE_AT_START"}})
    with pytest.raises(velmar.Error, match="no method XYZ"):
        grouper.group_frame(frame, "XYZ")
    # A mapping file is bounded in size and must be a file; a header names each column once.
    with pytest.raises(velmar.Error, match="is larger than 1048576 bytes"):
        grouper.group_frame(frame, "APC", columns="/dev/zero")
    with pytest.raises(velmar.Error, match="is a directory"):
        grouper.group_frame(frame, "APC", columns=tmp_path)
    twice = frame.rename(columns={"DIAG_02": "DIAG_01"})
    with pytest.raises(velmar.Error, match="names DIAG_01 twice: columns"):
        grouper.group_frame(twice, "APC")


def test_group_frame_makes_one_spell_of_all_the_rows_of_a_key(grouper):
    # Every spell's first episodes, then its second ones, ...: the rows of a spell stand apart,
    # in their order. Each row gets the answer it gets in the sorted extract, in its place.
    frame = read_extract(SAMPLES / "apc.csv")
    expected = grouper.group_frame(frame, "APC")
    scattered = frame.iloc[frame.groupby("PROVSPNO").cumcount().argsort(kind="stable")]
    assert not scattered.index.equals(frame.index)
    first = scattered["PROVSPNO"].iloc[0]
    places = [i for i, key in enumerate(scattered["PROVSPNO"]) if key == first]
    assert len(places) > 1 and places[1] - places[0] > 1
    pd.testing.assert_frame_equal(grouper.group_frame(scattered, "APC"), expected.loc[scattered.index])
    # Rows with an empty spell key stay spells of their own.
    keyless = frame.iloc[:3].assign(PROVSPNO="")
    alone = pd.concat([grouper.group_frame(keyless.iloc[[i]], "APC") for i in range(3)])
    pd.testing.assert_frame_equal(grouper.group_frame(keyless, "APC"), alone)


@pytest.mark.skipif("VELMAR_STAND_IN" not in os.environ, reason="needs the stand-in library of the C++ tests")
def test_group_frame_tells_the_failures_of_the_library(tmp_path):
    # The stand-in answers {} to every request, as the library does when it fails half way: to
    # a request built from a frame, that is a failure, said in every row of the spell.
    stand_in = velmar.Grouper(reference_dir=tmp_path, library=os.environ["VELMAR_STAND_IN"])
    frame = pd.DataFrame({"PROVSPNO": ["S1", "S2", "S1"], "DIAG_01": ["I50.0", "J18.9", "I21.4"]})
    grouped = stand_in.group_frame(frame, "XX")
    assert list(grouped["Errors"]) == ["failed in the library: it answered {} to a well-formed request "
                                       "(out of memory, or a fault inside it)"] * 3
    assert not grouped["Valid"].any()


def test_a_wrong_reference_folder_raises_prepare_error_with_the_library_text(grouper, host, tmp_path):
    empty = tmp_path / "empty"
    empty.mkdir()
    failed = host.run("prepare", reference=str(empty), check=False)
    assert failed.returncode != 0
    with pytest.raises(velmar.PrepareError) as raised:
        velmar.Grouper(reference_dir=empty)
    error = raised.value
    assert isinstance(error, velmar.Error) and isinstance(error, RuntimeError)
    assert error.reason and error.reason in str(error)
    assert str(error) in failed.stderr + failed.stdout
    # The failed preparation left the shared library without tables: a Grouper made
    # before prepares again before it groups.
    request = (SAMPLES / "em.jsonl").read_text().splitlines()[0]
    before = velmar.prepare_count()
    answer = grouper.group(request)
    assert velmar.prepare_count() == before + 1
    assert answer["Success"] is True and answer["Episodes"][0]["HRG"]


def test_groupers_of_two_folders_each_group_with_their_own(grouper, tmp_path):
    copy = tmp_path / "reference"
    shutil.copytree(grouper.reference_dir, copy)
    request = (SAMPLES / "apc.jsonl").read_text().splitlines()[0]
    expected = grouper.group(request)
    other = velmar.Grouper(reference_dir=copy)
    before = velmar.prepare_count()
    assert other.group(request) == expected  # prepared from `copy` already: no new preparation
    assert velmar.prepare_count() == before
    assert grouper.group(request) == expected
    assert other.group(request) == expected
    assert velmar.prepare_count() == before + 2


def _blank_line_set(host, folder):
    """The sample set with line 1500 of ValidationLists.csv emptied: it prepares, but every
    validation list after that line is missing."""
    shutil.copytree(host.reference, folder)
    lines = (SOURCE_DIR / "data" / "reference" / "ValidationLists.csv").read_text().split("\n")
    lines[1499] = ""
    plain = folder.parent / "ValidationLists.csv"
    plain.write_text("\n".join(lines))
    tool = Path(host.cli).parent / "velmar-refdata"
    subprocess.run([str(tool), "encrypt", "--force", str(plain), str(folder / "ValidationLists.csv.enc")],
                   check=True, capture_output=True)
    return folder


def test_what_a_preparation_did_without_is_reported_and_warned_once(grouper, host, tmp_path):
    folder = _blank_line_set(host, tmp_path / "blank-line")
    expected = host.run("prepare", reference=str(folder)).stderr
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        lacking = velmar.Grouper(reference_dir=folder)
        request = (SAMPLES / "apc.jsonl").read_text().splitlines()[0]
        lacking.group(request)
        grouper.group(request)
        lacking.group(request)  # prepared again: no second warning
    report = lacking.prepare_report
    assert report.startswith("ValidationLists.csv.enc: loading ended at record 1500, line 1500")
    assert 'method APC: validation list "ICD" not found: Diagnosis is never checked\n' in report
    # The same lines the velmar command shows.
    assert expected == "".join("velmar: warning: " + line + "\n" for line in report.splitlines())
    warned = [w for w in caught if issubclass(w.category, velmar.PrepareWarning)]
    assert len(warned) == 1
    assert str(warned[0].message) == str(folder) + ": " + report.rstrip("\n")
    assert grouper.prepare_report == ""


def test_a_relative_reference_folder_is_resolved_when_the_grouper_is_made(grouper, host, tmp_path,
                                                                          monkeypatch):
    (tmp_path / "a").mkdir()
    (tmp_path / "b" / "ref").mkdir(parents=True)  # holds no reference files
    shutil.copytree(host.reference, tmp_path / "a" / "ref")
    monkeypatch.chdir(tmp_path / "a")
    relative = velmar.Grouper(reference_dir="ref")
    assert relative.reference_dir == str(tmp_path / "a" / "ref")
    request = (SAMPLES / "em.jsonl").read_text().splitlines()[0]
    expected = grouper.group(request)
    # Another folder prepared in between makes `relative` prepare again, from where "ref"
    # was when it was made.
    monkeypatch.chdir(tmp_path / "b")
    assert relative.group(request) == expected
    with pytest.raises(velmar.PrepareError, match=str(tmp_path / "b" / "ref")):
        velmar.Grouper(reference_dir="ref")


def test_identity_and_schema_as_the_velmar_command(host):
    info = host.run_plain("info").stdout
    identity = velmar.identity()
    assert f"GetVersion         {identity['version']}\n" in info
    assert f"CS_PluginName      {identity['plugin_name']}\n" in info
    assert f"CS_ProtocolFormat  {identity['protocol_format']}\n" in info
    assert f"CS_Description     {identity['description']}\n" in info
    assert f"CS_VersionMjr      {identity['version_major']}\n" in info
    assert f"CS_VersionMnr      {identity['version_minor']}\n" in info
    assert f'class "{identity["info"]["class_name"]}"' in info
    assert velmar.version() == identity["version"] and velmar.plugin_name() == "Velmar"
    assert velmar.schema() == json.loads(host.run("schema").stdout)


def test_explain_as_the_velmar_command(grouper, host):
    if not grouper.has_explain:
        with pytest.raises(velmar.Error, match="VelmarExplain"):
            grouper.explain({"Group": "EM", "Spell": {"Id": "1", "Episodes": []}})
        return
    sample = SAMPLES / "apc.jsonl"
    expected = host.run("explain", "--json", str(sample)).stdout.splitlines()
    for line, document in zip(sample.read_text().splitlines(), expected):
        explained = grouper.explain(line)
        assert explained == json.loads(document)
        assert explained["Response"] == grouper.group(line)


@pytest.mark.parametrize("sample", JSONL_SAMPLES, ids=lambda p: p.name)
def test_explain_with_impact_as_the_velmar_command(grouper, host, sample):
    if not grouper.has_explain:
        pytest.skip("the library does not export VelmarExplain")
    expected = host.run("explain", "--json", "--impact", str(sample)).stdout.splitlines()
    lines = sample.read_text().splitlines()
    assert len(expected) == len(lines)
    for line, document in zip(lines, expected):
        explained = grouper.explain(line, impact=True)
        assert explained == json.loads(document)
        assert explained["Response"] == grouper.group(line)


def test_explain_with_impact_names_the_codes_that_drive_the_hrg(grouper):
    if not grouper.has_explain:
        pytest.skip("the library does not export VelmarExplain")
    hip = json.loads((SAMPLES / "apc.jsonl").read_text().splitlines()[0])
    impact = grouper.explain(hip, impact=True)["Impact"]
    assert impact["Computed"] and impact["Lists"] == ["Diagnosis", "Procedure"]
    codes = {(code["Item"], code["Position"], code["Code"]): code for code in impact["Episodes"][0]["Codes"]}
    assert list(codes) == [("Diagnosis", 1, "S720"), ("Diagnosis", 2, "I10X"), ("Diagnosis", 3, "E119"),
                           ("Procedure", 1, "W461"), ("Procedure", 2, "Z942")]
    # The main procedure decides the HRG; without the primary diagnosis the record is invalid.
    assert codes["Procedure", 1, "W461"]["Changed"]
    assert codes["Procedure", 1, "W461"]["Changes"][0]["Before"]["Flag"] == "P"
    assert codes["Procedure", 1, "W461"]["Changes"][0]["After"]["Flag"] == "D"
    primary = codes["Diagnosis", 1, "S720"]
    assert primary["Changes"][0]["After"] == {"HRG": "UZ01Z", "Flag": "U", "Valid": False}
    assert primary["NewErrors"] == [{"Record": "episode", "Index": 0, "Field": "Diagnosis", "Message": "is blank",
                                     "Value": "", "Position": 1}]
    assert impact["Changed"] == sum(code["Changed"] for code in codes.values())
    assert not [code for code in codes.values() if not code["Changed"] and code["Effect"] != "no change"]

    limited = grouper.explain(hip, impact=True, impact_limit=4)["Impact"]
    assert not limited["Computed"] and limited["Regroupings"] == 0
    assert limited["Reason"] == "5 codes, each a regrouping of the whole request: over the limit of 4 regroupings"
    assert "Impact" not in grouper.explain(hip)
    for wrong in (0, -1, 2.5, True, "10"):
        with pytest.raises(ValueError, match="impact_limit"):
            grouper.explain(hip, impact=True, impact_limit=wrong)


def test_group_refuses_what_is_not_a_request(grouper):
    # The library answers {} to these; a caller gets told instead.
    for request, reason in [("{bad", "not valid JSON: Missing a name for object member. (at offset 1)"),
                            ("", "not valid JSON"),
                            ('["EM"]', "expected an object with a string \"Group\" and an object \"Spell\""),
                            ({"Group": "EM"}, "not a request"),
                            ({"Group": 7, "Spell": {}}, "not a request"),
                            ({"Group": "EM", "Spell": "S1"}, "not a request")]:
        with pytest.raises(ValueError, match=reason.replace("(", r"\(").replace(")", r"\)")):
            grouper.group(request)
        with pytest.raises(ValueError):
            grouper.group_text(request if isinstance(request, str) else json.dumps(request))
        if grouper.has_explain:
            with pytest.raises(ValueError):
                grouper.explain(request)


def test_the_package_names_only_what_it_offers():
    assert velmar.__version__ == f"{velmar.version_major()}.{velmar.version_minor()}"
    public = {name for name in dir(velmar) if not name.startswith("_")}
    # velmar.dask is a submodule, there once imported.
    assert public - {"dask"} <= set(velmar.__all__), public - set(velmar.__all__)
    for stray in ("json", "os", "warnings", "pd", "np"):
        assert not hasattr(velmar, stray), stray


def _cli_frame(host, text, method, tmp_path):
    """The velmar command's output for the CSV `text`, as a frame of text."""
    (tmp_path / "in.csv").write_text(text)
    return read_extract(io.StringIO(host.run("group", "-q", "--method", method, str(tmp_path / "in.csv")).stdout))


def test_group_frame_reads_names_and_cells_as_the_csv_host(grouper, host, tmp_path):
    # Lower-case names with spaces around one, a method in lower case, cells with spaces, zero
    # fractions and dotted codes, an empty diagnosis before an invalid one: the frame and the
    # velmar command read them alike, row for row, and count list positions alike.
    text = ("provspno,epiorder,procodet,startage,sex,classpat,admisorc,admimeth,disdest,dismeth,epidur,"
            "mainspef,neocare,tretspef, diag_01 ,diag_02,diag_03,opertn_01\n"
            "S1,01,RXX, 78.0 ,2,1,19,21,19,1,2.0,300,8,300,i50.0,,QQ9,\n"
            "S1,02,RXX,78,2,1,19,21,19,1,5, 320 ,8,320,I21.4,I50.0,,k40.1\n"
            "S2,01,RXX,61,1,1,19,11,19,1,4,300,8,300,S72.0,,,W46.1\n")
    expected = _cli_frame(host, text, "apc", tmp_path)
    grouped = grouper.group_frame(read_extract(io.StringIO(text)), "apc")
    pd.testing.assert_frame_equal(as_host_text(grouped), expected)
    assert grouped["Errors"][0].startswith("Diagnosis[3]: is invalid: QQ9"), grouped["Errors"][0]
    assert list(grouped["HRG"][1:]) != ["UZ01Z", "UZ01Z"]
    # raw_codes sends the cells as they stand: the age " 78.0 " is then not one.
    raw = grouper.group_frame(read_extract(io.StringIO(text)), "APC", raw_codes=True)
    assert "Age: is invalid:  78.0 " in raw["Errors"][0], raw["Errors"][0]


def test_group_frame_replaces_the_results_of_an_earlier_grouping(grouper, tmp_path):
    frame = read_extract(SAMPLES / "apc.csv")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        once = grouper.group_frame(frame, "APC")
        twice = grouper.group_frame(once, "APC")
    # EpiDur is an input column too (EPIDUR): the result is Result_EpiDur, once.
    assert list(once.columns).count("Result_EpiDur") == 1 and "EpiDur" not in once.columns
    pd.testing.assert_frame_equal(twice, once)
    told = [str(w.message) for w in caught if issubclass(w.category, velmar.ColumnWarning)]
    assert sum("already holds the result columns of an earlier grouping" in m for m in told) == 1, told
    prefixed = grouper.group_frame(frame, "APC", result_prefix="V_")
    assert list(prefixed.columns[len(frame.columns):][-3:]) == ["V_Valid", "V_Spell_Valid", "V_Errors"]
    assert prefixed["V_Valid"].dtype == bool
    assert list(prefixed["V_EpiDur"]) == list(once["Result_EpiDur"])


def test_group_frame_tells_which_columns_it_needs(grouper):
    with pytest.raises(velmar.Error, match=r"no column of the extract feeds an item that APC reads") as raised:
        grouper.group_frame(pd.DataFrame({"AGE_YRS": ["50"], "DIAGNOSIS_1": ["I50.0"]}), "APC")
    assert "AGE_YRS (for Age?)" in str(raised.value) and "DIAGNOSIS_1 (for Diagnosis?)" in str(raised.value)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        grouped = grouper.group_frame(pd.DataFrame({"STARTAGE": ["50"], "DIAG_01": ["I50.0"], "GENDER": ["1"]}),
                                      "APC")
    told = [str(w.message) for w in caught if issubclass(w.category, velmar.ColumnWarning)]
    assert any(m.startswith("no column of the frame feeds PROCODET, SEX, ") for m in told), told
    assert not grouped["Valid"][0]


def _in_threads(count, work):
    """Runs work(i) in `count` threads started together; their results in order."""
    import threading

    start = threading.Barrier(count)
    results = [None] * count
    failures = []

    def run(i):
        try:
            start.wait()
            results[i] = work(i)
        except BaseException as failure:  # reported in the test's own thread
            failures.append(failure)

    threads = [threading.Thread(target=run, args=(i,)) for i in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if failures:
        raise failures[0]
    return results


def test_threads_group_side_by_side_and_answer_as_one_thread(grouper):
    # Keys made distinct per copy, so that the frame holds many spells, not ten long ones.
    sample = read_extract(SAMPLES / "apc.csv")
    copies = []
    for i in range(300):
        copy = sample.copy()
        copy["PROVSPNO"] = copy["PROVSPNO"] + f"-{i}"
        copies.append(copy)
    frame = pd.concat(copies, ignore_index=True)
    requests = [line for path in JSONL_SAMPLES for line in path.read_text().splitlines()]
    expected_frame = grouper.group_frame(frame, "APC")
    expected = [grouper.group_text(request) for request in requests]
    velmar._velmar.peak_uses(reset=True)

    def work(i):
        grouped = [grouper.group_frame(frame, "APC") for _ in range(2)]
        return grouped, [grouper.group_text(request) for request in requests[i:] + requests[:i]]

    results = _in_threads(4, work)
    for i, (grouped, answers) in enumerate(results):
        for one in grouped:
            pd.testing.assert_frame_equal(one, expected_frame)
        assert answers == expected[i:] + expected[:i]
    # The calls were in the library together: under one lock the count never passes 1.
    assert velmar._velmar.peak_uses() >= 2


def test_threads_of_groupers_of_two_folders_each_get_their_own_answers(grouper, host, tmp_path):
    # A set whose answers differ from the sample set's for some requests: every switch from
    # one to the other prepares while the other's calls are waited for, never during one.
    with pytest.warns(velmar.PrepareWarning):
        other = velmar.Grouper(reference_dir=_blank_line_set(host, tmp_path / "blank-line"))
    requests = [line for path in JSONL_SAMPLES for line in path.read_text().splitlines()]
    expected = {id(g): [g.group_text(request) for request in requests] for g in (grouper, other)}
    assert expected[id(grouper)] != expected[id(other)]
    before = velmar.prepare_count()

    def work(i):
        answers = []
        for round in range(6):
            g = grouper if (i + round) % 2 == 0 else other
            answers.append((id(g), [g.group_text(request) for request in requests]))
        return answers

    for answers in _in_threads(4, work):
        for which, texts in answers:
            assert texts == expected[which]
    assert velmar.prepare_count() > before
