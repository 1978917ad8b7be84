#!/usr/bin/env bash
# Two ctest runs of one build tree at once: a second run begins and ends
# while the first is under way. Both must pass, and the first must find its
# files as it left them. The tree is this folder's project, made in the
# check's own home.
#   check.sh <own_tmp of the build> <own_home of the build> <cmake> <ctest>
set -euo pipefail
own_tmp=$1 own_home=$2 cmake=$3 ctest=$4
here=$(cd "$(dirname "$0")" && pwd)
tree=$HOME/tree
export VM_OVERLAP_SIGNS=$HOME/signs
mkdir -p "$VM_OVERLAP_SIGNS"
# Their system's temporary folder is one of the check's own: the outer
# run's tests write in its caller's at the same time.
mkdir -p "$HOME/system-tmp"
"$cmake" -S "$here" -B "$tree" -DVM_OWN_TMP="$own_tmp" -DVM_OWN_HOME="$own_home" \
  -DVM_SYSTEM_TEMPORARY_FOLDERS="$HOME/system-tmp" >/dev/null

run() {
  "$ctest" --test-dir "$tree" --output-on-failure --timeout 300 -R "$1" >"$HOME/$1.log" 2>&1
}
run first &
first_run=$!
deadline=$((SECONDS + 120))
until [[ -e $VM_OVERLAP_SIGNS/first-under-way ]]; do
  if ! kill -0 "$first_run" 2>/dev/null || ((SECONDS >= deadline)); then
    echo "the first run's test did not get under way:" >&2
    cat "$HOME/first.log" >&2
    exit 1
  fi
  sleep 0.1
done
second=0
run second || second=$?
touch "$VM_OVERLAP_SIGNS/second-ended"
first=0
wait "$first_run" || first=$?

if ((first != 0 || second != 0)); then
  for log in first second; do
    echo "== the $log run" >&2
    cat "$HOME/$log.log" >&2
  done
  echo "two runs of one build tree at once: the first run $( ((first == 0)) && echo passed || echo failed)," \
    "the second $( ((second == 0)) && echo passed || echo failed)" >&2
  exit 1
fi
echo "two runs of one build tree at once both passed"
