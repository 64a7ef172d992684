"""Where the module finds libbtdx: BTDX_LIBRARY, else beside the package."""
import os
import pathlib
import shutil
import subprocess
import sys

PACKAGE = pathlib.Path(__file__).resolve().parents[1] / "btdx"
SHOW = "import btdx; print(btdx._native.lib._name, btdx.library_version())"


def run_python(folder, env_library):
    env = {k: v for k, v in os.environ.items() if k not in ("BTDX_LIBRARY", "PYTHONPATH")}
    env["PYTHONPATH"] = str(folder)
    if env_library is not None:
        env["BTDX_LIBRARY"] = str(env_library)
    return subprocess.run([sys.executable, "-c", SHOW], capture_output=True, env=env, text=True)


def test_the_library_beside_the_package_is_loaded_without_the_variable(tmp_path):
    library = pathlib.Path(os.environ["BTDX_LIBRARY"]).resolve()
    shutil.copytree(PACKAGE, tmp_path / "btdx", ignore=shutil.ignore_patterns("__pycache__"))
    shutil.copy(library, tmp_path / "btdx" / "libbtdx.so.1")
    done = run_python(tmp_path, None)
    assert done.returncode == 0, done.stderr
    loaded, version = done.stdout.split()
    assert loaded == str(tmp_path / "btdx" / "libbtdx.so.1")
    assert version.count(".") == 2


def test_the_variable_wins_and_a_wrong_one_says_what_was_tried(tmp_path):
    missing = tmp_path / "no" / "libbtdx.so.1"
    done = run_python(PACKAGE.parent, missing)
    assert done.returncode != 0
    assert "ImportError: libbtdx cannot be loaded" in done.stderr and str(missing) in done.stderr
