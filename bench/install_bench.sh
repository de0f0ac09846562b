#!/usr/bin/env bash
# Install and verification benchmark of engine-host against standard tools.
#
# Builds a release of about 2 GB (large and small files, random and
# compressible) with make-release, serves it with nginx over HTTPS on
# 127.0.0.1 (certificate authority made on the spot, temporary prefix,
# stopped at the end) and measures, side by side:
#   install  engine-host install into an empty root
#     vs     aria2c (8 connections) fetching every chunk, zstd -d, openssl dgst -sha256
#   verify   engine-host verify of the installed version
#     vs     openssl dgst -sha256 over the same files
#   repair   engine-host install again on the intact installation (bytes downloaded)
# Each line gives wall time and peak memory (/usr/bin/time -v); each pair its ratio.
#
# Usage: bench/install_bench.sh [--size-mb N] [--keep]
#   BENCH_DIR  work folder (default: a new folder under /tmp)
# Uses build-release/ (cmake --preset release), building what is missing.
set -euo pipefail

SIZE_MB=2048
KEEP=0
while [[ $# -gt 0 ]]; do
    case "$1" in
        --size-mb) SIZE_MB="$2"; shift 2 ;;
        --keep) KEEP=1; shift ;;
        *) echo "usage: $0 [--size-mb N] [--keep]" >&2; exit 2 ;;
    esac
done

SOURCE_DIR="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="$SOURCE_DIR/build-release"
WORK="${BENCH_DIR:-$(mktemp -d /tmp/vorlen-install-bench.XXXXXX)}"
mkdir -p "$WORK"
NGINX_PID_FILE="$WORK/nginx/nginx.pid"

cleanup() {
    if [[ -f "$NGINX_PID_FILE" ]]; then
        kill "$(cat "$NGINX_PID_FILE")" 2>/dev/null || true
        for _ in $(seq 50); do [[ -f "$NGINX_PID_FILE" ]] || break; sleep 0.1; done
    fi
    if [[ $KEEP -eq 0 && -z "${BENCH_DIR:-}" ]]; then rm -rf "$WORK"; fi
}
trap cleanup EXIT

for tool in nginx aria2c zstd openssl jq /usr/bin/time base64; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool (see scripts/apt-packages.txt)" >&2; exit 1; }
done

echo "== build (release preset)"
if [[ ! -f "$BUILD_DIR/build.ninja" ]]; then cmake --preset release -S "$SOURCE_DIR" >/dev/null; fi
cmake --build "$BUILD_DIR" --target engine-host make-release >/dev/null
HOST="$BUILD_DIR/engine-host"
MAKE_RELEASE="$BUILD_DIR/make-release"

# ---------------------------------------------------------------- content
INPUT="$WORK/input"
if [[ ! -f "$WORK/input.done" ]]; then
    echo "== making about ${SIZE_MB} MB of game files"
    set +o pipefail  # the generators end on SIGPIPE once head has enough
    rm -rf "$INPUT"; mkdir -p "$INPUT/bin" "$INPUT/data/large" "$INPUT/data/small/random" "$INPUT/data/small/text"
    unit=$(( SIZE_MB * 1024 * 1024 / 32 ))  # one thirty-second of the total
    printf '#!/bin/sh\necho maravel vorlen\n' > "$INPUT/bin/vorlen"; chmod 755 "$INPUT/bin/vorlen"
    # Large incompressible files (about half).
    for i in 1 2 3 4; do head -c $(( unit * 4 )) /dev/urandom > "$INPUT/data/large/random-$i.pak"; done
    # Large compressible files: Base64 text (about 3/4 after zstd) and log-like lines.
    head -c $(( unit * 3 )) /dev/urandom | base64 -w 76 | head -c $(( unit * 4 )) > "$INPUT/data/large/text.b64"
    yes "frame=000123 level=info subsystem=render msg=\"texture streamed\" mip=4 bytes=65536" \
        | head -c $(( unit * 4 )) > "$INPUT/data/large/log.txt"
    # Many small files, random and compressible (8 KiB to 96 KiB).
    head -c $(( unit * 3 )) /dev/urandom > "$WORK/blob-random"
    (cd "$INPUT/data/small/random" && split -a 5 -b 48K -d "$WORK/blob-random" r)
    head -c $(( unit * 2 )) /dev/urandom | base64 -w 100 > "$WORK/blob-text"
    (cd "$INPUT/data/small/text" && split -a 5 -C 96K -d "$WORK/blob-text" t)
    rm -f "$WORK/blob-random" "$WORK/blob-text"
    set -o pipefail
    touch "$WORK/input.done"
