#!/usr/bin/env bash
# Every temporary file of a test lies in a folder of its own or of its run:
# - a test program run by hand (here own_home, built as every test binary
#   is) keeps them in its own folder, and leaves nothing in the temporary
#   folder it was given;
# - a ctest run's last test finds what a test left in the system's
#   temporary folder, and names it.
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
said=$(env -u VM_TEST_OWN_HOME -u VM_TEST_RUN_FOLDERS -u TEST_TMPDIR TMPDIR="$system" \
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
# leaves a folder in the system's temporary folder fails at its end.
tree=$HOME/tree
"$cmake" -S "$here" -B "$tree" -DVM_OWN_HOME="$own_home" -DVM_SYSTEM_TEMPORARY_FOLDERS="$system" >/dev/null
if ! "$ctest" --test-dir "$tree" --output-on-failure --timeout 300 >"$HOME/clean.log" 2>&1; then
  cat "$HOME/clean.log" >&2
  fail "a run whose test kept to its folder failed"
fi
if VM_PROBE_LEAVE=$system "$ctest" --test-dir "$tree" --output-on-failure --timeout 300 >"$HOME/left.log" 2>&1; then
  cat "$HOME/left.log" >&2
  fail "a run whose test left a folder in the system's temporary folder passed"
elif ! grep -q "system-tmp/vmtest-left-by-a-test" "$HOME/left.log"; then
  cat "$HOME/left.log" >&2
  fail "the run's end did not name the folder its test left in the system's temporary folder"
fi
((failed == 0)) && echo "test programs keep their temporary files to their own folders"
exit "$failed"
