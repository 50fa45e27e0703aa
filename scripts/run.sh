#!/usr/bin/env bash
# Opens one of the suite's programs on the simulated bench, from a fresh machine on:
#   bash scripts/run.sh [Program] [benchsim options]
# It installs what the machine needs and builds (scripts/build.sh), writes the fixture images into
# the program folder build/bin, starts benchsim there as COM1 (build/bin/ports/com1) in the
# background and opens the program; benchsim stops when the program exits. A port whose bench
# still runs is refused, naming the program and bench that hold it.
# Each program gets a bench on which its main commands succeed as on a healthy register: the
# register's own program in the CPU and in the external flash, the image that the program's
# settings name by default (see bench_for below); TapeProbe gets an EKLZ. benchsim options given
# after the program replace that bench (the model still follows the program's name unless they
# give --model); --port N among them serves the bench as COMN instead, for a second program beside
# a first one (scripts/bench-port.sh: one bench per port of the program folder at a time).
# Default program: BoardBench52TR_01.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/bench-port.sh

program="${1:-BoardBench52TR_01}"
[ $# -gt 0 ] && shift
# The port is where the bench is served, not what it holds: it does not replace the bench.
port=1
options=()
while [ $# -gt 0 ]; do
  if [ "$1" = --port ]; then
    if [ $# -lt 2 ] || ! [[ "$2" =~ ^[0-9]+$ ]] || [ "$2" -lt 1 ] || [ "$2" -gt 99 ]; then
      echo "run.sh: --port wants a port number 1..99" >&2
      exit 2
    fi
    port=$((10#$2))
    shift 2
  else
    options+=("$1")
    shift
  fi
done

# How to run the program again: the options as given, and how to run it beside another program.
retry="bash scripts/run.sh $program${options[*]:+ ${options[*]}}"
given=("${options[@]}")
[ "$port" -eq 1 ] || given+=(--port "$port")

# The bench each program wants, less the model.
bench_for() {
  case "$1" in
    TapeProbe) echo "--eklz" ;;
    # The software service's Q47 build compares with the Q47-01 programs by default.
    FirmwareDeskQ47) echo "--cpu register --flash register --program aq47-01.010" ;;
    *) echo "--cpu register --flash register" ;;
  esac
}
if [ ${#options[@]} -eq 0 ]; then
  read -r -a options <<<"$(bench_for "$program")"
elif [ "$program" = TapeProbe ] && [[ " ${options[*]} " != *" --eklz "* ]]; then
  # The EKLZ tester talks to an EKLZ alone on the port, whatever else the options say of it.
  options=(--eklz "${options[@]}")
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<MSG
run.sh: there is no display (DISPLAY and WAYLAND_DISPLAY are empty), and $program is a window
program. Run it from a desktop session, or under a virtual X server (where it runs unseen, see
the README on how to look at it):
    xvfb-run -a bash scripts/run.sh $program ${given[*]}
MSG
  exit 2
fi

bin=build/bin
link="$bin/ports/com$port"
bench_port_claim "$link" "$program" "$retry" || exit 1

bash scripts/build.sh {bench_port_lock_fd}>&-

if [ ! -f "$bin/$program" ] || [ ! -x "$bin/$program" ] || [ "$program" = benchsim ]; then
  echo "run.sh: there is no program $program in $bin. Programs:" >&2
  for f in "$bin"/*; do
    [ -f "$f" ] && [ -x "$f" ] && [ "$(basename "$f")" != benchsim ] && echo "    $(basename "$f")" >&2
  done
  exit 1
fi

model=""
case " ${options[*]} " in
  *" --model "* | *" --eklz "*) ;;
  *)
    case "$program" in
      *Q47*) model=Q47 ;;
      *52TR_01* | StationNo*) model=52TR-01 ;;
      *52TR*) model=52TR ;;
      *) model=52TR-01 ;;
    esac
    ;;
esac
model_args=()
[ -z "$model" ] || model_args=(--model "$model")

# The fixture images (service firmware, register programs, the fiscal-memory block's reference)
# the programs load.
"$bin/benchsim" --images "$bin" {bench_port_lock_fd}>&-

# Qt wants a private runtime folder; where the session has none (root under a bare X server),
# the program gets one of its own for its run instead of a warning on the terminal.
runtime=""
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  runtime=$(mktemp -d)
  export XDG_RUNTIME_DIR="$runtime"
fi

bench_args=("${model_args[@]}" "${options[@]}")
echo "run.sh: $program on benchsim ${bench_args[*]}"
"$bin/benchsim" "${model_args[@]}" --port "$port" --folder "$bin" "${options[@]}" \
  {bench_port_lock_fd}>&- &
bench=$!
bench_port_note "$link.lock" "$program" "$bench"
stop_bench() {
  kill "$bench" 2>/dev/null || true
  wait "$bench" 2>/dev/null || true
  bench_port_note "$link.lock" "" ""
  [ -z "$runtime" ] || rm -rf "$runtime"
}
trap stop_bench EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

for _ in $(seq 100); do
  [ -L "$link" ] && break
  if ! kill -0 "$bench" 2>/dev/null; then
    echo "run.sh: benchsim did not start (see its message above)" >&2
    exit 1
  fi
  sleep 0.05
done
if [ ! -L "$link" ]; then
  echo "run.sh: benchsim made no port $link within 5 s" >&2
  exit 1
fi

status=0
"$bin/$program" {bench_port_lock_fd}>&- || status=$?
exit $status
