#!/usr/bin/env bash
# What the launcher costs at rest, and how its window first appears.
#
# Starts each given launcher under a display of its own (Xvfb with openbox),
# with its own HOME and XDG folders, and measures:
#   start     a screenshot every 50 ms from exec (first_frames.py): the time
#             to the first frame that shows the page, and the colours seen
#             before it
#   turning   the news carousel turning: after 10 s, CPU share (of one core)
#             of the launcher and of each WebKit process over 10 s, and PSS
#   minimised the window minimised, the same figures
#   reduced   the window restored, reduced effects switched on in Settings,
#             the same figures
# With several launchers, rounds run them back to back (A B A B ...), so that
# the shared machine's load falls on both alike; the summary gives the median
# of each figure over the rounds.
#
# Usage: bench/idle_bench.sh [--runs N] [--shots DIR] LAUNCHER...
#   --runs N     rounds (default 3)
#   --shots DIR  also keep, from the first round, screenshots of the launcher,
#                of Settings and of an opened article for each launcher
#                (DIR/<n>-launcher.png ...; n is the launcher's position) and
#                the start-up frames up to the page (DIR/<n>-start/)
#   BENCH_DISPLAY  the X display number to use (default 72)
# The carousel turns only with two news articles or more: use a launcher
# built against the demo content host with the host running (README, "The
# demo"), or one whose news source answers.
set -euo pipefail

RUNS=3
SHOTS=
while [[ $# -gt 0 ]]; do
    case "$1" in
        --runs) RUNS="$2"; shift 2 ;;
        --shots) SHOTS="$2"; shift 2 ;;
        -*) echo "usage: $0 [--runs N] [--shots DIR] LAUNCHER..." >&2; exit 2 ;;
        *) break ;;
    esac
