#!/usr/bin/env bash
# Publishes a host executable as an update for the local server to offer: a package, its
# signature under the development key (naming the package's file and version) and the
# release manifest.
#   publish-dev-update.sh EXECUTABLE KEY_DIR OUT_DIR VERSION BASE_URL
# BASE_URL is where the server answers (http://localhost:8080); the package is served
# from its update files route.
set -euo pipefail
exe=${1:?executable}
keys=${2:?key folder}
out=${3:?output folder}
version=${4:?version}
base=${5:?server address}
package=divudud-erodaz_${version}_linux.tar.gz
mkdir -p "$out/pkg"
cp "$exe" "$out/pkg/divudud-erodaz"
tar -czf "$out/$package" -C "$out/pkg" divudud-erodaz
"$(dirname "$0")/dev-update-key.sh" sign "$keys" "$out/$package" "$version"
cat > "$out/latest.json" <<JSON
{"version": "$version", "notes": "Development build of this checkout", "pub_date": "$(date -u +%FT%TZ)",
 "platforms": {"linux-$(uname -m)": {
   "url": "$base/api/version/slzhzdc-xkxxku-nzvi/files/$package",
   "signature": "$(base64 -w0 < "$out/$package.minisig")"}}}
JSON
