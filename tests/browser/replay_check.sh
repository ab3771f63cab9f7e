#!/usr/bin/env bash
# The replay page's own check in a real browser. Two pages are opened in headless Chromium
# with #selftest, and the verdict the page writes into <pre id="selftest"> is read ("PASS: what
# was seen" or "FAIL: why"):
#   1. the replay of a short scripted walk, with a few crimes (the wanted level sends officers)
#      and a tap of a missing button (a script error: a marker): the map is drawn, the player
#      moves when played, the object list filters, the marker keys jump, a plot is drawn for
#      the player picked in the list, the address brings a moment back;
#   2. the same page holding synthetic_replay.json (beside this script) instead of its data: a
#      replay with what a run does not show yet or not reliably: script command lines
#      ("walk.txt:1: walk 30 0") among lines that only look like them, a death, a stack of two
#      officers, star changes, a dialog, the escape area, the flee radius, a shot and a beam, a
#      power's kill radius. Its verdict must name each as found and drawn.
#
#   tests/browser/replay_check.sh CITYWIDE_BINARY ASSETS_DIR WORK_DIR
#
# Exit status 0 when both pass, 1 on anything else (with the verdict and what the browser
# said), 2 for bad arguments. Needs no display; WORK_DIR keeps the script, replays, log and
# dumped pages.
set -euo pipefail

me=$(basename "$0")
if [ $# -ne 3 ]; then
  echo "usage: $me CITYWIDE_BINARY ASSETS_DIR WORK_DIR" >&2
  exit 2
fi
binary=$1 assets=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
fail() {
  echo "$me: $*" >&2
  exit 1
}
[ -x "$binary" ] || fail "$binary: not an executable"
[ -d "$assets" ] || fail "$assets: no such assets folder"
synthetic_data="$here/synthetic_replay.json"
[ -s "$synthetic_data" ] || fail "$synthetic_data: missing"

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

# East, then north: the player crosses the screen while the page plays. Three civilians
# killed bring officers (objects to list and filter); the missing button is a script error.
script="$work/walk.txt"
cat >"$script" <<'EOF'
0 walk 30 0
1 call WantedLevel OnCivilianKilled
1.5 call WantedLevel OnCivilianKilled
2 call WantedLevel OnCivilianKilled
3 tap HUD/NoSuchButton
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

# The synthetic page: the run's page with the data element's text replaced. The program writes
# that element on a line of its own.
open_tag='<script id="replay-data" type="application/json">'
grep -q "^$open_tag" "$replay" || fail "$replay: no line starting with $open_tag"
if grep -q '</' "$synthetic_data"; then fail "$synthetic_data: holds '</', which would end the script element"; fi
synthetic="$work/synthetic.html"
{
  sed -n "\\|^$open_tag|q;p" "$replay"
  printf '%s\n' "$open_tag"
  cat "$synthetic_data"
  printf '</script>\n'
  sed -n "\\|^$open_tag|,\$p" "$replay" | tail -n +2
} >"$synthetic"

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

# A profile of its own, so that no earlier browser state (or a running browser) plays a part.
profile=$(mktemp -d "$work/chromium-profile.XXXXXX")
trap 'rm -rf "$profile"' EXIT

# Opens PAGE with #selftest and sets `verdict`; on anything but a PASS, says why and exits.
# Virtual time runs as fast as the page lets it; the page gives its verdict within 30 s of it
# (or writes FAIL itself), the budget leaves room for that, and the timeout bounds the rest.
verdict=""
check_page() {
  local page=$1 name
  name=$(basename "$page" .html)
  local dom="$work/$name.dom.html" errors="$work/$name.chromium.err" status=0
  rm -rf "${profile:?}"/*
  timeout 120 "$browser" --headless --no-sandbox --disable-gpu --no-first-run \
    --no-default-browser-check --disable-extensions --disable-background-networking \
    --user-data-dir="$profile" --window-size=1280,800 --virtual-time-budget=40000 \
    --dump-dom "file://$(url_path "$page")#selftest" >"$dom" 2>"$errors" || status=$?
  verdict=$(grep -o '<pre id="selftest"[^>]*>[^<]*</pre>' "$dom" | tail -n 1 |
    sed -e 's/<[^>]*>//g' -e 's/&lt;/</g' -e 's/&gt;/>/g' -e 's/&quot;/"/g' -e 's/&amp;/\&/g' || true)
  [[ "$verdict" == PASS* ]] && return 0
  if [ "$status" -eq 124 ]; then
    echo "$me: $name: chromium did not finish within 120 s" >&2
  elif [ "$status" -ne 0 ]; then
    echo "$me: $name: chromium exited with status $status" >&2
  fi
  echo "$me: $name: ${verdict:-no verdict in the page (see $dom)}" >&2
  # What the browser printed, less the noise of a machine without a session bus.
  if grep -v -e 'dbus' -e '^\s*$' "$errors" | tail -n 20 | grep -q .; then
    echo "--- chromium said:" >&2
    grep -v -e 'dbus' -e '^\s*$' "$errors" | tail -n 20 >&2
  fi
  exit 1
}
# The verdict must say `text`: what the page found and drew.
expect() {
  [[ "$verdict" == *"$1"* ]] || fail "$2: the verdict does not say \"$1\": $verdict"
}

check_page "$replay"
expect 'object list' replay
expect '"marker" → ' replay   # the dealer's marker, the first kind after the player's
expect 'n → ' replay          # a marker jump (the script error at least)
expect 'plot of ' replay
echo "$me: replay: $verdict"

check_page "$synthetic"
# Two script commands (a walk, a walk cut short), not the INFO lines that only look like
# them, nor the script warning; the rest one or two each.
expect 'markers 2 command · 1 warning · 1 error · 2 stars · 1 death · 1 dialog' synthetic
expect 'n → 2.000 s, ] → 3.000 s, p → 2.000 s' synthetic
expect 'dead drawn as dead (Cop A' synthetic
for drawn in 'escape area drawn' 'flee radius drawn' 'shots and beams drawn' 'power kill radius drawn' \
  'stack of 2 drawn with its count'; do
  expect "$drawn" synthetic
done
echo "$me: synthetic: $verdict"
