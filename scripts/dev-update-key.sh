#!/usr/bin/env bash
# The development update key of a local build, made on first use and kept under
# the build folder (never committed).
#   dev-update-key.sh pubkey DIR       makes the key if needed; prints the base64
#                                      of its public-key file (the build setting)
#   dev-update-key.sh sign DIR FILE VERSION
#                                      writes FILE.minisig; its trusted comment names
#                                      the file and the version, which the updater
#                                      checks against the manifest
set -euo pipefail
cmd=${1:?usage: dev-update-key.sh pubkey|sign DIR [FILE VERSION]}
dir=${2:?key folder}
mkdir -p "$dir"
key=$dir/update.key
pub=$dir/update.pub

if [ ! -f "$key" ]; then
  (umask 077 && minisign -G -W -f -p "$pub" -s "$key" >/dev/null)
fi

case $cmd in
  pubkey) base64 -w0 "$pub" ;;
  sign)
    file=${3:?file to sign}
    version=${4:?version the file is published as}
    minisign -S -s "$key" -m "$file" -x "$file.minisig" \
      -t "$(printf 'timestamp:%s\tfile:%s\tversion:%s' "$(date +%s)" "$(basename "$file")" "$version")" >/dev/null
    ;;
  *) echo "dev-update-key.sh: unknown command $cmd" >&2; exit 2 ;;
esac
