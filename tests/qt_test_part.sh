#!/usr/bin/env bash
# Runs one part of a Qt Test program's functions, so that a long program is
# several ctest tests, each far from the time limit on a busy machine: the
# part-th of every `parts` functions, in the program's order (run through
# own_home, which has given the program its folders).
#   qt_test_part.sh <part, 1..parts> <parts> <program> [options...]
set -euo pipefail
part=$1 parts=$2 program=$3
shift 3
mapfile -t listed < <("$program" -functions 2>/dev/null | sed -n 's/()$//p')
chosen=()
for i in "${!listed[@]}"; do
  if ((i % parts == part - 1)); then chosen+=("${listed[$i]}"); fi
done
# Without names the program would run every function.
if ((${#chosen[@]} == 0)); then
  echo "qt_test_part: $program listed no test function for part $part of $parts" >&2
  exit 1
fi
exec "$program" "$@" "${chosen[@]}"
