#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test (virtual time: no test waits real
# seconds).
#
# Run as root (as CI runs), it then runs the test programs that use pseudo-terminals once more as
# an ordinary member of the dialout group: the kernel waives some port checks for root (the
# exclusive open of a terminal among them), so a fault that only root hides would pass unseen.
# KKM_TEST_USER names that user (default kkm-test); it is made when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" "$@"

[ "$(id -u)" -eq 0 ] || exit 0

# The test programs that open pseudo-terminals (in-process, or through benchsim).
pty_tests=(core_port_test benchsim_test board52_test kkmlink_test eklz_test q47_rig_test
    port_open_test)
user=${KKM_TEST_USER:-kkm-test}
if ! id -u "$user" >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
        --groups dialout "$user"
elif ! id -nG "$user" | tr ' ' '\n' | grep -qx dialout; then
    usermod -a -G dialout "$user"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chown "$user": "$work"
as_user() {
    runuser -u "$user" -- env -i PATH="$PATH" HOME="$work" TMPDIR="$work" \
        QT_QPA_PLATFORM=offscreen LANG="${LANG:-C.UTF-8}" "$@"
}

# The tests run where they were built when that user can reach them; otherwise from copies, less
# the cases that start benchsim from its place in the build.
bindir=$PWD/tests
filter=()
if ! as_user test -x "$bindir/core_port_test" -a -x "$PWD/bin/benchsim"; then
    mkdir "$work/tests"
    for t in "${pty_tests[@]}"; do cp "tests/$t" "$work/tests/"; done
    chown -R "$user": "$work/tests"
    bindir=$work/tests
    filter=(--gtest_filter='-*Benchsim*')
    echo "build folder out of reach of $user: running copies, without the benchsim cases"
fi

failed=0
for t in "${pty_tests[@]}"; do
    echo "== $t as $user"
    (cd "$work" && as_user "$bindir/$t" "${filter[@]}" --gtest_brief=1) || failed=1
done
exit "$failed"
