"""Small source trees for the checks' own tests: written into a temporary
folder, the check run on it, its exit code and report compared."""

import os
import subprocess
import sys
import tempfile


def write_tree(root, files):
    """Writes {relative path: text} below root, making the folders."""
    for path, content in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as handle:
            handle.write(content)


def run_tree_cases(script, cases):
    """Runs script on each case's tree, {name: (files, exit code, text the
    report must hold)}; prints each case and returns the process's exit code."""
    failures = 0
    for name, (files, expected, text) in cases.items():
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, files)
            result = subprocess.run([sys.executable, script, root], capture_output=True, text=True)
            if result.returncode != expected or text not in result.stderr:
                failures += 1
                print(f"FAIL: {name}: exit {result.returncode}, expected {expected}\n{result.stderr}")
            else:
                print(f"PASS: {name}")
    return 1 if failures else 0
