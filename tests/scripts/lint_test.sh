#!/usr/bin/env bash
# shellcheck disable=SC2016 # the scripts written here keep their own $1
# scripts/lint in a clone of main, as continuous integration has it (HEAD is
# origin/main): it checks the lines of the last commit, says so, and finds an
# unformatted line there; clang-tidy checks the one of two sources that the
# commit's header reaches; shellcheck finds a fault in a script. In a copy of
# the tree's lint setup with a build of two small source files.
#   lint_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
repo=$2/lint-test
rm -rf "$repo"
mkdir -p "$repo/scripts" "$repo/build"
cp "$source_dir/scripts/lint" "$source_dir/scripts/lint_reach.py" "$source_dir/scripts/deps" "$source_dir/scripts/steps.sh" \
  "$repo/scripts/"
cp "$source_dir/.clang-format" "$source_dir/.clang-tidy" "$source_dir/.shellcheckrc" "$repo/"
# tools/answer.cpp includes tools/answer.h, as its dependency file says;
# tools/other.cpp includes nothing.
mkdir -p "$repo/tools"
printf 'int Answer();\n' >"$repo/tools/answer.h"
printf '#include "tools/answer.h"\nint Answer() { return 42; }\n' >"$repo/tools/answer.cpp"
printf 'int Other() { return 1; }\n' >"$repo/tools/other.cpp"
for name in answer other; do
  printf '{"directory": "%s", "command": "c++ -I%s -c %s/tools/%s.cpp -o %s.o", "file": "%s/tools/%s.cpp"}\n' \
    "$repo/build" "$repo" "$repo" "$name" "$name" "$repo" "$name"
done | paste -sd, | sed 's/^/[/; s/$/]/' >"$repo/build/compile_commands.json"
printf 'answer.o: %s/tools/answer.cpp %s/tools/answer.h\n' "$repo" "$repo" >"$repo/build/answer.o.d"
printf 'other.o: %s/tools/other.cpp\n' "$repo" >"$repo/build/other.o.d"
cd "$repo"
printf 'build/\n' >.gitignore
git init -q
git config user.email lint@test.invalid
git config user.name lint
printf 'int Answer() { return 42; }\n' >answer.cpp
printf '#!/bin/sh\necho "$1"\n' >say
git add -A && git commit -q -m first
first=$(git rev-parse --short HEAD)
printf 'int Answer() { return 42; }\nint  Other( ){return 1;}\n' >answer.cpp
printf 'int Answer();\nint Twice();\n' >tools/answer.h
git commit -q -am second
git update-ref refs/remotes/origin/main HEAD

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

status=0
scripts/lint >out 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "lint on an unformatted last commit ended with $status: $(cat out)"
grep -qxF "clang-format on the C++ lines changed since $first (the commit before HEAD): 2 lines in 2 files ..." out ||
  fail "lint does not say it checks the last commit: $(cat out)"
grep -qF -- "-int  Other( ){return 1;}" out || fail "the unformatted line is not shown: $(cat out)"
grep -qxF "clang-tidy on 1 of the 2 source files of $repo/build, those the changes reach ..." out ||
  fail "clang-tidy does not check the one source the header reaches: $(cat out)"
! grep -q "clang-tidy found" out || fail "clang-tidy failed on the source: $(cat build/lint-tidy.log)"
grep -qxF "shellcheck on the 4 shell scripts of the repository ..." out || fail "no shellcheck step: $(cat out)"

# Formatted, with a script that loses its argument's quotes: shellcheck's turn.
printf 'int Answer() { return 42; }\nint Other() { return 1; }\n' >answer.cpp
printf '#!/bin/sh\necho $1\n' >say
git commit -q -am third
git update-ref refs/remotes/origin/main HEAD
status=0
scripts/lint >out 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "lint on a faulty script ended with $status: $(cat out)"
grep -q "SC2086" out || fail "shellcheck did not name the unquoted \$1: $(cat out)"

printf '#!/bin/sh\necho "$1"\n' >say
git commit -q -am fourth
status=0
scripts/lint >out 2>&1 || status=$?
[ "$status" -eq 0 ] && grep -qxF "lint: clean" out || fail "lint on a clean tree ended with $status: $(cat out)"

[ "$failures" -eq 0 ] || exit 1
echo "scripts/lint checks the last commit of main and every shell script"
