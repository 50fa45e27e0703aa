#!/usr/bin/env bash
# Opens one of the suite's programs on the simulated bench, from a fresh machine on:
#   bash scripts/run.sh [Program] [benchsim options]
# It installs what the machine needs and builds (scripts/build.sh), writes the fixture images into
# the program folder build/bin, starts benchsim there as COM1 (build/bin/ports/com1) in the
# background and opens the program; benchsim stops when the program exits.
# Default: BoardBench52TR_01 on a 52TR-01 register running its own firmware (--cpu register): the
# station loads its service firmware through the programmer adapter, as at the factory bench. The
# model of the bench follows the program's name unless the options give --model.
set -euo pipefail
cd "$(dirname "$0")/.."

program="${1:-BoardBench52TR_01}"
[ $# -gt 0 ] && shift
options=("$@")
if [ ${#options[@]} -eq 0 ]; then
  # The EKLZ tester talks to an EKLZ alone on the port.
  if [ "$program" = TapeProbe ]; then options=(--eklz); else options=(--cpu register); fi
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<MSG
run.sh: there is no display (DISPLAY and WAYLAND_DISPLAY are empty), and $program is a window
program. Run it from a desktop session, or under a virtual X server:
    xvfb-run -a bash scripts/run.sh $program ${options[*]}
MSG
  exit 2
fi

bash scripts/build.sh

bin=build/bin
if [ ! -x "$bin/$program" ]; then
  echo "run.sh: there is no program $program in $bin. Programs:" >&2
  for f in "$bin"/*; do
    [ -x "$f" ] && [ "$(basename "$f")" != benchsim ] && echo "    $(basename "$f")" >&2
  done
  exit 1
fi

model=""
case " ${options[*]} " in
  *" --model "* | *" --eklz "*) ;;
  *)
    case "$program" in
      *Q47*) model=Q47 ;;
      *52TR_01* | TapeProbe | StationNo*) model=52TR-01 ;;
      *52TR*) model=52TR ;;
      *) model=52TR-01 ;;
    esac
    ;;
esac
model_args=()
[ -z "$model" ] || model_args=(--model "$model")

# The fixture images (service firmware, register programs) the programs load.
if "$bin/benchsim" --help 2>/dev/null | grep -q -- '--images'; then
  "$bin/benchsim" --images "$bin"
fi

link="$bin/ports/com1"
# A link left by a bench that did not stop cleanly would look like a ready bench.
[ -L "$link" ] && rm -f "$link"

"$bin/benchsim" "${model_args[@]}" --port 1 --folder "$bin" "${options[@]}" &
bench=$!
stop_bench() {
  kill "$bench" 2>/dev/null || true
  wait "$bench" 2>/dev/null || true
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
"$bin/$program" || status=$?
exit $status
