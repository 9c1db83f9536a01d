#!/usr/bin/env python3
"""Checks that every #include of src/ points down the folder order below (a
folder includes only itself and the folders before it), so that the include
graph between folders has no cycle and nothing includes main/; and that the
text windows stay in the driver: song/ includes nothing from ui/, and only
ui/ and main/ include ui/twindow.h (the other modules report progress through
run/progress.h).

Usage: check_layers.py SRC_DIR; exits 1 and lists each upward include."""
import os
import re
import sys

# Bottom to top.
LAYERS = ["util", "run", "machine", "ui", "song", "input", "notation", "image", "print", "score", "output", "main"]
INCLUDE = re.compile(r'\s*#\s*include\s+"((\w+)/[^"]*)"')
# Includes barred from a folder although they lie below it: (folder, prefix).
BARRED = [("song", "ui/")] + [(folder, "ui/twindow.h") for folder in LAYERS if folder not in ("ui", "main")]


def upward_includes(src):
    rank = {name: i for i, name in enumerate(LAYERS)}
    found = []
    for folder in sorted(os.listdir(src)):
        path = os.path.join(src, folder)
        if not os.path.isdir(path):
            continue
        if folder not in rank:
            found.append(f"{folder}/: a folder outside the known layers")
            continue
        for root, _, files in os.walk(path):
            for name in sorted(files):
                file = os.path.join(root, name)
                with open(file, encoding="utf-8") as text:
                    for number, line in enumerate(text, 1):
                        match = INCLUDE.match(line)
                        if match is None:
                            continue
                        included, target = match.group(1), match.group(2)
                        if target not in rank or rank[target] > rank[folder]:
                            found.append(f"{os.path.relpath(file, src)}:{number}: includes {target}/")
                        elif any(folder == f and included.startswith(p) for f, p in BARRED):
                            found.append(f"{os.path.relpath(file, src)}:{number}: includes {included}")
    return found


if __name__ == "__main__":
    problems = upward_includes(sys.argv[1])
    for problem in problems:
        print(problem)
    sys.exit(1 if problems else 0)
