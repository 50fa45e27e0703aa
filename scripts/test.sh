#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test (virtual time: no test waits real
# seconds).
#
# Run as root (as CI runs), it then runs the test programs that use pseudo-terminals once more as
# an ordinary member of the dialout group: the kernel waives some port checks for root (the
# exclusive open of a terminal among them), so a fault that only root hides would pass unseen.
# The file tests run again likewise: root may write where an ordinary user may not.
# scripts/test-as-user.sh runs them (KKM_TEST_USER names that user: see there), every case, also
# when that user cannot reach the build folder. The second run takes the test programs the ctest
# arguments select.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" "$@"

[ "$(id -u)" -eq 0 ] || exit 0

# The test programs that open pseudo-terminals (in-process, or through benchsim), and those whose
# verdict depends on the user's rights over files and folders (the file layer, the CPU backup's
# state folder), as far as the arguments given to ctest above (-R, -E, -L, -I, ...) select them.
pty_tests=(core_port_test benchsim_test board52_test kkmlink_test eklz_test q47_rig_test
    port_open_test core_port_links_test core_text_test cpubackup_test)
mapfile -t selected < <(ctest -N "$@" | sed -n 's/^ *Test *#[0-9]*: *//p')
chosen=()
for t in "${pty_tests[@]}"; do
    for s in "${selected[@]}"; do
        if [ "$s" = "$t" ]; then
            chosen+=("$t")
        fi
    done
done
if [ "${#chosen[@]}" -eq 0 ]; then
    echo "no test program that opens pseudo-terminals selected: no second run"
    exit 0
fi

exec bash ../scripts/test-as-user.sh . "${chosen[@]}"
