#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test (virtual time: no test waits real
# seconds).
#
# Run as root (as CI runs), it then runs the test programs that use pseudo-terminals once more as
# an ordinary member of the dialout group: the kernel waives some port checks for root (the
# exclusive open of a terminal among them), so a fault that only root hides would pass unseen.
# The file tests run again likewise: root may write where an ordinary user may not.
# KKM_TEST_USER names that user (default kkm-test, made when missing; never root; another account
# must already be a member of dialout). The second run takes the test programs the ctest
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

# The tests' own account: made by this script, and known again by its comment. Another existing
# account is used only when it is already a member of dialout; this script changes no one else's
# groups.
user=${KKM_TEST_USER:-kkm-test}
marker="KKM suite tests (scripts/test.sh)"
if [ "$user" = root ] || { id -u "$user" >/dev/null 2>&1 && [ "$(id -u "$user")" -eq 0 ]; }; then
    echo "KKM_TEST_USER=$user: the second run is for an ordinary account, not root" >&2
    exit 2
fi
if ! id -u "$user" >/dev/null 2>&1; then
    if ! command -v useradd >/dev/null 2>&1; then
        echo "useradd is missing, so the test user $user cannot be made: install the passwd" \
            "package (apt-get install passwd), or set KKM_TEST_USER to an existing ordinary" \
            "account that is a member of dialout" >&2
        exit 2
    fi
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
        --comment "$marker" --groups dialout "$user"
elif ! id -nG "$user" | tr ' ' '\n' | grep -qx dialout; then
    if [ "$(getent passwd "$user" | cut -d: -f5)" = "$marker" ]; then
        usermod -a -G dialout "$user"
    else
        echo "$user is not a member of dialout, and this script changes no one's groups unasked." \
            "To use it: usermod -a -G dialout $user (adds $user to dialout, which gives it" \
            "the serial ports); or leave KKM_TEST_USER unset for the tests' own account" >&2
        exit 2
    fi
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
if ! as_user test -x "$bindir/${chosen[0]}" -a -x "$PWD/bin/benchsim"; then
    mkdir "$work/tests"
    for t in "${chosen[@]}"; do cp "tests/$t" "$work/tests/"; done
    chown -R "$user": "$work/tests"
    bindir=$work/tests
    filter=(--gtest_filter='-*Benchsim*')
    echo "build folder out of reach of $user: running copies, without the benchsim cases"
fi

failed=0
for t in "${chosen[@]}"; do
    echo "== $t as $user"
    (cd "$work" && as_user "$bindir/$t" "${filter[@]}" --gtest_brief=1) || failed=1
done
exit "$failed"
