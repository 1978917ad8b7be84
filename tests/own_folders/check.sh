#!/usr/bin/env bash
# Every temporary file of a test lies in a folder of its own or of its run:
# - a test program run by hand (here own_home, built as every test binary
#   is) keeps them in its own folder, and leaves nothing in the temporary
#   folder it was given;
# - a ctest run keeps them in the TMPDIR given when it runs, and its last
#   test finds what a test left in the system's temporary folder, whatever
#   its name, and names it.
# The system's temporary folder of both is one of this check's own.
#   check.sh <own_home of the build> <cmake> <ctest>
set -euo pipefail
own_home=$1 cmake=$2 ctest=$3
here=$(cd "$(dirname "$0")" && pwd)
system=$HOME/system-tmp
mkdir -p "$system"
failed=0
fail() {
  echo "$*" >&2
  failed=1
}

# By hand: nothing of a ctest run or of a calling test in the environment.
said=$(env -u VM_TEST_OWN_HOME -u VM_TEST_RUN_NAME -u TEST_TMPDIR TMPDIR="$system" \
  "$own_home" bash -c 'printf "%s\n" "$HOME" "$TMPDIR" "${TEST_TMPDIR:-}"; echo x >"$TMPDIR/made-by-the-test"')
mapfile -t folders <<<"$said"
[[ ${folders[0]} == "$system"/* ]] || fail "run by hand, the test's home ${folders[0]} is not in $system"
[[ ${folders[1]} == "${folders[0]}/tmp" ]] ||
  fail "run by hand, the test's temporary folder ${folders[1]} is not in its home ${folders[0]}"
[[ ${folders[2]} == "${folders[1]}" ]] ||
  fail "run by hand, GoogleTest's temporary folder '${folders[2]}' is not the test's own ${folders[1]}"
left=$(ls -A "$system")
[[ -z $left ]] || fail "run by hand, the test left in the temporary folder it was given: $left"

# Under ctest: a run whose test keeps to its folder passes; one whose test
# leaves a file in the system's temporary folder fails at its end. The
# run's folder lies in the TMPDIR given when the tests run, not in the one
# the tree was configured with.
tree=$HOME/tree
TMPDIR=$HOME/gone-when-the-tests-run \
  "$cmake" -S "$here" -B "$tree" -DVM_OWN_HOME="$own_home" -DVM_SYSTEM_TEMPORARY_FOLDERS="$system" >/dev/null
given=$HOME/given-tmp
mkdir -p "$given"
if ! TMPDIR=$given VM_PROBE_TELL=$HOME/told "$ctest" --test-dir "$tree" --output-on-failure --timeout 300 \
  >"$HOME/clean.log" 2>&1; then
  cat "$HOME/clean.log" >&2
  fail "a run whose test kept to its folder failed"
elif [[ $(<"$HOME/told") != "$given"/velumetric-test-run-*/tmp ]]; then
  fail "the test's temporary folder $(<"$HOME/told") is not in the TMPDIR given to the run, $given"
fi
if TMPDIR=$given VM_PROBE_LEAVE=$system "$ctest" --test-dir "$tree" --output-on-failure --timeout 300 \
  >"$HOME/left.log" 2>&1; then
  cat "$HOME/left.log" >&2
  fail "a run whose test left a file in the system's temporary folder passed"
elif ! grep -q "system-tmp/planted-result.tif" "$HOME/left.log"; then
  cat "$HOME/left.log" >&2
  fail "the run's end did not name the file its test left in the system's temporary folder"
fi
# Where the run's folder cannot be made, no test runs, and the run says
# where and why.
if TMPDIR=$HOME/missing "$ctest" --test-dir "$tree" --output-on-failure --timeout 300 >"$HOME/missing.log" 2>&1; then
  cat "$HOME/missing.log" >&2
  fail "a run whose temporary folder is missing passed"
elif ! grep -q "$HOME/missing/velumetric-test-run-" "$HOME/missing.log" ||
  ! grep -q "No such file or directory" "$HOME/missing.log"; then
  cat "$HOME/missing.log" >&2
  fail "a run whose temporary folder is missing did not say so"
fi
((failed == 0)) && echo "test programs keep their temporary files to their own folders"
exit "$failed"
