#!/usr/bin/env bash
# The Debian package of this tree (the one 60-release built when the tree is HEAD unchanged,
# otherwise built here), installed, served by Debian's lighttpd, Apache 2 and nginx with fcgiwrap
# from their stock configurations with the package's configuration enabled as the README says
# (tests/servers/servers_test.py has the checks). The package goes into a throwaway root; the
# servers run in a private mount namespace, over throwaway copies of /etc/lighttpd, /etc/apache2,
# /etc/nginx, /var/lib/apache2, /run and the servers' log folders, so the machine's own stay as
# they were.
# Needs root. SERVERS="nginx" picks some of lighttpd, apache2, nginx.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
work=$root/build/servers-test

if [ "$(id -u)" -ne 0 ] || ! unshare --mount true 2>/dev/null; then
  echo "skip: the servers test needs root (servers on their stock configuration, a private mount namespace)"
  exit 0
fi
for p in lighttpd apache2 nginx-light fcgiwrap chromium; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    { echo "FAIL $p is not installed (scripts/install.sh installs it)"; exit 1; }
done

. scripts/test.d/lib/version.sh
# 60-release leaves the package of HEAD, built from a clean clone, in build/release-test: when the
# tree is HEAD with nothing changed, that package is this tree's and serves here as well.
release=build/release-test/one/ravlen
if [ -d "$release/.git" ] && [ -f "$release/build/release/SHA256SUMS" ] &&
   [ "$(git -C "$release" rev-parse HEAD)" = "$(git rev-parse HEAD)" ] &&
   [ -z "$(git status --porcelain --untracked-files=no)" ] &&
   (cd "$release/build/release" && sha256sum --quiet -c SHA256SUMS >/dev/null 2>&1); then
  echo "-- the Debian package of this tree, as 60-release built it"
  use_build_version "$release/build/release-work/linux"
  deb=$(ls "$release"/build/release/ravlen_"$RAVLEN_VERSION"-*_amd64.deb)
else
  echo "-- the Debian package of this tree"
  jobs=$(nproc)
  [ "$jobs" -le 2 ] || jobs=2
  # The release build's settings; the time stamps do not matter here.
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) cmake -S . -B build/servers-package -DCMAKE_BUILD_TYPE=Release \
    -DRAVLEN_RELEASE=ON -DRAVLEN_TESTS=OFF -DRAVLEN_RELEASE_DIR="$root/build/servers-package/out" >/dev/null
  rm -rf build/servers-package/out
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) cmake --build build/servers-package -j"$jobs" --target release_deb \
    >"$root/build/servers-package.log" 2>&1 || { cat "$root/build/servers-package.log"; exit 1; }
  use_build_version build/servers-package
  deb=$(ls build/servers-package/out/ravlen_"$RAVLEN_VERSION"-*_amd64.deb)
fi

rm -rf "$work"
mkdir -p "$work/state"
chmod 755 "$work" "$work/state"
troot=$work/root
mkdir -p "$troot/var/lib/dpkg/info" "$troot/var/lib/dpkg/updates" "$troot/var/log"
: >"$troot/var/lib/dpkg/status"
dpkg --root="$troot" --log="$troot/var/log/dpkg.log" -i "$deb" >"$work/dpkg.log"

machine_state() {
  for d in /etc/lighttpd /etc/apache2 /etc/nginx /var/lib/apache2 /usr/lib/cgi-bin /var/log/lighttpd /var/log/apache2 \
    /var/log/nginx; do
    [ ! -e "$d" ] || find "$d" -printf '%p %M %u %g %s %T@ %l\n' 2>&1
  done | sort
}
before=$(machine_state)

echo "-- the servers (in a private mount namespace)"
status=0
# shellcheck disable=SC2086
unshare --mount --propagation private python3 tests/servers/servers_test.py --root "$troot" --state "$work/state" \
  --shots "$root/build/linux/test-output/screenshots/servers" ${SERVERS:-} || status=1

if [ "$(machine_state)" = "$before" ]; then
  echo "ok   the machine's server configurations, /usr/lib/cgi-bin and logs are as they were"
else
  echo "FAIL the machine changed:"; diff <(echo "$before") <(machine_state) || true
  status=1
fi
exit $status
