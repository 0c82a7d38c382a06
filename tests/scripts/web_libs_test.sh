#!/usr/bin/env bash
# scripts/web-libs against Debian's mirrors: its own sources list names every
# suite of the release that the system's apt names (updates and security
# included); the newest version of a library in those suites, such as a
# security update, can be had; a version that exists nowhere is named in one
# line with its package.
#   web_libs_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2/web-libs-test
rm -rf "$work"
mkdir -p "$work/bin"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The installed versions, as scripts/web fetches them.
"$source_dir/scripts/web-libs" "$work/libs" >"$work/first.out" 2>&1 || fail "web-libs: $(cat "$work/first.out")"

suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
# shellcheck disable=SC2016 # apt's own $(FIELD) placeholders
while read -r uri name; do
  grep -qxF "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $name main" \
    "$work/libs/apt/sources.list" || fail "the sources list lacks $uri $name: $(cat "$work/libs/apt/sources.list")"
done < <(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' |
  awk -v suite="$suite" '$3 == "main" && ($2 == suite || index($2, suite "-") == 1) {print $1, $2}' | sort -u)

# dpkg-query that reports `$1` as the installed version of zlib1g-dev.
pretend_zlib() {
  cat >"$work/bin/dpkg-query" <<FAKE
#!/bin/sh
case "\$*" in *zlib1g-dev*) echo '$1' ;; *) exec /usr/bin/dpkg-query "\$@" ;; esac
FAKE
  chmod +x "$work/bin/dpkg-query"
}

# The newest zlib in the suites the first run read: on a machine that has
# not installed its security updates, one that only the security suite has.
apt_dir=$work/libs/apt
newest=
while read -r version; do
  if [ -z "$newest" ] || dpkg --compare-versions "$version" gt "$newest"; then newest=$version; fi
done < <(apt-cache -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null \
  -o "Dir::State=$apt_dir/state" -o "Dir::Cache=$apt_dir/cache" madison zlib | awk -F' [|] ' '/Sources$/ {print $2}')
if [ -z "$newest" ]; then
  fail "no zlib in the suites' sources"
else
  pretend_zlib "$newest"
  PATH=$work/bin:$PATH "$source_dir/scripts/web-libs" "$work/libs" >"$work/newest.out" 2>&1 ||
    fail "web-libs with zlib $newest: $(cat "$work/newest.out")"
  grep -qxF "  zlib $newest" "$work/libs/SOURCES.txt" || fail "SOURCES.txt does not name zlib $newest"
fi

# A version no suite has: one line naming the package and the version.
pretend_zlib 1:0.0-0
status=0
PATH=$work/bin:$PATH "$source_dir/scripts/web-libs" "$work/libs" >/dev/null 2>"$work/missing.err" || status=$?
[ "$status" -eq 1 ] || fail "web-libs with a missing version ended with $status"
said=$(cat "$work/missing.err")
[ "$(wc -l <"$work/missing.err")" -eq 1 ] || fail "not one line: $said"
case $said in
  "web-libs: cannot get the Debian sources of zlib 1:0.0-0 (for zlib1g-dev) from "*"Can not find version '1:0.0-0' of package 'zlib'"*) ;;
  *) fail "the line does not name zlib 1:0.0-0: $said" ;;
esac

[ "$failures" -eq 0 ] || exit 1
echo "web-libs reads every suite of the release and names what it cannot get"
