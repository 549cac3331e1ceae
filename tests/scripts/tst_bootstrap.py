#!/usr/bin/env python3
"""Runs scripts/bootstrap against a stand-in package database: on a machine
that lacks some packages it must name them (here, as a user who may not
install them), never stop in silence."""

import os
import stat
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "bootstrap")

# dpkg-query as on a fresh machine: it reports the packages it knows and
# exits 1 for those it has never heard of.
FAKE_DPKG_QUERY = """#!/bin/sh
for p in "$@"; do
  case "$p" in
    -*) ;;
    cmake|sqlite3) echo "$p install ok installed" ;;
    *) echo "dpkg-query: no packages found matching $p" >&2; missing=1 ;;
  esac
done
exit ${missing:-0}
"""


def write_tool(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


def main():
    with tempfile.TemporaryDirectory() as folder:
        write_tool(folder, "dpkg-query", FAKE_DPKG_QUERY)
        write_tool(folder, "id", "#!/bin/sh\necho 1000\n")
        env = dict(os.environ, PATH=folder + os.pathsep + os.environ.get("PATH", ""))
        run = subprocess.run(["bash", SCRIPT], env=env, capture_output=True, text=True)
    failures = []
    if run.returncode != 1:
        failures.append(f"exit code {run.returncode}, expected 1")
    if "bootstrap: missing packages:" not in run.stderr:
        failures.append(f"no list of missing packages on stderr: {run.stderr!r}")
    for named in ("ninja-build", "libgdal-dev"):
        if f" {named} " not in run.stderr + " ":
            failures.append(f"{named} not named as missing")
    for present in ("cmake", "sqlite3"):
        if f" {present} " in run.stderr + " ":
            failures.append(f"{present} named as missing though installed")
    for failure in failures:
        print("FAIL:", failure)
    print(f"{0 if failures else 1} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
