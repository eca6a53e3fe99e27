#!/usr/bin/env bash
# The end-to-end table (flags, descriptor, info, unknown actions, the page embedded and not, the
# 401, metrics) once more, every run under valgrind memcheck: any memory error or definite or
# indirect leak makes that run exit with a status of valgrind's own (99, never the program's),
# which fails its case and is never taken for a launcher's hiccup. A forked child's errors do not
# reach the parent's status, so every log is read as well: any error in any of them fails the
# stage. valgrind copes badly with static programs, so this stage builds a dynamically linked
# variant of its own. The cases run two at a time, one a core.
set -euo pipefail
cd "$(dirname "$0")/../.."

dir=build/valgrind
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAVLEN_STATIC=OFF -DRAVLEN_TESTS=OFF >/dev/null
cmake --build "$dir" -j2 --target plugin_ravlen >/dev/null
. scripts/test.d/lib/version.sh
use_build_version "$dir"

logs="$dir/memcheck"
rm -rf "$logs" && mkdir -p "$logs"
# Each error in a log stands between these markers, leaks counted as errors included.
marker=RAVLEN-MEMCHECK-ERROR
launcher="valgrind -q --tool=memcheck --error-exitcode=99 --error-markers=$marker,$marker-END --leak-check=full"
launcher+=" --errors-for-leak-kinds=definite,indirect --log-file=$PWD/$logs/%p.log"

status=0
python3 tests/e2e/cgi_cases.py --binary "$dir/plugin_ravlen" --launcher "$launcher" --jobs 2 || status=1
with_errors=$(grep -l -- "^==[0-9]*== $marker\$" "$logs"/*.log || true)
if [ -n "$with_errors" ]; then
  echo "FAIL memcheck found errors in $(echo "$with_errors" | wc -l) of $(ls "$logs" | wc -l) runs:"
  status=1
fi
if [ "$status" -ne 0 ]; then
  for f in "$logs"/*.log; do
    [ -s "$f" ] && { echo "--- $f"; cat "$f"; }
  done
  exit 1
fi
echo "memcheck clean ($(ls "$logs" | wc -l) runs)"
