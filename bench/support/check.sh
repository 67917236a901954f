# Sourced by each bench's run.sh: links the UI's packages for the bench pages
# and checks that the browser is there. $1 names the bench in messages.
bench_name=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
[ -e "$here/node_modules" ] || ln -s ../apps/trader/node_modules "$here/node_modules"
[ -d "$here/node_modules/vite" ] || { echo "$bench_name: run npm ci in apps/trader first" >&2; exit 1; }
[ -x "${CHROMIUM_PATH:-/usr/bin/chromium}" ] || { echo "$bench_name: Chromium is missing (Debian package chromium)" >&2; exit 1; }
