#!/usr/bin/env bash
# The test of each run check.sh makes: writes a file in its temporary
# folder, and says which it is in the file VM_PROBE_TELL names; with
# VM_PROBE_LEAVE set, it leaves a file of any name in that folder, the
# system's (as a test that ignores TMPDIR, or one killed before its end).
set -euo pipefail
echo kept >"$TMPDIR/vmtest-in-the-runs-folder"
if [[ -n ${VM_PROBE_TELL:-} ]]; then
  echo "$TMPDIR" >"$VM_PROBE_TELL"
fi
if [[ -n ${VM_PROBE_LEAVE:-} ]]; then
  echo result >"$VM_PROBE_LEAVE/planted-result.tif"
fi
