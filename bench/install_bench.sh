#!/usr/bin/env bash
# Install, update and verification benchmark of engine-host against an
# honest baseline that does the same work with the same parallelism.
#
# Builds releases with make-release, serves them with nginx over HTTPS on
# 127.0.0.1 (certificate authority made on the spot, stopped at the end)
# and runs, RUNS rounds, each pair back to back:
#   install   engine-host install of the mixed release into an empty root
#     vs      aria2c (8 connections), 8 parallel zstd -d, then every game
#             file assembled from its chunks, hashed and flushed 8-wide
#             (install-baseline assemble)
#   verify    engine-host verify of that warm installation
#     vs      install-baseline verify, 1 MiB reads, 1 thread and 8 threads
#   update    engine-host install of a release that changes about an eighth
#             of the bytes, over the fresh install of the same round
#   small     20,480 files of 16 KiB vs 8 files of 40 MiB (same bytes):
#             install and verify of each
# Every run reports wall time, CPU seconds (user+sys), peak memory and bytes
# written (write_bytes of /proc/PID/io, children included). The summary
# gives the median of the rounds and, for each pair, the median of the
# per-round ratios.
#
# Usage: bench/install_bench.sh [--size-mb N] [--runs N] [--before ENGINE_HOST] [--keep]
#   --size-mb  size of the mixed release (default 2048); the small/large pair is 320 MiB
#              (plus a small executable each)
#   --before   a second engine-host (for example one built from an older commit),
#              run back to back with this tree's before each engine run
#   BENCH_DIR  work folder (default: a new folder under /tmp); content is kept there between runs
#   BENCH_PORT nginx port on 127.0.0.1 (default: a free one drawn at random)
# Uses build-release/ (cmake --preset release), building what is missing.
# Page caches are not dropped: both sides of a pair read warm server files.
set -euo pipefail

SIZE_MB=2048
RUNS=3
BEFORE=""
KEEP=0
while [[ $# -gt 0 ]]; do
    case "$1" in
        --size-mb) SIZE_MB="$2"; shift 2 ;;
        --runs) RUNS="$2"; shift 2 ;;
        --before) BEFORE="$(realpath "$2")"; shift 2 ;;
        --keep) KEEP=1; shift ;;
        *) echo "usage: $0 [--size-mb N] [--runs N] [--before ENGINE_HOST] [--keep]" >&2; exit 2 ;;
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
cmake --build "$BUILD_DIR" --target engine-host make-release install-baseline >/dev/null
HOST="$BUILD_DIR/engine-host"
MAKE_RELEASE="$BUILD_DIR/make-release"
BASELINE_TOOL="$BUILD_DIR/install-baseline"

# ---------------------------------------------------------------- content
# random_file PATH BYTES, text_file PATH BYTES: incompressible bytes, and
# Base64 text (about 3/4 after zstd).
random_file() { head -c "$2" /dev/urandom > "$1"; }
text_file() { head -c $(( $2 * 3 / 4 + 4096 )) /dev/urandom | base64 -w 76 | head -c "$2" > "$1"; }

make_inputs() {
    set +o pipefail  # the generators end on SIGPIPE once head has enough
    local unit=$(( SIZE_MB * 1024 * 1024 / 32 ))  # one thirty-second of the mixed release
    local in="$WORK/input/main"
    rm -rf "$WORK/input"; mkdir -p "$in/bin" "$in/data/large" "$in/data/small/random" "$in/data/small/text"
    printf '#!/bin/sh\necho maravel vorlen\n' > "$in/bin/vorlen"; chmod 755 "$in/bin/vorlen"
    # Half in four large incompressible files, the rest compressible or small.
    for i in 1 2 3 4; do random_file "$in/data/large/random-$i.pak" $(( unit * 4 )); done
    text_file "$in/data/large/text.b64" $(( unit * 4 ))
    yes "frame=000123 level=info subsystem=render msg=\"texture streamed\" mip=4 bytes=65536" \
        | head -c $(( unit * 4 )) > "$in/data/large/log.txt"
    random_file "$WORK/blob" $(( unit * 3 ))
    (cd "$in/data/small/random" && split -a 5 -b 48K -d "$WORK/blob" r)
    text_file "$WORK/blob" $(( unit * 2 ))
    (cd "$in/data/small/text" && split -a 5 -C 96K -d "$WORK/blob" t)
    # The update: one large random file (an eighth of the bytes) is new.
    cp -al "$in" "$WORK/input/update"
    rm "$WORK/input/update/data/large/random-1.pak"
    random_file "$WORK/input/update/data/large/random-1.pak" $(( unit * 4 ))
    # 20,480 files of 16 KiB and 8 files of 40 MiB, half random, half text.
    mkdir -p "$WORK/input/small/random" "$WORK/input/small/text" "$WORK/input/large/data"
    random_file "$WORK/blob" $(( 160 << 20 ))
    (cd "$WORK/input/small/random" && split -a 5 -b 16K -d "$WORK/blob" r)
    text_file "$WORK/blob" $(( 160 << 20 ))
    (cd "$WORK/input/small/text" && split -a 5 -b 16K -d "$WORK/blob" t)
    for name in small large; do
        mkdir -p "$WORK/input/$name/bin"; cp "$in/bin/vorlen" "$WORK/input/$name/bin/vorlen"
    done
    for i in 1 2 3 4; do
        random_file "$WORK/input/large/data/random-$i.pak" $(( 40 << 20 ))
        text_file "$WORK/input/large/data/text-$i.b64" $(( 40 << 20 ))
    done
    rm -f "$WORK/blob"
    set -o pipefail
}

