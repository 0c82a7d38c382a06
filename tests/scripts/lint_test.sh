#!/usr/bin/env bash
# shellcheck disable=SC2016 # the scripts written here keep their own $1
# scripts/lint in a clone of main, as continuous integration has it (HEAD is
# origin/main): it checks the lines of the last commit, says so, and finds an
# unformatted line there; shellcheck finds a fault in a script. In a copy of
# the tree's lint setup with a build of no source files, so that clang-tidy
# has nothing to do.
#   lint_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
repo=$2/lint-test
rm -rf "$repo"
mkdir -p "$repo/scripts" "$repo/build"
cp "$source_dir/scripts/lint" "$source_dir/scripts/deps" "$repo/scripts/"
cp "$source_dir/.clang-format" "$source_dir/.shellcheckrc" "$repo/"
echo '[]' >"$repo/build/compile_commands.json"
cd "$repo"
git init -q
git config user.email lint@test.invalid
git config user.name lint
printf 'int Answer() { return 42; }\n' >answer.cpp
printf '#!/bin/sh\necho "$1"\n' >say
git add -A && git commit -q -m first
first=$(git rev-parse --short HEAD)
printf 'int Answer() { return 42; }\nint  Other( ){return 1;}\n' >answer.cpp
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
grep -qxF "clang-format on the C++ lines changed since $first (the commit before HEAD): 1 line in 1 file ..." out ||
  fail "lint does not say it checks the last commit: $(cat out)"
grep -qF -- "-int  Other( ){return 1;}" out || fail "the unformatted line is not shown: $(cat out)"
grep -qxF "shellcheck on the 3 shell scripts of the repository ..." out || fail "no shellcheck step: $(cat out)"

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