fi
echo "   $(find "$INPUT" -type f | wc -l) files, $(du -sm "$INPUT" | cut -f1) MB"

SERVED="$WORK/served"
if [[ ! -f "$WORK/served.done" ]]; then
    echo "== make-release build"
    rm -rf "$SERVED"
    "$MAKE_RELEASE" keygen --private "$WORK/release.key" > "$WORK/release.pub"
    "$MAKE_RELEASE" build --input "$INPUT" --out "$SERVED" --private "$WORK/release.key" \
        --game-id maravelvorlen --channel stable --platform linux-x86_64 --version 1.0.0 --sequence 1 >/dev/null
    touch "$WORK/served.done"
fi
LATEST="$SERVED/releases/stable/linux-x86_64/latest.json"
jq -r .payload "$LATEST" | base64 -d > "$WORK/manifest.json"
echo "   $(ls "$SERVED/chunks" | wc -l) chunk files, $(du -sm "$SERVED/chunks" | cut -f1) MB stored"

# ---------------------------------------------------------------- TLS and nginx
TLS="$WORK/tls"
mkdir -p "$TLS"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=vorlen-bench-ca \
    -keyout "$TLS/ca.key" -out "$TLS/ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1 \
    -keyout "$TLS/server.key" -out "$TLS/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > "$TLS/ext.cnf"
openssl x509 -req -in "$TLS/server.csr" -CA "$TLS/ca.pem" -CAkey "$TLS/ca.key" -CAcreateserial -days 2 \
    -extfile "$TLS/ext.cnf" -out "$TLS/server.pem" 2>/dev/null

mkdir -p "$WORK/nginx/logs" "$WORK/nginx/temp"
USER_LINE=""
[[ $EUID -eq 0 ]] && USER_LINE="user root;"
start_nginx() {
    cat > "$WORK/nginx/nginx.conf" <<CONF
$USER_LINE
worker_processes 4;
daemon on;
pid $NGINX_PID_FILE;
error_log $WORK/nginx/logs/error.log warn;
events { worker_connections 512; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    keepalive_requests 100000;
    default_type application/octet-stream;
    client_body_temp_path $WORK/nginx/temp/body;
    proxy_temp_path $WORK/nginx/temp/proxy;
    fastcgi_temp_path $WORK/nginx/temp/fastcgi;
    uwsgi_temp_path $WORK/nginx/temp/uwsgi;
    scgi_temp_path $WORK/nginx/temp/scgi;
    server {
        listen 127.0.0.1:$PORT ssl;
        ssl_certificate $TLS/server.pem;
        ssl_certificate_key $TLS/server.key;
        root $SERVED;
    }
}
CONF
    nginx -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" 2>>"$WORK/nginx/logs/start.log"
}
for _ in $(seq 20); do
    PORT=$(shuf -i 20000-60000 -n 1)
    if start_nginx; then break; fi
    PORT=""
done
[[ -n "$PORT" ]] || { echo "nginx did not start; see $WORK/nginx/logs" >&2; exit 1; }
BASE_URL="https://127.0.0.1:$PORT/"
curl -sf --cacert "$TLS/ca.pem" -o /dev/null "${BASE_URL}releases/stable/linux-x86_64/latest.json" \
    || { echo "nginx does not serve the release" >&2; exit 1; }
echo "== serving at $BASE_URL"

cat > "$WORK/launcher.json" <<JSON
{"id":"maravelvorlen","channel":"stable","releaseBaseUrl":"$BASE_URL","publicKey":"$(tr -d '\n' < "$WORK/release.pub")","platforms":{"linux-x86_64":{"executable":"bin/vorlen","args":[]}}}
JSON

