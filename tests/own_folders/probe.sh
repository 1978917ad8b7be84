#!/usr/bin/env bash
# The test of each run check.sh makes: writes a file in its temporary
# folder, and with VM_PROBE_LEAVE set, one in the system's (as a test that
# ignores TMPDIR, or one killed before its end, leaves one there).
set -euo pipefail
echo kept >"$TMPDIR/vmtest-in-the-runs-folder"
if [[ -n ${VM_PROBE_LEAVE:-} ]]; then
  mkdir "$VM_PROBE_LEAVE/vmtest-left-by-a-test"
fi
