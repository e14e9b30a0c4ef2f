"""Shared fixtures: the velmar command the results are compared with, the sample data, and a
PYTHONPATH that lets the worker processes of a LocalCluster import velmar as this process
did."""

import os
import subprocess
from pathlib import Path

import pytest

import velmar

SOURCE_DIR = Path(__file__).resolve().parents[2]
SAMPLES = Path(os.environ.get("VELMAR_SAMPLES", SOURCE_DIR / "data" / "samples"))

_package_parent = str(Path(velmar.__file__).resolve().parent.parent)
os.environ["PYTHONPATH"] = os.pathsep.join(
    p for p in [_package_parent, os.environ.get("PYTHONPATH", "")] if p)


def _cli_path():
    from velmar import _build_paths
    return os.environ.get("VELMAR_CLI", _build_paths.CLI)


class Host:
    """The velmar command on the same library and reference folder as velmar.Grouper()."""

    def __init__(self):
        self.cli = _cli_path()
        self.library = velmar.default_library()
        self.reference = velmar.default_reference_dir()

    def run(self, command, *args, reference=None, check=True):
        env = {k: v for k, v in os.environ.items() if not k.startswith("VELMAR_")}
        return subprocess.run(
            [self.cli, "--library", self.library, command, "--reference", reference or self.reference, *args],
            capture_output=True, text=True, env=env, check=check)

    def run_plain(self, command):
        env = {k: v for k, v in os.environ.items() if not k.startswith("VELMAR_")}
        return subprocess.run([self.cli, "--library", self.library, command],
                              capture_output=True, text=True, env=env, check=True)


@pytest.fixture(scope="session")
def host():
    return Host()


@pytest.fixture(scope="session")
def grouper():
    return velmar.Grouper()