# make_release NAME VERSION SEQUENCE: $WORK/www/NAME serves input/NAME.
make_release() {
    rm -rf "$WORK/www/$1"
    "$MAKE_RELEASE" build --input "$WORK/input/$1" --out "$WORK/www/$1" --private "$WORK/release.key" \
        --game-id maravelvorlen --channel stable --platform linux-x86_64 --version "$2" --sequence "$3" >/dev/null
    jq -r .payload "$WORK/www/$1/releases/stable/linux-x86_64/latest.json" | base64 -d > "$WORK/manifest-$1.json"
}

if [[ ! -f "$WORK/content-$SIZE_MB.done" ]]; then
    rm -f "$WORK"/content-*.done
    echo "== making the game files (${SIZE_MB} MB mixed release, 320 MiB small/large pair)"
    make_inputs
    echo "== make-release build"
    rm -f "$WORK/release.key"
    "$MAKE_RELEASE" keygen --private "$WORK/release.key" > "$WORK/release.pub"
    make_release main 1.0.0 1
    make_release update 1.0.1 2
    make_release small 1.0.0 1
    make_release large 1.0.0 1
    touch "$WORK/content-$SIZE_MB.done"
fi
for name in main update small large; do
    echo "   $name: $(jq '.files | length' "$WORK/manifest-$name.json") files, $(jq .totalBytes "$WORK/manifest-$name.json") bytes, $(ls "$WORK/www/$name/chunks" | wc -l) chunk files"
done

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
        root $WORK/www;
    }
}
CONF
    nginx -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" 2>>"$WORK/nginx/logs/start.log"
}
PORT=""
for _ in $(seq 20); do
    PORT=${BENCH_PORT:-$(shuf -i 20000-60000 -n 1)}
    if start_nginx; then break; fi
    PORT=""
    [[ -z "${BENCH_PORT:-}" ]] || break
done
[[ -n "$PORT" ]] || { echo "nginx did not start; see $WORK/nginx/logs" >&2; exit 1; }
BASE_URL="https://127.0.0.1:$PORT"
curl -sf --cacert "$TLS/ca.pem" -o /dev/null "$BASE_URL/main/releases/stable/linux-x86_64/latest.json" \
    || { echo "nginx does not serve the release" >&2; exit 1; }
echo "== serving at $BASE_URL"
for name in main update small large; do
    cat > "$WORK/launcher-$name.json" <<JSON
{"id":"maravelvorlen","channel":"stable","releaseBaseUrl":"$BASE_URL/$name/","publicKey":"$(tr -d '\n' < "$WORK/release.pub")","platforms":{"linux-x86_64":{"executable":"bin/vorlen","args":[]}}}
JSON
done

# ---------------------------------------------------------------- baseline inputs
# One line per distinct chunk for aria2c (compressed ones get a .zst name so
# zstd takes them, and leaves the chunk under its plain name), the folders
# to make, and the assembly and verification lists.
BASE="$WORK/baseline"
rm -rf "$BASE"; mkdir -p "$BASE"
M="$WORK/manifest-main.json"
jq -r '[.files[].chunks[]] | unique_by(.downloadSha256)[] | [.downloadSha256, .encoding] | @tsv' "$M" \
    | while IFS=$'\t' read -r digest encoding; do
        name="$digest"; [[ $encoding == zstd ]] && name="$digest.zst"
        printf '%s/main/chunks/%s\n  out=%s\n' "$BASE_URL" "$digest" "$name"
    done > "$BASE/urls.txt"
