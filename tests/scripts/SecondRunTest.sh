#!/usr/bin/env bash
# The second run of scripts/test.sh (scripts/test-as-user.sh), from a build folder its test user
# can reach and from one of mode 0700 that it cannot (a clone in root's home or in a `mktemp -d`
# folder): every case of the selection runs as that user and passes, the run says which way it
# ran, and the cases that start benchsim start the one the script gives them, not the one they
# were built with. Each build folder is a small one: benchsim_test, whose BenchStateFiles cases
# start benchsim, and in the place of benchsim a stand-in that notes who ran it, and from where,
# and then runs the real one.
#   bash SecondRunTest.sh <scripts/test-as-user.sh> <benchsim_test> <benchsim>
# Root's alone (the second run is), as CI runs it; it makes the test user as scripts/test.sh does.
set -uo pipefail
script=$1
program=$2
benchsim=$3
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: the second run runs the tests as another user, which takes root (CI runs it" \
        "as root)"
    exit 77
fi
cases='BenchStateFiles.*'

folders=()
cleanup() { rm -rf "${folders[@]}"; }
trap cleanup EXIT
source "$(dirname "$0")/Checks.sh"

# The benchsim the cases are to start, where the test user reaches it, and its notes.
served=$(mktemp -d)
folders+=("$served")
chmod 0755 "$served"
cp "$benchsim" "$served/benchsim"
: >"$served/runs"
chmod 0666 "$served/runs"

want=$("$program" --gtest_list_tests --gtest_filter="$cases" | grep -c '^  ')
check "the selection holds cases" test "$want" -gt 0

for mode in 0755 0700; do
    echo "-- a build folder of mode $mode"
    build=$(mktemp -d)
    folders+=("$build")
    chmod "$mode" "$build"
    mkdir "$build/tests" "$build/bin"
    cp "$program" "$build/tests/benchsim_test"
    cat >"$build/bin/benchsim" <<EOF
#!/bin/sh
echo "\$(id -u) \$0" >>"$served/runs"
exec "$served/benchsim" "\$@"
EOF
    chmod 0755 "$build/bin/benchsim"
    : >"$served/runs"

    out=$(bash "$script" "$build" benchsim_test -- --gtest_filter="$cases" 2>&1)
    status=$?
    echo "$out"
    check "the run passes" test "$status" -eq 0
    if [ "$mode" = 0700 ]; then
        check "from copies, and says so" contains "$out" "$build is out of reach of"
    else
        check "where they were built, and says so" contains "$out" \
            "running the test programs in $build/tests as"
    fi
    check "every case of the selection" contains "$out" "[  PASSED  ] $want tests."
    runs=$(cat "$served/runs")
    check "the cases started the benchsim given" test -n "$runs"
    check "as the test user" test -z "$(grep '^0 ' <<<"$runs")"
    if [ "$mode" = 0700 ]; then
        check "a copy, not the one in the build folder" test -z "$(grep -F " $build/" <<<"$runs")"
    fi
done

checks_done
