#!/usr/bin/env python3
"""Renders the manual page with man and checks that it renders without a
warning and that it describes every option the program's --help names.

Usage: check_man_page.py MAN_PAGE PROGRAM; exits 1 and says what is wrong."""
import os
import re
import subprocess
import sys


def main(page, program):
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MAN_KEEP_FORMATTING="")
    shown = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, text=True, env=env)
    problems = []
    if shown.returncode != 0 or shown.stderr.strip():
        problems.append(f"man -l {page} (status {shown.returncode}): {shown.stderr.strip()}")
    text = shown.stdout
    for section in ["NAME", "SYNOPSIS", "OPTIONS", "EXIT STATUS", "ENVIRONMENT"]:
        if not re.search(rf"^{section}$", text, re.MULTILINE):
            problems.append(f"no section {section}")
    help_text = subprocess.run([program, "--help"], capture_output=True, text=True).stdout
    options = set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*|-[a-zA-Z])\b", help_text))
    if len(options) < 5:
        problems.append(f"--help names too few options: {sorted(options)}")
    for option in sorted(options):
        if option not in text:
            problems.append(f"{option} is in --help but not in the manual page")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
