#!/usr/bin/env bash
# Every temporary file of a test lies in a folder of its own or of its run,
# and a run's end names what a test left elsewhere:
# - a test program run by hand (here own_home, built as every test binary
#   is) keeps them in its own folder, and leaves nothing in the temporary
#   folder it was given;
# - a ctest run keeps them in the TMPDIR given when it runs; each test has
#   a /tmp and a /var/tmp of its own (own_tmp), and the run's last test
#   names what a test left there, whatever its name, with the test's name,
#   while none of it reaches the machine's folders; what other programs
#   make in /tmp during the run is no test's;
# - where no mount table of its own can be had (here: in a user namespace
#   that maps no user), the tests run with the machine's folders, the run
#   says why once, and its end names what was made there and left;
# - the run's end fails where the settings of the user who runs the tests
#   changed, and puts back the build tree's list of installed files that a
#   test's install wrote over (removes it where there was none);
# - where its folder cannot be made, or /tmp has no room or no inodes
#   left, the run fails at its beginning, saying where and why, and its end
#   blames the tests for nothing that was there before.
# The rows that write in /tmp and /var/tmp need this check's own (it runs
# under ctest with them): where no mount table of its own can be had, they
# are skipped, saying why.
#   check.sh <own_tmp of the build> <own_home of the build> <cmake> <ctest>
set -euo pipefail
own_tmp=$1 own_home=$2 cmake=$3 ctest=$4
here=$(cd "$(dirname "$0")" && pwd)
system=$HOME/system-tmp
mkdir -p "$system"
failed=0
skipped=()
agent=
# The other program started below ends with the check.
trap '[[ -z $agent ]] || kill "$agent" 2>/dev/null' EXIT
fail() {
  echo "$*" >&2
  failed=1
}
# Whether a log says the text, wherever CMake broke its lines.
says() {
  tr -s ' \n' '  ' <"$1" | grep -qF -- "$2"
}
# Runs the tree's tests with the log in $HOME/<name>.log; true when they pass.
run() {
  local log=$HOME/$1.log
  shift
  env "$@" "$ctest" --test-dir "$tree" --output-on-failure --timeout 300 >"$log" 2>&1
}
show() {
  cat "$HOME/$1.log" >&2
  shift
  fail "$@"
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

# Under ctest, with the settings of a user who installed the program. The
# run's folder lies in the TMPDIR given when the tests run, not in the one
# the tree was configured with.
tree=$HOME/tree
TMPDIR=$HOME/gone-when-the-tests-run \
  "$cmake" -S "$here" -B "$tree" -DVM_OWN_TMP="$own_tmp" -DVM_OWN_HOME="$own_home" >/dev/null
settings=$XDG_CONFIG_HOME/Quillmarsh/Velumetric/settings.ini
mkdir -p "$(dirname "$settings")"
printf '%s\n' 'Path=sz:/usr/local/share/velumetric' '[General]' 'MainWidth=dword:12000' >"$settings"
cp "$settings" "$HOME/settings-before.ini"
manifest=$tree/install_manifest.txt
echo /home/fotograf/.local/bin/VelumetricProDE >"$manifest"
cp "$manifest" "$HOME/manifest-before.txt"
given=$HOME/given-tmp
mkdir -p "$given"
if ! run clean TMPDIR="$given" VM_PROBE_TELL="$HOME/told" VM_PROBE_MANIFEST="$manifest"; then
  show clean "a run whose test kept to its folder failed"
elif [[ $(<"$HOME/told") != "$given"/velumetric-test-run-*/tmp ]]; then
  fail "the test's temporary folder $(<"$HOME/told") is not in the TMPDIR given to the run, $given"
fi
cmp -s "$manifest" "$HOME/manifest-before.txt" ||
  fail "the user's list of installed files in the build tree is not as it was after the run: $(cat "$manifest" 2>&1)"
rm -f "$manifest"

# Where the run's folder cannot be made, no test runs, and the run says
# where and why.
if run missing TMPDIR="$HOME/missing"; then
  show missing "a run whose temporary folder is missing passed"
elif ! says "$HOME/missing.log" "$HOME/missing/velumetric-test-run-" ||
  ! says "$HOME/missing.log" "No such file or directory"; then
  show missing "a run whose temporary folder is missing did not say so"
fi

# /tmp and /var/tmp are the machine's here unless this check has its own,
# as every test has where a mount table of its own can be had.
if [[ -z ${VM_TEST_OWN_TMP:-} ]]; then
  if ((EUID == 0)) && unshare --mount true 2>/dev/null ||
    unshare --user --map-current-user --mount true 2>/dev/null; then
    fail "this test runs with the machine's /tmp and /var/tmp, where a mount table of its own can be had"
  else
    skipped+=("the rows that write in /tmp and /var/tmp: this check has the machine's")
  fi
else
  # Other programs of the user's at work during the run, in /tmp: a file, a
  # folder and an ssh-agent (or a program at work in a folder of its own).
  # The run passes; the list of installed files its test wrote goes.
  signs=$HOME/signs
  mkdir "$signs"
  run beside VM_PROBE_SIGNS="$signs" VM_PROBE_MANIFEST="$manifest" &
  tests=$!
  deadline=$((SECONDS + 120))
  until [[ -e $signs/under-way ]] || ! kill -0 "$tests" 2>/dev/null || ((SECONDS >= deadline)); do
    sleep 0.1
  done
  echo other >/tmp/other-program.txt
  mkdir /tmp/other-program-folder
  echo other >/tmp/other-program-folder/log.txt
  if command -v ssh-agent >/dev/null; then
    agent=$(env -u TMPDIR ssh-agent -s | sed -n 's/^SSH_AGENT_PID=\([0-9]*\);.*/\1/p')
  else
    mkdir /tmp/other-program-at-work
    (cd /tmp/other-program-at-work && exec sleep 3600) &
    agent=$!
  fi
  touch "$signs/others-made"
  beside=0
  wait "$tests" || beside=$?
  kill "$agent"
  while kill -0 "$agent" 2>/dev/null; do sleep 0.1; done
  agent=
  rm -rf /tmp/other-program.txt /tmp/other-program-folder /tmp/other-program-at-work
  ((beside == 0)) || show beside "a run beside other programs that made files in /tmp failed"
  [[ ! -e $manifest ]] || fail "the list of installed files the run's test wrote is still in the build tree"

  # What a test leaves in /tmp and /var/tmp, a file or a folder, stays in
  # its own and is named with the test's name, also when it was killed.
  leave=(/tmp/plain-name.tif /tmp/left-folder/ /var/tmp/plain-name.tif)
  if run left VM_PROBE_LEAVE="${leave[*]}" VM_PROBE_KILLED=1; then
    show left "a run whose test left files in /tmp and /var/tmp passed"
  elif ! says "$HOME/left.log" "writes_its_files: /tmp/left-folder/ /tmp/plain-name.tif /var/tmp/plain-name.tif"; then
    show left "the run's end did not name the files its test left in /tmp and /var/tmp, with the test"
  fi
  for path in "${leave[@]}"; do
    [[ ! -e $path ]] || fail "the file its test left in its own /tmp or /var/tmp reached the machine's: $path"
  done

  # Changed settings of the user's fail the run, naming the file.
  if run settings VM_PROBE_SETTINGS="$settings"; then
    show settings "a run whose test changed the user's settings passed"
  elif ! says "$HOME/settings.log" "changed the settings of the user who ran them" ||
    ! says "$HOME/settings.log" ": Velumetric/settings.ini"; then
    show settings "the run's end did not name the settings file its test changed"
  fi
  cp "$HOME/settings-before.ini" "$settings"

  # No mount table of its own for a user that the user namespace it runs
  # in does not map: the tests run with the machine's /tmp and /var/tmp.
  if ! unshare --user true 2>/dev/null; then
    skipped+=("the rows with the machine's folders: no user namespace here")
  else
    if ! run shared unshare --user; then
      show shared "a run with the machine's temporary folders whose test kept to its folder failed"
    elif [[ $(grep -c "tests ran with the machine's temporary folders" "$tree/Testing/Temporary/LastTest.log") != 1 ]]
    then
      cat "$tree/Testing/Temporary/LastTest.log" >&2
      fail "a run with the machine's temporary folders did not say so, once"
    fi
    leave=(/tmp/plain-name.tif /var/tmp/plain-name.tif)
    if run shared-left VM_PROBE_LEAVE="${leave[*]}" unshare --user; then
      show shared-left "a run with the machine's temporary folders whose test left files there passed"
    elif ! grep -q "^ */tmp/plain-name.tif$" "$HOME/shared-left.log" ||
      ! grep -q "^ */var/tmp/plain-name.tif$" "$HOME/shared-left.log"; then
      show shared-left "the run's end did not name the files its test left in the machine's /tmp and /var/tmp"
    fi
    rm -f "${leave[@]}"
  fi

  # /tmp out of room (a little left, less than the tests need) or of
  # inodes, in a mount table of this check's own: a memory disk over it,
  # holding files of the user's and of another user's from before the run,
  # and the check's home in view.
  full_tmp() {
    local what=$1
    local as=(unshare --mount --propagation private)
    ((EUID == 0)) || as=(unshare --user --map-root-user --mount --propagation private)
    cd "$HOME"
    VM_FULL=$what "${as[@]}" bash -c '
      set -e
      mount -t tmpfs -o "mode=1777,size=2m,nr_inodes=256" velumetric-full /tmp
      if [[ $HOME == /tmp/* ]]; then
        mkdir -p "$HOME"
        mount --no-canonicalize --bind /proc/self/cwd "$HOME"
      fi
      echo 205 >/tmp/.X205-lock
      echo s >/tmp/ccvYVB0H.s
      mkdir /tmp/ssh-XXXXd9Kq1o
      if [[ $(cat /proc/self/uid_map) == *" 0 "*4294967295* ]]; then
        chown nobody /tmp/.X205-lock /tmp/ssh-XXXXd9Kq1o
      fi
      # 1.75 of the 2 MiB: less than a run needs to begin (test_run.cmake).
      if [[ $VM_FULL == room ]]; then
        dd if=/dev/zero of=/tmp/most-of-the-room bs=64k count=28 status=none
      else
        for ((i = 0; ; ++i)); do : 2>/dev/null >/tmp/inode-$i || break; done
      fi
      exec "$@"' full-tmp env -u TMPDIR "$ctest" --test-dir "$tree" --output-on-failure --timeout 300 \
      >"$HOME/full-$what.log" 2>&1
  }
  for what in room inodes; do
    log=$HOME/full-$what.log
    if full_tmp "$what"; then
      show "full-$what" "a run with /tmp out of $what passed"
    elif ! grep -q "test_run_begins .*Failed" "$log" || ! says "$log" "temporary folder /tmp" ||
      ! says "$log" "No space left on device"; then
      show "full-$what" "a run with /tmp out of $what did not fail at its beginning, naming /tmp and why"
    elif ! grep -q "test_run_left_no_trace .*Passed" "$log" || grep -qE "X205|ccvYVB0H|ssh-XXXX" "$log"; then
      show "full-$what" "with /tmp out of $what, the run's end blamed the tests for what was there before"
    fi
  done
fi

if ((failed == 0)); then
  if ((${#skipped[@]} > 0)); then
    printf 'skipped %s\n' "${skipped[@]}"
    exit 77
  fi
  echo "test programs keep their temporary files to their own folders, and the run's end names what they left"
fi
exit "$failed"
