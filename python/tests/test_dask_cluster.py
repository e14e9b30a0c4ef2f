"""velmar.dask.group on a cluster started as on separate machines: a scheduler and two workers
from Dask's own command-line programs, on 127.0.0.1, a Client connected to the scheduler's
address, the reference folder shipped to the workers, and extracts read with read_csv."""

import filecmp
import json
import os
import signal
import subprocess
import time
from pathlib import Path

import pandas as pd
import pytest

import velmar
import velmar.dask
from conftest import SAMPLES

dd = pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("distributed")
pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")

DASK = "/usr/bin/dask"
if not os.access(DASK, os.X_OK):
    pytest.skip("needs Dask's command-line program /usr/bin/dask", allow_module_level=True)


def _start(command, log, env):
    # A session of its own: the whole process group (a worker's nanny and its worker
    # process) is stopped together.
    with open(log, "wb") as out:
        return subprocess.Popen(command, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                env=env, start_new_session=True)


def _group_alive(group):
    try:
        os.killpg(group, 0)
    except ProcessLookupError:
        return False
    return True


def _stop(process):
    group = process.pid
    for sig, wait in ((signal.SIGTERM, 20), (signal.SIGKILL, 10)):
        try:
            os.killpg(group, sig)
        except ProcessLookupError:
            pass
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline:
            process.poll()
            if not _group_alive(group):
                return
            time.sleep(0.1)
    process.poll()
    assert not _group_alive(group), f"process group {group} is still running"


def _wait_for(path, seconds, processes):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if path.exists() and path.stat().st_size:
            return
        for process in processes:
            assert process.poll() is None, f"{process.args} ended with {process.returncode}"
        time.sleep(0.1)
    raise AssertionError(f"{path} not written in {seconds} s")


@pytest.fixture(scope="module")
def scheduler(tmp_path_factory):
    """The scheduler's address. The workers' own default reference folder does not exist:
    they group only with a folder shipped to them."""
    base = tmp_path_factory.mktemp("cluster")
    env = {k: v for k, v in os.environ.items() if not k.startswith("VELMAR_")}
    env["VELMAR_REFERENCE"] = str(base / "no-reference-here")
    processes = []
    try:
        address_file = base / "scheduler.json"
        processes.append(_start([DASK, "scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                                 # gone by itself should this run be killed before it stops it
                                 "--idle-timeout", "600",
                                 "--scheduler-file", str(address_file)], base / "scheduler.log", env))
        _wait_for(address_file, 60, processes)
        address = json.loads(address_file.read_text())["address"]
        for number in (1, 2):
            processes.append(_start([DASK, "worker", address, "--name", f"worker-{number}", "--host", "127.0.0.1",
                                     "--nworkers", "1", "--nthreads", "1", "--no-dashboard",
                                     "--local-directory", str(base / f"worker-{number}"), "--death-timeout", "60"],
                                    base / f"worker-{number}.log", env))
        yield address, base
    finally:
        for process in reversed(processes):
            _stop(process)


@pytest.fixture(scope="module")
def extracts(tmp_path_factory):
    """The sample extract six times over in three files, each copy with spell keys of its
    own; the files and the blocks they are read in cut spells."""
    sample = pd.read_csv(SAMPLES / "apc.csv", dtype=str, keep_default_na=False)
    copies = [sample.assign(PROVSPNO=sample["PROVSPNO"] + f"-{copy}") for copy in range(6)]
    frame = pd.concat(copies, ignore_index=True)
    folder = tmp_path_factory.mktemp("extracts")
    for number, (start, stop) in enumerate([(0, 21), (21, 42), (42, 60)]):
        frame.iloc[start:stop].to_csv(folder / f"apc-{number}.csv", index=False)
    return folder


def test_a_cluster_of_dask_workers_groups_csv_extracts(scheduler, extracts):
    address, base = scheduler
    with distributed.Client(address, timeout=60) as client:
        client.wait_for_workers(2, timeout=120)
        ddf = dd.read_csv(str(extracts / "apc-*.csv"), dtype=str, keep_default_na=False, blocksize=500)
        assert ddf.npartitions > 3
        # Without the reference folder the workers cannot prepare.
        with pytest.raises(velmar.Error):
            velmar.dask.group(ddf, "APC").compute()

        reference = Path(velmar.default_reference_dir())
        client.register_worker_plugin(velmar.dask.ReferencePlugin(reference))
        grouped = velmar.dask.group(ddf, "APC")
        result = grouped.compute()
        expected = velmar.Grouper().group_frame(ddf.compute(), "APC")
        pd.testing.assert_frame_equal(result, expected)
        assert result["Valid"].all()

        shipped = client.run(lambda: os.environ.get("VELMAR_REFERENCE"))
        grouped_here = client.run(velmar.dask.partitions_grouped)
        assert len(shipped) == 2 and sum(grouped_here.values()) > 0
        # Each worker unpacked its own copy, in its own local directory.
        assert len(set(shipped.values())) == 2
        for worker, folder in shipped.items():
            assert Path(folder).is_relative_to(base) and Path(folder) != reference, folder
            comparison = filecmp.dircmp(reference, folder)
            assert comparison.common_files and not comparison.left_only and not comparison.diff_files, folder
