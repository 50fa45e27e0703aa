# The claim of a program folder's port by run.sh (sourced by scripts/run.sh; bash).
#
# One bench serves one port of one program folder: benchsim links its pseudo-terminal as
# <folder>/ports/comN and removes the link when it stops. Beside the link, comN.lock says which
# program and bench use it. The run.sh that started them holds the lock file locked (flock) for
# as long as it runs, and the lock goes with the process however it ends; a bench that outlived
# its run.sh (run.sh killed) is still known by its process id written there. A link with neither
# behind it was left by a bench that did not stop cleanly, and is replaced. benchsim keeps the
# same rules: it serves a port whose lock is held only when the holder is the run.sh that started
# it, and a bench started on its own takes the lock itself, noting only its process id (bench=),
# for as long as it runs.

# bench_port_claim LINK PROGRAM [RETRY]: claims the port of LINK for PROGRAM, or says who holds it
# (status 1) and how to try PROGRAM beside it; RETRY is the command line that runs PROGRAM on
# another port. On success the lock stays held by this shell on the descriptor
# $bench_port_lock_fd, which the caller keeps from its children (`{bench_port_lock_fd}>&-`), so
# that a program they leave behind (a browser opened for a help file) does not keep the port.
bench_port_claim() {
    local link=$1 program=$2 retry=${3:-}
    local lock="$link.lock"
    local port=${link##*/com}
    mkdir -p "$(dirname "$link")" || return 1
    exec {bench_port_lock_fd}>>"$lock" || {
        echo "run.sh: cannot open $lock" >&2
        return 1
    }
    local holder bench pid=""
    holder=$(bench_port_field "$lock" program)
    bench=$(bench_port_field "$lock" bench)
    if flock -n "$bench_port_lock_fd"; then
        # Free: only a bench that outlived its run.sh still holds the port.
        bench_port_bench_alive "$bench" || bench=""
        if [ -n "$bench" ]; then
            exec {bench_port_lock_fd}>&-
            bench_port_refusal "$link" "$port" "$program" "$holder" "$bench" "" "$retry" >&2
            return 1
        fi
    else
        pid=$(bench_port_field "$lock" runsh)
        bench_port_bench_alive "$bench" || bench=""
        exec {bench_port_lock_fd}>&-
        bench_port_refusal "$link" "$port" "$program" "$holder" "$bench" "$pid" "$retry" >&2
        return 1
    fi
    # Neither a live run.sh nor a live bench: a link left behind is no bench.
    [ -L "$link" ] && rm -f "$link"
    bench_port_note "$lock" "$program" ""
}

# bench_port_note LOCK PROGRAM BENCH: what the lock file tells the next run.sh.
bench_port_note() {
    printf 'program=%s\nrunsh=%s\nbench=%s\n' "$2" "$$" "$3" >"$1"
}

# bench_port_field LOCK NAME: a value written by bench_port_note (empty when missing).
bench_port_field() {
    [ -f "$1" ] || return 0
    awk -v key="$2=" 'index($0, key) == 1 { print substr($0, length(key) + 1); exit }' "$1"
}

# bench_port_bench_alive PID: whether PID is a running benchsim.
bench_port_bench_alive() {
    local pid=$1 name
    [[ "$pid" =~ ^[0-9]+$ ]] || return 1
    [ -r "/proc/$pid/cmdline" ] || return 1
    name=$(tr '\0' '\n' <"/proc/$pid/cmdline" | head -n 1)
    [ "${name##*/}" = benchsim ]
}

# A bench started on its own (benchsim run by hand) holds the lock itself and notes only its
# process id.
bench_port_refusal() {
    local link=$1 port=$2 program=$3 holder=${4:-a program} bench=$5 pid=$6 retry=$7
    local other=$((port < 99 ? port + 1 : port - 1))
    local who="$holder" first="close $holder first (its bench stops with it)"
    if [ -n "$bench" ] && [ -n "$pid" ]; then
        who="$holder on benchsim (process $bench, started by run.sh process $pid)"
    elif [ -n "$bench" ] && [ -z "$4" ]; then
        who="benchsim (process $bench, started on its own; stop it with: kill $bench)"
        first="stop that bench first"
    elif [ -n "$bench" ]; then
        who="benchsim (process $bench, left running for $holder; stop it with: kill $bench)"
    elif [ -n "$pid" ]; then
        who="$holder (run.sh process $pid, its bench not started yet or stopped)"
    fi
    cat <<MSG
run.sh: COM$port of this program folder ($link) is in use by $who.
A second bench there would take the port from under it. To try $program at the same time:
  - on another port: set the port of $program to COM$other (in its settings; StationNo52TR_01
    asks in its port dialog), then run
        ${retry:-bash scripts/run.sh $program} --port $other
    Sister builds share one INI file (the FiscalView builds, FirmwareDesk52TR and
    FirmwareDesk52TR_01), so a port set in one is the other's too;
  - or from another program folder: another clone of the suite, built there with its own
    build/bin.
To try $program on the same register, $first; a bench keeps its register's chips from
one program to the next when both are started with the same --state DIR.
MSG
}
