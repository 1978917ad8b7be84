#!/usr/bin/env bash
# The test of each run (check.sh): each keeps a file in its temporary folder
# and one in its home. The first run's says it is under way, waits until
# the second run has ended, and then finds its files as it left them and
# its folder still writable.
#   probe.sh first|second; VM_OVERLAP_SIGNS names the folder of the signs.
set -euo pipefail
run=$1
signs=${VM_OVERLAP_SIGNS:?}
echo "$run" >"$TMPDIR/kept-by-$run"
echo "$run" >"$HOME/kept-by-$run"
[[ $run == first ]] || exit 0
touch "$signs/first-under-way"
deadline=$((SECONDS + 120))
until [[ -e $signs/second-ended ]]; do
  if ((SECONDS >= deadline)); then
    echo "the second run did not end within 120 s" >&2
    exit 1
  fi
  sleep 0.1
done
for kept in "$TMPDIR/kept-by-first" "$HOME/kept-by-first"; do
  if [[ ! -f $kept ]]; then
    echo "$kept is gone: the second run removed the first run's files" >&2
    exit 1
  fi
done
echo after >"$TMPDIR/written-after-the-second-run"
