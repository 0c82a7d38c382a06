#!/usr/bin/env bash
# scripts/deps for a user who is not root, on a machine that lacks every
# package: it installs nothing and says what to run, as root and from the
# user's own shell, with sudo only where sudo is there (a fresh Debian has
# none). dpkg-query and id are stand-ins; PATH holds nothing else.
#   deps_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2/deps-test
rm -rf "$work"
mkdir -p "$work/bin"
for tool in bash grep; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\necho 1000\n' >"$work/bin/id"
chmod +x "$work/bin/dpkg-query" "$work/bin/id"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Runs scripts/deps with `$@`; its exit code, standard output and error.
run_deps() {
  status=0
  PATH=$work/bin "$work/bin/bash" "$source_dir/scripts/deps" "$@" >"$work/out" 2>"$work/err" || status=$?
}

install="apt-get update && apt-get install -y --no-install-recommends build-essential"
run_deps
[ "$status" -eq 1 ] || fail "scripts/deps ended with $status"
[ ! -s "$work/out" ] || fail "it printed on standard output: $(cat "$work/out")"
[ "$(sed -n 1p "$work/err")" = "scripts/deps: Debian packages are missing; as root, install them with:" ] ||
  fail "first line: $(cat "$work/err")"
case $(sed -n 2p "$work/err") in "  $install "*" netpbm") ;; *) fail "the command as root: $(cat "$work/err")" ;; esac
[ "$(sed -n 3p "$work/err")" = "or from this account, with root's password:" ] || fail "no su: $(cat "$work/err")"
case $(sed -n 4p "$work/err") in "  su -c '$install "*" netpbm'") ;; *) fail "the su line: $(cat "$work/err")" ;; esac
! grep -q sudo "$work/err" || fail "sudo named where there is none: $(cat "$work/err")"

# Where sudo is there, the user's own way is sudo; --test adds what lint needs.
printf '#!/bin/sh\nexit 1\n' >"$work/bin/sudo"
chmod +x "$work/bin/sudo"
run_deps --test
[ "$status" -eq 1 ] || fail "scripts/deps --test ended with $status"
[ "$(sed -n 3p "$work/err")" = "or from this account, with sudo:" ] || fail "no sudo: $(cat "$work/err")"
case $(sed -n 4p "$work/err") in "  sudo sh -c '$install "*"'") ;; *) fail "the sudo line: $(cat "$work/err")" ;; esac
for tool in git clang-format clang-tidy shellcheck; do
  grep -qE " $tool( |'|$)" "$work/err" || fail "--test does not install $tool: $(cat "$work/err")"
done

[ "$failures" -eq 0 ] || exit 1
echo "scripts/deps tells a user what to run, as root and from the user's own shell"
