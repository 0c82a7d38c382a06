"""The source files of a build that changes reach, for scripts/lint's clang-tidy step.

Reads the changed paths (relative to the tree) on standard input and prints,
one a line as an anchored regular expression for run-clang-tidy, each
source file of the compilation database that matches TIDIED and that the
changes reach: the changed sources, those whose dependency file (the
compiler's, beside the object) names a changed file, and those below a
folder whose CMakeLists.txt changed (which may change how they compile).
Where .clang-tidy or the whole build's setup (the top CMakeLists.txt, a
file of cmake/) changed, or with EVERY, it prints every one. The count of all that match TIDIED goes to
standard error.
    lint_reach.py DATABASE TREE TIDIED EVERY(true|false) < changed
"""
import json
import os
import re
import shlex
import sys


def depends(entry):
    """The files the source's object depends on, or None without its dependency file."""
    words = shlex.split(entry["command"])
    if "-o" not in words:
        return None
    depfile = os.path.join(entry["directory"], words[words.index("-o") + 1] + ".d")
    try:
        with open(depfile, encoding="utf-8") as text:
            return [os.path.normpath(path) for path in text.read().replace("\\\n", " ").split()[1:]]
    except OSError:
        return None


def main():
    database, tree, tidied, every = sys.argv[1], sys.argv[2], re.compile(sys.argv[3]), sys.argv[4] == "true"
    changed = {os.path.join(tree, line.strip()) for line in sys.stdin if line.strip()}
    with open(database, encoding="utf-8") as text:
        sources = [entry for entry in json.load(text) if tidied.match(entry["file"])]
    setup = any(path in (os.path.join(tree, ".clang-tidy"), os.path.join(tree, "CMakeLists.txt"))
                or path.startswith(os.path.join(tree, "cmake", "")) for path in changed)
    folders = [os.path.dirname(path) + os.sep for path in changed if os.path.basename(path) == "CMakeLists.txt"]
    for entry in sources:
        reached = every or setup or entry["file"] in changed or any(entry["file"].startswith(f) for f in folders)
        if not reached:
            names = depends(entry)
            reached = names is None or any(name in changed for name in names)
        if reached:
            print("^" + re.escape(entry["file"]) + "$")
    print(len(sources), file=sys.stderr)


main()
