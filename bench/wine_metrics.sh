#!/usr/bin/env bash
# The Windows build's metrics request under Wine against the Linux build's on the same machine,
# alternated in one run, at Wine's own process count and with about 2,000 idle Windows processes
# (FILL=N for another number), beside the build before (BASELINE=<git revision>, default the
# merge base with main). Writes its section into bench/results.md. Needs the Windows build
# (build/windows) and the Linux build (build/linux); every Wine process it starts ends with it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=build/bench-wine
mkdir -p "$out"
for tool in wine_idle wine_list_size; do
  x86_64-w64-mingw32-g++ -O2 -static -o "$out/$tool.exe" "bench/$tool.cpp"
done
baseline=${BASELINE:-$(git merge-base HEAD main)}
if [ ! -f "$out/baseline-$baseline/plugin_ravlen.exe" ]; then
  rm -rf "$out/baseline-src" && mkdir -p "$out/baseline-src"
  git archive "$baseline" | tar -x -C "$out/baseline-src"
  cmake --no-warn-unused-cli -S "$out/baseline-src" -B "$out/baseline-$baseline" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$out/baseline-$baseline" -j2 --target plugin_ravlen >/dev/null
fi
. scripts/test.d/lib/wine.sh
wine_session "$root" >/dev/null 2>&1 </dev/null
trap wine_stop EXIT
"$wine" build/windows/plugin_ravlen.exe --version >/dev/null 2>&1 </dev/null
python3 bench/wine_metrics.py --wine "$wine" --windows build/windows/plugin_ravlen.exe \
  --baseline "$out/baseline-$baseline/plugin_ravlen.exe" --baseline-rev "$(git rev-parse --short "$baseline")" \
  --linux build/linux/plugin_ravlen --tools "$out" --fill "${FILL:-2000}" --rounds "${ROUNDS:-7}" \
  --results bench/results.md
