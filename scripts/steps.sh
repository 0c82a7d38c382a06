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
