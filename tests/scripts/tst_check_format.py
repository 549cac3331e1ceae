#!/usr/bin/env python3
"""Runs scripts/check-format on small git trees laid out with the project's
.clang-format: it must pass laid-out files, list every file clang-format would
change, and read only tracked C++ files of the source and test folders."""

import os
import shutil
import subprocess
import sys
import tempfile

from source_trees import write_tree

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
SCRIPT = os.path.join(ROOT, "scripts", "check-format")

LAID_OUT = """namespace Ka
{
class KaThing
{
public:
    int size() const { return m_size; }

private:
    int* m_data = nullptr;
    int m_size = 0;
};

int count(const KaThing& thing)
{
    if (thing.size() > 0) {
        return thing.size();
    }
    return 0;
}
}
"""

# Braces of a function on the line of its head, two-space indent, pointer right.
MISLAID = "int count(int *values) {\n  return values[0];\n}\n"

# name: (tracked files, untracked files, expected exit code, texts the report must hold, texts it must not)
CASES = {
    "laid-out files pass; untracked files and other folders are not read": (
        {"core/frame/KaThing.h": LAID_OUT, "tests/core/tst_thing.cpp": LAID_OUT, "scripts/tool.cpp": MISLAID,
         "resources/KaResource.h": MISLAID},
        {"core/frame/KaScratch.cpp": MISLAID},
        0, [], ["would change"]),
    "every file clang-format would change is listed": (
        {"core/frame/KaThing.h": LAID_OUT, "core/frame/KaCount.cpp": MISLAID,
         "platform/kacore/base/KaBase.h": MISLAID, "bench/bench_count.cpp": MISLAID},
        {},
        1, ["would change bench/bench_count.cpp", "would change core/frame/KaCount.cpp",
            "would change platform/kacore/base/KaBase.h", "3 of 4 files"],
        ["KaThing.h"]),
}


def main():
    failures = 0
    for name, (tracked, untracked, expected, present, absent) in CASES.items():
        with tempfile.TemporaryDirectory() as root:
            shutil.copy(os.path.join(ROOT, ".clang-format"), root)
            write_tree(root, tracked)
            subprocess.run(["git", "init", "-q", root], check=True)
            subprocess.run(["git", "-C", root, "add", "."], check=True)
            write_tree(root, untracked)
            result = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
            wrong = [text for text in present if text not in result.stderr]
            wrong += [text for text in absent if text in result.stderr]
            if result.returncode != expected or wrong:
                failures += 1
                print(f"FAIL: {name}: exit {result.returncode}, expected {expected}; {wrong}\n{result.stderr}")
            else:
                print(f"PASS: {name}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