jq -r --arg out "$BASE/game" '.files[].path | $out + "/" + (split("/")[:-1] | join("/"))' "$M" | sort -u > "$BASE/folders.txt"
jq -r --arg out "$BASE/game" --arg dl "$BASE/dl" \
    '.files[] | "F \(.sha256) \($out)/\(.path)", (.chunks[] | "C \($dl)/\(.downloadSha256)")' "$M" > "$BASE/assemble.txt"
cat > "$BASE/install.sh" <<SH
set -e
mkdir -p "$BASE/dl"
aria2c -q -j 8 --ca-certificate="$TLS/ca.pem" --file-allocation=none --allow-overwrite=true \
    --auto-file-renaming=false -d "$BASE/dl" -i "$BASE/urls.txt"
find "$BASE/dl" -name '*.zst' -print0 | xargs -0 -r -P 8 -n 16 zstd -d -q -f
xargs -d '\n' mkdir -p < "$BASE/folders.txt"
"$BASELINE_TOOL" assemble "$BASE/assemble.txt" 8
SH

# ---------------------------------------------------------------- measuring
RESULTS="$WORK/results.tsv"
: > "$RESULTS"
# measure ROUND NAME COMMAND...: one run under /usr/bin/time -v, its write_bytes
# read from the wrapping shell once the command has been reaped. Appends
# "round name wall cpu peak_kib write_bytes" to the results.
measure() {
    local round="$1" name="$2"; shift 2
    local report="$WORK/time-$name.txt" io="$WORK/io-$name.txt"
    /usr/bin/time -v -o "$report" bash -c '"$@" > "'"$WORK/$name.out"'" 2> "'"$WORK/$name.err"'"; rc=$?
        grep "^write_bytes" /proc/$$/io > "'"$io"'"; exit $rc' bash "$@" \
        || { echo "$name failed:"; tail -n 3 "$WORK/$name.err"; exit 1; } >&2
    awk -v round="$round" -v name="$name" -v io="$(awk '{print $2}' "$io")" -F': ' '
        /User time/ { cpu += $2 } /System time/ { cpu += $2 }
        /Maximum resident set size/ { rss = $2 }
        /Elapsed \(wall clock\)/ { n = split($2, p, ":"); wall = (n == 3) ? p[1] * 3600 + p[2] * 60 + p[3] : p[1] * 60 + p[2] }
        END { printf "%s\t%s\t%.2f\t%.2f\t%d\t%.0f\n", round, name, wall, cpu, rss, io }' "$report" >> "$RESULTS"
}

# engines: "after" is this tree's engine-host, "before" the one given with --before.
ENGINES=(after)
[[ -n "$BEFORE" ]] && ENGINES=(before after)
engine_path() { if [[ $1 == before ]]; then echo "$BEFORE"; else echo "$HOST"; fi; }
engine() {  # engine ROUND NAME WHICH RELEASE ROOT COMMAND
    local round="$1" name="$2" which="$3" release="$4" root="$5" command="$6"
    measure "$round" "$name" "$(engine_path "$which")" --config "$WORK/launcher-$release.json" --root "$root" \
        --ca-file "$TLS/ca.pem" "$command"
}
verify_list() {  # verify_list ROOT RELEASE > list
    local dir; dir=$(jq -r '.current.directory' "$1/state.json")
    jq -r --arg game "$1/versions/$dir/game" '.files[] | "\(.sha256) \($game)/\(.path)"' "$WORK/manifest-$2.json"
}

