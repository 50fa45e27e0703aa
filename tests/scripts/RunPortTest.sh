#!/usr/bin/env bash
# run.sh's claim of a program folder's port (scripts/bench-port.sh): a port whose run.sh or bench
# still runs is refused with who holds it and how to try a second program; a link left by a dead
# bench is replaced. No display, no program and no real bench: stand-ins hold the lock and play the
# bench, and every wait is on a pipe, never on the clock.
#   bash RunPortTest.sh <scripts/bench-port.sh>
set -uo pipefail
source "$1"

work=$(mktemp -d)
helpers=()
cleanup() {
    for p in "${helpers[@]}"; do
        kill "$p" 2>/dev/null
        wait "$p" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/Checks.sh"

link="$work/bin/ports/com1"
mkdir -p "$work/bin/ports"

# A stand-in bench: a process whose name is benchsim, until it is killed.
start_bench() {
    bash -c 'exec -a benchsim sleep infinity' &
    bench=$!
    helpers+=("$bench")
}

# A stand-in run.sh in another shell: claims the port, notes its bench, tells that it is ready,
# and holds the lock until it is killed.
start_holder() {
    mkfifo "$work/ready"
    (
        bench_port_claim "$link" StationNo52TR_01 || exit 1
        bench_port_note "$link.lock" StationNo52TR_01 "$bench"
        echo ready >"$work/ready"
        read -r <"$work/hold"
    ) &
    holder=$!
    helpers+=("$holder")
    read -r line <"$work/ready"
    rm -f "$work/ready"
}
mkfifo "$work/hold"

# 1. A link left by a bench that did not stop cleanly, no lock: replaced.
ln -s /dev/pts/nonexistent "$link"
check "a dead bench's link is claimed" bench_port_claim "$link" TapeProbe
check "and removed" test ! -e "$link" -a ! -L "$link"
exec {bench_port_lock_fd}>&-

# 2. The first program's run.sh and bench run: the second is refused, and told why and what to do.
start_bench
start_holder
ln -s /dev/pts/first "$link"
out=$(bench_port_claim "$link" TapeProbe "bash scripts/run.sh TapeProbe" 2>&1)
status=$?
check "a live port is refused" test "$status" -ne 0
check "naming the program that holds it" contains "$out" "in use by StationNo52TR_01"
check "and its bench" contains "$out" "benchsim (process $bench"
check "with another port" contains "$out" "bash scripts/run.sh TapeProbe --port 2"
check "or another program folder" contains "$out" "another program folder"
check "the first bench keeps its link" test "$(readlink "$link")" = /dev/pts/first

# 3. Its run.sh killed, the bench still serving: still refused, with how to stop the bench.
kill "$holder"
wait "$holder" 2>/dev/null
out=$(bench_port_claim "$link" TapeProbe 2>&1)
status=$?
check "a bench that outlived its run.sh is refused" test "$status" -ne 0
check "with how to stop it" contains "$out" "kill $bench"
check "its link kept" test -L "$link"

# 4. The bench gone too: the port is free again and the dead link is replaced.
kill "$bench"
wait "$bench" 2>/dev/null
check "a port with nothing behind it is claimed" bench_port_claim "$link" TapeProbe
check "its stale link removed" test ! -L "$link"
check "and the claim noted for the next run.sh" \
    test "$(bench_port_field "$link.lock" program)" = TapeProbe
exec {bench_port_lock_fd}>&-

# 5. A noted bench process id that now belongs to some other process is no bench.
sleep infinity &
other=$!
helpers+=("$other")
bench_port_note "$link.lock" StationNo52TR_01 "$other"
check "a reused process id does not hold the port" bench_port_claim "$link" TapeProbe
exec {bench_port_lock_fd}>&-

# 6. A bench started on its own holds the lock itself and notes only its process id: refused,
# with how to stop it.
start_bench
(
    exec {own}>>"$link.lock"
    flock -n "$own" || exit 1
    printf 'program=\nrunsh=\nbench=%s\n' "$bench" >"$link.lock"
    echo ready >"$work/hold"
    read -r <"$work/hold"
) &
helpers+=("$!")
read -r <"$work/hold"
out=$(bench_port_claim "$link" TapeProbe 2>&1)
status=$?
check "a bench started on its own is refused" test "$status" -ne 0
check "named as one, with how to stop it" \
    contains "$out" "benchsim (process $bench, started on its own; stop it with: kill $bench)"

checks_done
