#!/usr/bin/env python3
"""Checks that the CTest entries of a test program split into parts run all of it.

Usage: check_test_entries.py PROGRAM SELECTION...
A selection is what an entry passes to the program: "function" or
"function:tag". Every function and data row the program lists with -datatags
must fall under one of them; a function or row added later without an entry
of its own would otherwise never run.
"""

import subprocess
import sys


def main():
    program, selections = sys.argv[1], set(sys.argv[2:])
    listed = subprocess.run([program, "-datatags"], check=True, capture_output=True, text=True).stdout
    missing = []
    for line in listed.splitlines():
        words = line.split(" ", 2)
        if len(words) < 2:
            continue
        function = words[1]
        tag = words[2] if len(words) == 3 else None
        if function in selections or (tag is not None and f"{function}:{tag}" in selections):
            continue
        missing.append(function if tag is None else f"{function}:{tag}")
    for name in missing:
        print(f"no CTest entry runs {name}")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
