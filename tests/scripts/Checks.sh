# shellcheck shell=bash
# What the scripts' tests share, sourced by each: `check WHAT CONDITION...` runs the condition,
# prints "ok: WHAT" or "FAILED: WHAT" and counts the failures; `contains TEXT PART` is true when
# TEXT holds PART; `checks_done` ends the test, failed when any check failed.
failures=0
check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAILED: $what" >&2
        failures=$((failures + 1))
    fi
}
contains() { [[ "$1" == *"$2"* ]]; }
checks_done() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    exit 0
}