for round in $(seq "$RUNS"); do
    echo "== round $round of $RUNS ($(uptime | sed 's/.*load average/load average/'))"
    for which in "${ENGINES[@]}"; do
        root="$WORK/root-$which"
        rm -rf "$root"
        engine "$round" "$which-install" "$which" main "$root" install
        engine "$round" "$which-verify" "$which" main "$root" verify
        engine "$round" "$which-update" "$which" update "$root" install
        rm -rf "$root"
    done
    rm -rf "$BASE/dl" "$BASE/game"
    measure "$round" baseline-install bash "$BASE/install.sh"
    verify_list_file="$BASE/verify.txt"
    jq -r --arg game "$BASE/game" '.files[] | "\(.sha256) \($game)/\(.path)"' "$M" > "$verify_list_file"
    measure "$round" baseline-verify-1 "$BASELINE_TOOL" verify "$verify_list_file" 1
    measure "$round" baseline-verify-8 "$BASELINE_TOOL" verify "$verify_list_file" 8
    rm -rf "$BASE/dl" "$BASE/game"
    for which in "${ENGINES[@]}"; do
        for release in small large; do
            root="$WORK/root-$which-$release"
            rm -rf "$root"
            engine "$round" "$which-install-$release" "$which" "$release" "$root" install
            engine "$round" "$which-verify-$release" "$which" "$release" "$root" verify
        done
        rm -rf "$WORK/root-$which-small" "$WORK/root-$which-large"
    done
done

# ---------------------------------------------------------------- summary
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "n/a"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column_of() {  # column_of NAME FIELD: the field (3 wall, 4 cpu, 5 peak KiB, 6 write bytes) of every round
    awk -v name="$1" -v field="$2" -F'\t' '$2 == name { print $field }' "$RESULTS"
}
# ratio_of A B FIELD: median over the rounds of A's field divided by B's.
ratio_of() {
    join -t $'\t' <(awk -v n="$1" -v f="$3" -F'\t' '$2 == n { print $1 "\t" $f }' "$RESULTS" | sort) \
                  <(awk -v n="$2" -v f="$3" -F'\t' '$2 == n { print $1 "\t" $f }' "$RESULTS" | sort) \
        | awk -F'\t' '$3 > 0 { printf "%.3f\n", $2 / $3 }' | median
}
bytes_of() { jq .totalBytes "$WORK/manifest-$1.json"; }
rate() {  # rate RELEASE NAME: GB/s of the release's bytes over the median wall time
    awk -v b="$(bytes_of "$1")" -v w="$(column_of "$2" 3 | median)" 'BEGIN { if (w > 0) printf "%.2f", b / w / 1e9; else print "n/a" }'
}

echo
echo "medians of $RUNS rounds; load at the end: $(uptime | sed 's/.*load average/load average/')"
printf '%-26s %9s %9s %10s %12s\n' "run" "wall (s)" "CPU (s)" "peak (MiB)" "written (MB)"
while read -r name; do
    printf '%-26s %9s %9s %10s %12s\n' "$name" "$(column_of "$name" 3 | median)" "$(column_of "$name" 4 | median)" \
        "$(awk -v k="$(column_of "$name" 5 | median)" 'BEGIN { printf "%.1f", k / 1024 }')" \
        "$(awk -v b="$(column_of "$name" 6 | median)" 'BEGIN { printf "%.0f", b / 1e6 }')"
done < <(awk -F'\t' '!seen[$2]++ { print $2 }' "$RESULTS")
echo
echo "pairs (median of the per-round ratios):"
for which in "${ENGINES[@]}"; do
    echo "  $which engine:"
    printf '    %-44s %s\n' "install / baseline, wall" "$(ratio_of "$which-install" baseline-install 3)"
    printf '    %-44s %s\n' "install / baseline, CPU" "$(ratio_of "$which-install" baseline-install 4)"
    printf '    %-44s %s\n' "update / fresh install, wall" "$(ratio_of "$which-update" "$which-install" 3)"
    printf '    %-44s %s\n' "20,480 small / 8 large files, install wall" "$(ratio_of "$which-install-small" "$which-install-large" 3)"
    printf '    %-44s %s\n' "20,480 small / 8 large files, verify wall" "$(ratio_of "$which-verify-small" "$which-verify-large" 3)"
    printf '    %-44s %s\n' "verify / baseline 1 thread, wall" "$(ratio_of "$which-verify" baseline-verify-1 3)"
    printf '    %-44s %s\n' "verify / baseline 8 threads, wall" "$(ratio_of "$which-verify" baseline-verify-8 3)"
    printf '    %-44s %s GB/s\n' "verify of the warm installation" "$(rate main "$which-verify")"
done
if [[ -n "$BEFORE" ]]; then
    echo "  after / before:"
    for run in install verify update install-small verify-small; do
        printf '    %-44s %s (CPU %s)\n' "$run, wall" "$(ratio_of "after-$run" "before-$run" 3)" "$(ratio_of "after-$run" "before-$run" 4)"
    done
fi
echo "raw figures: $RESULTS"
