#!/usr/bin/env bash
# Runs test programs of a build once more as an ordinary member of the dialout group (as root;
# scripts/test.sh calls it after its ctest run):
#   bash scripts/test-as-user.sh BUILD PROGRAM... [-- ARGUMENT...]
# PROGRAM names a test program in BUILD/tests; the ARGUMENTs go to each of them (scripts/test.sh
# gives none: every case runs).
#
# KKM_TEST_USER names that user (default kkm-test, made when missing; never root; another account
# must already be a member of dialout).
#
# The programs run where they were built when that user can reach them and BUILD/bin/benchsim
# there. Otherwise (a build in a folder of mode 0700: a clone in root's home, or in a `mktemp -d`
# folder) they run from copies in a folder of that user's, with a copy of benchsim beside them:
# benchsim is all they reach of the build folder. Either way the tests that start benchsim take
# it from KKM_BENCHSIM, which names the one this script has checked or copied.
set -euo pipefail
if [ "$#" -lt 2 ] || [ "$1" = -- ] || [ "$2" = -- ]; then
    echo "usage: bash scripts/test-as-user.sh BUILD PROGRAM... [-- ARGUMENT...]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
shift
programs=()
while [ "$#" -gt 0 ] && [ "$1" != -- ]; do
    programs+=("$1")
    shift
done
[ "$#" -eq 0 ] || shift
arguments=("$@")
if [ "$(id -u)" -ne 0 ]; then
    echo "the second run takes root: it runs the tests as another user" >&2
    exit 2
fi
for t in "${programs[@]}"; do
    if [ ! -x "$build/tests/$t" ]; then
        echo "no test program $build/tests/$t: build first (bash scripts/build.sh)" >&2
        exit 2
    fi
done
benchsim=$build/bin/benchsim
if [ ! -x "$benchsim" ]; then
    echo "no benchsim in $build/bin: build first (bash scripts/build.sh)" >&2
    exit 2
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

# The user's work folder: in root's TMPDIR where the user can enter it, else in /tmp.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chown "$user": "$work"
if ! runuser -u "$user" -- test -w "$work" -a -x "$work"; then
    rm -rf "$work"
    work=$(mktemp -d /tmp/kkm-test.XXXXXX)
    chown "$user": "$work"
fi
environment=(PATH="$PATH" HOME="$work" TMPDIR="$work" QT_QPA_PLATFORM=offscreen
    LANG="${LANG:-C.UTF-8}")
as_user() { runuser -u "$user" -- env -i "${environment[@]}" "$@"; }

cases="every case"
[ "${#arguments[@]}" -eq 0 ] || cases="with ${arguments[*]}"
reachable=1
for f in "${programs[@]/#/$build/tests/}" "$benchsim"; do
    as_user test -x "$f" || reachable=0
done
bindir=$build/tests
if [ "$reachable" -eq 1 ]; then
    echo "running the test programs in $bindir as $user, $cases"
else
    mkdir "$work/tests" "$work/bin"
    for t in "${programs[@]}"; do cp "$build/tests/$t" "$work/tests/"; done
    cp "$benchsim" "$work/bin/benchsim"
    chown -R "$user": "$work/tests" "$work/bin"
    bindir=$work/tests
    benchsim=$work/bin/benchsim
    echo "$build is out of reach of $user: running copies of the test programs, with benchsim" \
        "beside them, in $work as $user, $cases"
fi
# The benchsim the tests start: the one checked or copied here, whatever path they were built with.
environment+=(KKM_BENCHSIM="$benchsim")

failed=0
for t in "${programs[@]}"; do
    echo "== $t as $user"
    (cd "$work" && as_user "$bindir/$t" "${arguments[@]}" --gtest_brief=1) || failed=1
done
exit "$failed"
