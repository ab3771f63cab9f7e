#!/usr/bin/env bash
# The replay page's own check in a real browser: writes the replay of a short scripted walk,
# opens it in headless Chromium with #selftest and reads the verdict the page writes into
# <pre id="selftest"> ("PASS: ..." when the map was drawn and, after pressing play, the player
# was drawn at a new place; "FAIL: why" otherwise).
#
#   tests/browser/replay_check.sh CITYWIDE_BINARY ASSETS_DIR WORK_DIR
#
# Exit status 0 on PASS, 1 on anything else (with the verdict and what the browser said), 2 for
# bad arguments. Needs no display; WORK_DIR keeps the script, replay, log and dumped page.
set -euo pipefail

me=$(basename "$0")
if [ $# -ne 3 ]; then
  echo "usage: $me CITYWIDE_BINARY ASSETS_DIR WORK_DIR" >&2
  exit 2
fi
binary=$1 assets=$2 work=$3
fail() {
  echo "$me: $*" >&2
  exit 1
}
[ -x "$binary" ] || fail "$binary: not an executable"
[ -d "$assets" ] || fail "$assets: no such assets folder"

browser=""
for name in chromium chromium-browser; do
  if command -v "$name" >/dev/null 2>&1; then
    browser=$(command -v "$name")
    break
  fi
done
[ -n "$browser" ] || fail "no chromium on PATH; install the Debian package 'chromium' (scripts/bootstrap installs it)"

mkdir -p "$work"
work=$(cd "$work" && pwd)  # absolute, for the file:// address

# East, then north: the player crosses the screen while the page plays.
script="$work/walk.txt"
cat >"$script" <<'EOF'
0 walk 30 0
6 walk 30 30
EOF

replay="$work/replay.html"
rm -f "$replay"
status=0
"$binary" run --assets "$assets" --settings :memory: --seconds 12 --script "$script" \
  --replay "$replay" --quiet >"$work/run.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  cat "$work/run.log" >&2
  fail "citywide run failed with status $status"
fi
[ -s "$replay" ] || fail "citywide run wrote no replay at $replay"

# The address: every byte outside the unreserved set percent-encoded, so any folder name works.
url_path() {
  local s=$1 out="" c i
  local LC_ALL=C
  for ((i = 0; i < ${#s}; i++)); do
    c=${s:i:1}
    case "$c" in
      [A-Za-z0-9/._~-]) out+=$c ;;
      *) out+=$(printf '%%%02X' "'$c") ;;
    esac
  done
  printf '%s' "$out"
}
url="file://$(url_path "$replay")#selftest"

# A profile of its own, so that no earlier browser state (or a running browser) plays a part.
profile=$(mktemp -d "$work/chromium-profile.XXXXXX")
trap 'rm -rf "$profile"' EXIT

# Virtual time runs as fast as the page lets it; the page gives its verdict within 30 s of it
# (or writes FAIL itself), the budget leaves room for that, and the timeout bounds the rest.
dom="$work/dom.html" errors="$work/chromium.err"
status=0
timeout 120 "$browser" --headless --no-sandbox --disable-gpu --no-first-run \
  --no-default-browser-check --disable-extensions --disable-background-networking \
  --user-data-dir="$profile" --window-size=1280,800 --virtual-time-budget=40000 \
  --dump-dom "$url" >"$dom" 2>"$errors" || status=$?

verdict=$(grep -o '<pre id="selftest"[^>]*>[^<]*</pre>' "$dom" | tail -n 1 |
  sed -e 's/<[^>]*>//g' -e 's/&lt;/</g' -e 's/&gt;/>/g' -e 's/&quot;/"/g' -e 's/&amp;/\&/g' || true)

if [[ "$verdict" == PASS* ]]; then
  echo "$me: $verdict"
  exit 0
fi
if [ "$status" -eq 124 ]; then
  echo "$me: chromium did not finish within 120 s" >&2
elif [ "$status" -ne 0 ]; then
  echo "$me: chromium exited with status $status" >&2
fi
echo "$me: ${verdict:-no verdict in the page (see $dom)}" >&2
# What the browser printed, less the noise of a machine without a session bus.
if grep -v -e 'dbus' -e '^\s*$' "$errors" | tail -n 20 | grep -q .; then
  echo "--- chromium said:" >&2
  grep -v -e 'dbus' -e '^\s*$' "$errors" | tail -n 20 >&2
fi
exit 1
