#!/usr/bin/env python3
"""The temporary folder of a test run: every test's temporary files go into it
($TMPDIR of the tests), and it must be empty again once they have all run.

Usage: check_test_temp.py prepare DIR  (empties DIR, making it if need be)
       check_test_temp.py check DIR    (exits 1 and lists what is left in DIR)"""
import os
import shutil
import sys


def prepare(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return 0


def check(folder):
    left = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    for name in left:
        print(f"left behind by a test: {os.path.join(folder, name)}")
    return 1 if left else 0


if __name__ == "__main__":
    action, folder = sys.argv[1], sys.argv[2]
    sys.exit(prepare(folder) if action == "prepare" else check(folder))