# ---------------------------------------------------------------- measuring
# measure NAME COMMAND...: runs under /usr/bin/time -v; sets NAME_wall (s) and NAME_rss (KiB).
measure() {
    local name="$1"; shift
    local report="$WORK/time-$name.txt"
    /usr/bin/time -v -o "$report" "$@"
    local wall rss
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$report" \
        | awk -F: '{ if (NF==3) print $1*3600+$2*60+$3; else print $1*60+$2 }')
    rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$report")
    printf -v "${name}_wall" '%s' "$wall"
    printf -v "${name}_rss" '%s' "$rss"
}
drop_caches() { sync; if [[ -w /proc/sys/vm/drop_caches ]]; then echo 3 > /proc/sys/vm/drop_caches; fi; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

ROOT="$WORK/root"
rm -rf "$ROOT"
echo "== engine-host install into an empty root"
drop_caches
measure install "$HOST" --config "$WORK/launcher.json" --root "$ROOT" --ca-file "$TLS/ca.pem" install \
    > "$WORK/install.out" 2> "$WORK/install.err"

echo "== baseline: aria2c -j 8, zstd -d, openssl dgst -sha256"
BASE="$WORK/baseline"
rm -rf "$BASE"; mkdir -p "$BASE/dl" "$BASE/out"
# One line per distinct chunk; compressed chunks get a .zst name so zstd takes them.
jq -r '[.files[].chunks[]] | unique_by(.downloadSha256)[] | [.downloadSha256, .encoding] | @tsv' \
    "$WORK/manifest.json" | while IFS=$'\t' read -r digest encoding; do
        name="$digest"; [[ $encoding == zstd ]] && name="$digest.zst"
        printf '%schunks/%s\n  out=%s\n' "$BASE_URL" "$digest" "$name"
    done > "$BASE/urls.txt"
cat > "$BASE/pipeline.sh" <<SH
set -e
aria2c -q -j 8 --ca-certificate="$TLS/ca.pem" --file-allocation=none --allow-overwrite=true \
    --auto-file-renaming=false -d "$BASE/dl" -i "$BASE/urls.txt"
find "$BASE/dl" -name '*.zst' -print0 | xargs -0 -r zstd -d -q -f --output-dir-flat "$BASE/out"
find "$BASE/out" "$BASE/dl" -type f ! -name '*.zst' -print0 | xargs -0 -r openssl dgst -sha256 > "$BASE/digests.txt"
SH
drop_caches
measure baseline bash "$BASE/pipeline.sh"

DIR=$(jq -r '.current.directory' "$ROOT/state.json")
GAME="$ROOT/versions/$DIR/game"
echo "== engine-host verify vs openssl dgst -sha256"
drop_caches
measure dgst bash -c "cd '$GAME' && find . -type f -print0 | sort -z | xargs -0 openssl dgst -sha256 > '$WORK/dgst.txt'"
drop_caches
measure verify "$HOST" --config "$WORK/launcher.json" --root "$ROOT" verify > "$WORK/verify.out" 2> "$WORK/verify.err"

echo "== repair of the intact installation"
measure repair "$HOST" --config "$WORK/launcher.json" --root "$ROOT" --ca-file "$TLS/ca.pem" install \
    > "$WORK/repair.out" 2> "$WORK/repair.err"
repair_line=$(grep '"phase":"complete"' "$WORK/repair.err" | tail -1)
repair_downloaded=$(jq -r .downloaded <<<"$repair_line")
repair_reused=$(jq -r .reused <<<"$repair_line")
total=$(jq -r .total <<<"$repair_line")
install_downloaded=$(grep '"phase":"complete"' "$WORK/install.err" | tail -1 | jq -r .downloaded)

echo
printf '%-34s %10s %12s\n' "measurement" "wall (s)" "peak (MiB)"
printf '%-34s %10s %12s\n' "engine-host install" "$install_wall" "$(mib "$install_rss")"
printf '%-34s %10s %12s\n' "aria2c + zstd -d + openssl dgst" "$baseline_wall" "$(mib "$baseline_rss")"
printf '%-34s %10s\n' "  ratio install / baseline" "$(ratio "$install_wall" "$baseline_wall")"
printf '%-34s %10s %12s\n' "engine-host verify" "$verify_wall" "$(mib "$verify_rss")"
printf '%-34s %10s %12s\n' "openssl dgst -sha256" "$dgst_wall" "$(mib "$dgst_rss")"
printf '%-34s %10s\n' "  ratio verify / dgst" "$(ratio "$verify_wall" "$dgst_wall")"
printf '%-34s %10s %12s\n' "engine-host repair (intact)" "$repair_wall" "$(mib "$repair_rss")"
echo
echo "release: $total bytes; install downloaded $install_downloaded bytes"
echo "repair: downloaded $repair_downloaded bytes, reused $repair_reused of $total"
