#!/usr/bin/env bash
# Builds the Debian package from the build tree and has lintian check it: check-package.sh <build folder> <output folder>
# Fails on any error lintian reports, and on any sign of a build without Debian's hardening flags,
# which lintian only mentions as information; its other warnings and notes are shown.
set -euo pipefail
rm -rf "$2"
cpack -G DEB --config "$1/CPackConfig.cmake" -B "$2"
package=("$2"/*.deb)
dpkg-deb --info "${package[0]}"
status=0
report=$(lintian --pedantic --display-info --fail-on error "${package[0]}") || status=$?
printf '%s\n' "$report"
if grep -qE '^[A-Z]: [^ ]+: hardening-' <<<"$report"; then
  echo "The program is built without some of Debian's hardening flags (see the hardening- tags above)." >&2
  exit 1
fi
exit "$status"
