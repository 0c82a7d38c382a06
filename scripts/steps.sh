# shellcheck shell=bash
# Sourced by the scripts that build: `step WHAT COMMAND...` prints one line
# for the step and sends the command's output to $log; when the command
# fails, it says so with the log's path and last lines and exits.
step() {
  local what=$1
  shift
  echo "$what ..."
  # shellcheck disable=SC2154 # $log is the sourcing script's
  if ! "$@" >>"$log" 2>&1; then
    echo "$what failed; the whole output is in $log" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
}

# `install_page_npm DIR` installs the page's npm packages (with ESLint, which
# scripts/lint runs on the page's JavaScript) into DIR exactly as
# host/web/package-lock.json locks them, with npm's cache there too; again
# only when the lock changed.
install_page_npm() {
  local dir=$1 web
  web="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/host/web"
  cmp -s "$web/package-lock.json" "$dir/installed-lock.json" 2>/dev/null && return 0
  rm -rf "$dir" && mkdir -p "$dir"
  cp "$web/package.json" "$web/package-lock.json" "$dir/"
  step "Installing the page's npm packages into $dir" \
    npm ci --prefix "$dir" --ignore-scripts --no-audit --no-fund --cache "$dir/.npm-cache" --loglevel=error
  cp "$web/package-lock.json" "$dir/installed-lock.json"
}
