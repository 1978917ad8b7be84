#!/usr/bin/env bash
# The test of each run check.sh makes: writes a file in its temporary
# folder, and, as the environment asks,
# - VM_PROBE_TELL=<file>: says in that file which folder that is;
# - VM_PROBE_SIGNS=<folder>: says it is under way there ("under-way") and
#   waits until the other programs have made their files ("others-made");
# - VM_PROBE_LEAVE="<path>...": leaves those files (a folder where a path
#   ends in a slash), whatever their names, as a test that ignores TMPDIR;
# - VM_PROBE_SETTINGS=<file>: changes that settings file of the user's;
# - VM_PROBE_MANIFEST=<file>: writes that list of installed files, as an
#   install into the test's home writes the build tree's;
# - VM_PROBE_KILLED=1: is killed at its end, as by the test runner.
set -euo pipefail
echo kept >"$TMPDIR/vmtest-in-the-runs-folder"
if [[ -n ${VM_PROBE_TELL:-} ]]; then
  echo "$TMPDIR" >"$VM_PROBE_TELL"
fi
if [[ -n ${VM_PROBE_SIGNS:-} ]]; then
  touch "$VM_PROBE_SIGNS/under-way"
  deadline=$((SECONDS + 120))
  until [[ -e $VM_PROBE_SIGNS/others-made ]]; do
    if ((SECONDS >= deadline)); then
      echo "the other programs did not make their files within 120 s" >&2
      exit 1
    fi
    sleep 0.1
  done
fi
for path in ${VM_PROBE_LEAVE:-}; do
  if [[ $path == */ ]]; then
    mkdir -p "$path"
    echo result >"$path/inside.tif"
  else
    echo result >"$path"
  fi
done
if [[ -n ${VM_PROBE_SETTINGS:-} ]]; then
  echo 'LastOpenDir=sz:/changed/by/a/test' >>"$VM_PROBE_SETTINGS"
fi
if [[ -n ${VM_PROBE_MANIFEST:-} ]]; then
  echo "$HOME/.local/bin/VelumetricProDE" >"$VM_PROBE_MANIFEST"
fi
if [[ -n ${VM_PROBE_KILLED:-} ]]; then
  kill -KILL $$
fi