done
[[ $# -ge 1 ]] || { echo "usage: $0 [--runs N] [--shots DIR] LAUNCHER..." >&2; exit 2; }
LAUNCHERS=()
for launcher in "$@"; do
    [[ -x "$launcher" ]] || { echo "idle_bench: $launcher is not an executable" >&2; exit 2; }
    LAUNCHERS+=("$(cd "$(dirname "$launcher")" && pwd)/$(basename "$launcher")")
done
for tool in Xvfb openbox xdotool import; do
    command -v "$tool" >/dev/null || { echo "idle_bench: $tool is missing (scripts/setup installs it)" >&2; exit 2; }
done

WORK=$(mktemp -d /tmp/vorlen-idle-bench.XXXXXX)
[[ -z "$SHOTS" ]] || mkdir -p "$SHOTS"
export DISPLAY=":${BENCH_DISPLAY:-72}"
TICKS=$(getconf CLK_TCK)
SCREEN_W=1280 SCREEN_H=860
HERE="$(cd "$(dirname "$0")" && pwd)"

XVFB_PID= WM_PID= LAUNCHER_PID=
cleanup() {
    [[ -z "$LAUNCHER_PID" ]] || kill "$LAUNCHER_PID" 2>/dev/null || true
    [[ -z "$WM_PID" ]] || kill "$WM_PID" 2>/dev/null || true
    [[ -z "$XVFB_PID" ]] || kill "$XVFB_PID" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

# -br: a black root, so that nothing the launcher draws is mistaken for it.
Xvfb "$DISPLAY" -screen 0 "${SCREEN_W}x${SCREEN_H}x24" -br -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
openbox >"$WORK/openbox.log" 2>&1 &
WM_PID=$!
sleep 1

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# The launcher and every process below it (the WebKit processes).
process_tree() {
    local pids=("$1") index=0
    while [[ $index -lt ${#pids[@]} ]]; do
        local parent=${pids[$index]}
        index=$((index + 1))
        for child in $(cat /proc/"$parent"/task/*/children 2>/dev/null); do pids+=("$child"); done
    done
    echo "${pids[@]}"
}

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
pss_kb() { awk '/^Pss:/ { print $2 }' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }
# A short stable name for each process kind.
kind() {
    case "$(cat "/proc/$1/comm" 2>/dev/null)" in
        WebKitWebProces*) echo web ;;
        WebKitNetworkPr*) echo network ;;
        vorlen-launcher) echo launcher ;;
        *) echo other ;;
    esac
}

# Prints "state kind cpu% pss_mb" lines for the 10 s that follow, one per
# process kind, and "state all - pss_mb" for the whole tree.
measure() {
    local state=$1 pids start_ticks=() end_ticks
    pids=($(process_tree "$LAUNCHER_PID"))
    for pid in "${pids[@]}"; do start_ticks+=("$(cpu_ticks "$pid")"); done
    sleep 10
    local total=0 i=0
    declare -A cpu=() pss=()
    for pid in "${pids[@]}"; do
        local k; k=$(kind "$pid")
        end_ticks=$(cpu_ticks "$pid")
        local used=$((end_ticks - ${start_ticks[$i]}))
        local kb; kb=$(pss_kb "$pid")
        cpu[$k]=$(( ${cpu[$k]:-0} + used ))
        pss[$k]=$(( ${pss[$k]:-0} + kb ))
        total=$((total + kb))
        i=$((i + 1))
    done
    for k in launcher web network other; do
        [[ -n "${pss[$k]:-}" ]] || continue
        awk -v s="$state" -v k="$k" -v t="${cpu[$k]}" -v hz="$TICKS" -v kb="${pss[$k]}" \
            'BEGIN { printf "%s %s %.1f %.0f\n", s, k, 100 * t / hz / 10, kb / 1024 }'
    done
    awk -v s="$state" -v kb="$total" 'BEGIN { printf "%s all - %.0f\n", s, kb / 1024 }'
}

window_id() {
    for _ in $(seq 100); do
        local id
        id=$(xdotool search --onlyvisible --pid "$LAUNCHER_PID" 2>/dev/null | head -n1 || true)
        [[ -n "$id" ]] && { echo "$id"; return; }
        sleep 0.1
    done
    return 1
}

# Clicks at a point given relative to the window's top left corner.
click_at() {
    local id=$1 x=$2 y=$3 X Y WIDTH HEIGHT
    eval "$(xdotool getwindowgeometry --shell "$id")"
    xdotool mousemove $((X + x)) $((Y + y)) click 1
}

# The three screenshots that show the page's look, for comparing builds.
take_shots() {
    local id=$1 prefix=$2
    xdotool mousemove 0 0
    sleep 1
    import -window root "$prefix-launcher.png"
    click_at "$id" 875 22; sleep 3            # Settings
    import -window root "$prefix-settings.png"
    xdotool key Escape; sleep 1
    click_at "$id" 700 260; sleep 3           # the current news slide
    import -window root "$prefix-article.png"
    xdotool key Escape; sleep 1
    xdotool mousemove 0 0
}

# One launcher, one round: start-up frames, then the three resting states.
run_once() {
    local launcher=$1 label=$2 round=$3
    local home="$WORK/home-$label-$round" frames="$WORK/frames-$label-$round"
    mkdir -p "$home/run" "$frames"
    chmod 700 "$home/run"
    "$HERE/first_frames.py" "$frames" 20 >"$WORK/start" &
    local capture=$!
    for _ in $(seq 100); do [[ -f "$frames/ready" ]] && break; sleep 0.05; done
    local t0; t0=$(now_ms)
    HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
        XDG_CACHE_HOME="$home/cache" XDG_STATE_HOME="$home/state" \
        "$launcher" >"$WORK/launcher-$label-$round.log" 2>&1 &
    LAUNCHER_PID=$!
    echo "$t0" >"$frames/t0"
    wait "$capture" || true
    sed 's/^/start /' "$WORK/start"
    [[ -z "$SHOTS" || $round -ne 1 ]] || cp -r "$frames" "$SHOTS/$label-start"

    local rest=$((10000 - ($(now_ms) - t0)))
    [[ $rest -le 0 ]] || sleep "$(awk -v ms="$rest" 'BEGIN { print ms / 1000 }')"
    measure turning
    local id; id=$(window_id)
    if [[ -n "$SHOTS" && $round -eq 1 ]]; then take_shots "$id" "$SHOTS/$label"; fi
    xdotool windowminimize "$id"
    sleep 2
    measure minimised
    xdotool windowactivate "$id" 2>/dev/null || xdotool windowmap "$id"
    sleep 1
    click_at "$id" 875 22; sleep 3            # Settings
    click_at "$id" 830 293; sleep 1           # Reduce visual effects
    xdotool key Escape
    sleep 2
    measure reduced
    kill "$LAUNCHER_PID" 2>/dev/null || true
    wait "$LAUNCHER_PID" 2>/dev/null || true
    LAUNCHER_PID=
}

echo "load: $(uptime)"
RESULTS="$WORK/results"
: >"$RESULTS"
for round in $(seq "$RUNS"); do
    for n in "${!LAUNCHERS[@]}"; do
        label=$((n + 1))
        echo "== round $round, launcher $label: ${LAUNCHERS[$n]}"
        run_once "${LAUNCHERS[$n]}" "$label" "$round" >"$WORK/round"
        cat "$WORK/round"
        sed "s/^/$label /" "$WORK/round" >>"$RESULTS"
    done
done

echo
echo "median of $RUNS rounds (CPU in % of one core over 10 s, PSS in MB; load now: $(uptime | sed 's/.*load/load/'))"
printf '%-8s %-10s %-9s %8s %8s\n' launcher state process cpu pss
awk '$2 != "start" { key = $1 " " $2 " " $3; cpu[key] = cpu[key] " " $4; pss[key] = pss[key] " " $5; if (!(key in seen)) { seen[key] = 1; order[++n] = key } }
     function median(list,   v, c, i, j, t) {
         c = split(list, v, " ")
         if (v[1] == "-") return "-"
         for (i = 1; i <= c; i++) for (j = i + 1; j <= c; j++) if (v[j] + 0 < v[i] + 0) { t = v[i]; v[i] = v[j]; v[j] = t }
         return v[int((c + 1) / 2)]
     }
     END { for (i = 1; i <= n; i++) { split(order[i], k, " "); printf "%-8s %-10s %-9s %8s %8s\n", k[1], k[2], k[3], median(cpu[order[i]]), median(pss[order[i]]) } }' "$RESULTS"
awk '$2 == "start" && $3 != "colours_before_page" { v[$1 " " $3] = v[$1 " " $3] " " $4 }
     END { for (k in v) { split(k, p, " "); printf "launcher %s: %s per round:%s\n", p[1], p[2], v[k] } }' "$RESULTS" | sort
awk '$2 == "start" && $3 == "colours_before_page" { line = "launcher " $1 ": colours before the page:"; for (i = 4; i <= NF; i++) line = line " " $i; print line }' "$RESULTS" | sort -u
