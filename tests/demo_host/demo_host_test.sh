#!/usr/bin/env bash
# Starts the demo host in a private folder on a free loopback port and checks
# what a launcher built for it relies on: releases that verify against the
# generated configuration through the host's authority (and not without it),
# publishing version 2 as an update that reuses most of version 1 and stays
# published across a restart, the news
# images and the empty update feed, the demo game as the installed
# executable, an offered launcher whose signature the launcher's updater
# accepts, and a stop that leaves nothing listening.
set -euo pipefail
source_dir=$1 make_release=$2 engine_host=$3 demo_game=$4 feed_check=$5
PATH=$PATH:/usr/sbin

work=$(mktemp -d)
state=$work/state
host=$source_dir/tools/demo-host
cleanup() { "$host/stop" --state "$state" >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
expect_json() { # json expression-that-must-be-true
  node -e 'const v = JSON.parse(process.argv[1]); if (!eval(process.argv[2])) { console.error(process.argv[1]); process.exit(1); }' "$1" "$2" ||
    fail "expected $2"
}

port=$(node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); })')
origin=https://127.0.0.1:$port
MAKE_RELEASE=$make_release DEMO_GAME=$demo_game "$host/start" --state "$state" --port "$port"

check() { "$engine_host" --config "$state/launcher.json" --root "$work/root" --ca-file "$state/ca.pem" check; }
mkdir -p "$work/root"

echo "--- release 1 verifies through the host's authority"
expect_json "$(check)" 'v.version === "1.0.0" && v.sequence === 1 && v.updateAvailable === true && v.totalBytes > 20e6'

echo "--- the host is not trusted without its authority"
if out=$("$engine_host" --config "$state/launcher.json" --root "$work/root" check 2>&1); then
  fail "a check without the authority succeeded: $out"
fi
grep -q "certificate" <<<"$out" || fail "unexpected refusal: $out"

echo "--- publishing 2 offers an update that reuses most of 1"
"$host/publish" --state "$state" 2
expect_json "$(check)" 'v.version === "2.0.0" && v.sequence === 2'
node - "$state/release-1.json" "$state/release-2.json" <<'JS' || fail "version 2 does not reuse version 1's chunks"
const fs = require('fs');
const chunks = (file) => {
  const manifest = JSON.parse(Buffer.from(JSON.parse(fs.readFileSync(file, 'utf8')).payload, 'base64').toString('utf8'));
  const found = new Map();
  (function walk(value) {
    if (Array.isArray(value)) value.forEach(walk);
    else if (value && typeof value === 'object') {
      if (typeof value.sha256 === 'string' && typeof value.size === 'number') found.set(value.sha256, value.size);
      Object.values(value).forEach(walk);
    }
  })(manifest);
  return found;
};
const first = chunks(process.argv[2]);
const second = chunks(process.argv[3]);
let shared = 0, total = 0;
for (const [digest, size] of second) { total += size; if (first.has(digest)) shared += size; }
console.log(`shared ${shared} of ${total} bytes`);
if (!(total > 0 && shared > total / 2 && shared < total)) process.exit(1);
JS
echo "--- a restart keeps the published version"
"$host/stop" --state "$state" >/dev/null
MAKE_RELEASE=$make_release DEMO_GAME=$demo_game "$host/start" --state "$state" --port "$port" >/dev/null
expect_json "$(check)" 'v.version === "2.0.0" && v.sequence === 2'
"$host/publish" --state "$state" 1
expect_json "$(check)" 'v.version === "1.0.0"'

echo "--- news images and the update feed"
feed=$(curl -fsS --cacert "$state/ca.pem" "$origin/maravelvorlen/news/news.json")
for image in $(node -e 'for (const i of JSON.parse(process.argv[1]).items) console.log(i.image)' "$feed"); do
  type=$(curl -fsS --cacert "$state/ca.pem" -o /dev/null -w '%{content_type}' "$origin/maravelvorlen/news/$image") ||
    fail "news image $image is not served"
  [[ $type == image/* ]] || fail "news image $image is served as $type"
done
code=$(curl -sS --cacert "$state/ca.pem" -o /dev/null -w '%{http_code}' "$origin/maravelvorlen/launcher/latest.json")
[[ $code == 204 ]] || fail "the update feed answers $code, not 204"

echo "--- the release ships the demo game, which runs from the installed folder"
"$engine_host" --config "$state/launcher.json" --root "$work/root" --ca-file "$state/ca.pem" install >/dev/null 2>&1 ||
  fail "installing release 1 failed"
game=$(find "$work/root/versions" -path '*/game/MaravelVorlen' -type f)
[[ -n $game && -x $game ]] || fail "no executable MaravelVorlen was installed"
cmp -s "$game" "$demo_game" || fail "the installed MaravelVorlen is not the demo game"
(cd "$(dirname "$game")" && "$game" --demo-wait-seconds=0 "two words")
node - "$(dirname "$game")" <<'JS' || fail "unexpected record: $(cat "$(dirname "$game")/launch-record.json")"
const fs = require('fs');
const folder = process.argv[2];
const record = JSON.parse(fs.readFileSync(`${folder}/launch-record.json`, 'utf8'));
if (record.workingDirectory !== folder || JSON.stringify(record.arguments) !== '["--demo-wait-seconds=0","two words"]') process.exit(1);
JS
expect_json "$(cat "$state/launcher.json")" \
  'JSON.stringify(v.platforms["linux-x86_64"].args) === "[\"--demo-wait-seconds=30\"]"'

echo "--- an offered launcher verifies with the launcher's updater"
"$host/stop" --state "$state" >/dev/null
MAKE_RELEASE=$make_release DEMO_GAME=$demo_game "$host/start" --state "$state" --port "$port" --offer-launcher "$demo_game"
"$feed_check" "$state/launcher.json" "$state/ca.pem" "$demo_game" || fail "the update feed does not verify"

echo "--- stop leaves nothing listening"
"$host/stop" --state "$state"
if curl -sS --cacert "$state/ca.pem" -o /dev/null --max-time 10 "$origin/" 2>/dev/null; then
  fail "the host still answers after stop"
fi
echo "PASS"
