#!/usr/bin/env bash
# The demo: deckwatch run as the host runs it, against the scenario
# worlds/demo.json. A person opens a deck, drags and resizes its window,
# clicks into the slide, zooms in, answers a sheet, switches to Finder and
# back; then the host asks about two regions of the slide and the pointer
# crosses them. What the person does is told as it happens (lines starting
# with "--"); every line the agent writes is shown as it comes, after the
# seconds since the start and a short label. At the end the host closes the
# agent's standard input and the agent's exit status is shown.
#
# The run is also kept in OUT_DIR: demo.txt (what was shown), stream.tsv
# (every line with its time: "SECONDS<TAB>out|in|story|end<TAB>TEXT", the
# agent's exit last) and
# demo.html, a page that draws the stream (tools/viewer/render.py; made when
# python3 is there).
#
#   worlds/demo.sh [BIN_DIR [OUT_DIR]]   (default: build/bin next to this
#                                         script, and BIN_DIR/../demo)
#
# Needs bash and coreutils; python3 for the page.
set -euo pipefail

here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
bin=${1:-$here/../build/bin}
agent=$bin/deckwatch
world=$here/demo.json
out=${2:-$bin/../demo}

if [[ ! -x $agent ]]; then
    echo "No deckwatch at $agent: build it first (make build)."
    exit 0
fi

# The host's interest, sent at 8.6 s: the slide canvas as the agent last
# reported it (after the resize and the zoom to 125%), with two regions on
# the slide: the title box and a picture.
interest='{"interest":{"bounds":{"x":483,"y":287,"width":1200,"height":675},"regions":[{"x":100,"y":60,"width":1000,"height":120},{"x":700,"y":300,"width":400,"height":300}]}}'

# What happens when, in seconds from the start; the times match the
# scenario's timeline. "send" and "close" are the host's own actions.
story=(
    "0.0|Marrowby (the host) is in front and starts deckwatch; PowerPoint is not running"
    "1.0|The person opens Pitch.pptx: PowerPoint launches, its window appears and comes to the front"
    "2.0|The person drags the window by its title bar, from (100, 80) to (300, 140)"
    "3.0|The person resizes the window to 1340 x 830, then 1400 x 860"
    "4.0|The person clicks into the slide at (1000, 600)"
    "4.8|The person pinches to zoom; the zoom goes from 100% to 125%"
    "5.6|A sheet asks whether to save the changes"
    "6.3|The person presses Return; the sheet closes"
    "7.0|The person switches to Finder, and clicks into its window at 7.5 s"
    "8.0|The person switches back to PowerPoint"
    "8.6|send"
    "9.0|The pointer enters the title box"
    "9.5|The pointer leaves it"
    "10.0|The pointer enters the picture"
    "10.5|The pointer leaves it"
    "11.2|close"
)

# Microseconds since the epoch, whatever the locale's decimal mark.
micros() { local t=${EPOCHREALTIME}; REPLY=${t//[.,]/}; }

micros
start=$REPLY

# Seconds since the start, as 0.000, into REPLY.
elapsed() {
    micros
    local us=$((REPLY - start))
    printf -v REPLY '%d.%03d' $((us / 1000000)) $((us / 1000 % 1000))
}

# Sleeps until `seconds` (text such as 4.85) after the start, less `early`
# microseconds.
sleepUntil() {
    local seconds=$1 early=${2:-0} whole frac
    whole=${seconds%%.*}
    frac=${seconds#*.}
    [[ $seconds == *.* ]] || frac=0
    frac=${frac}000000
    local target=$((whole * 1000000 + 10#${frac:0:6} - early))
    micros
    local wait=$((target - (REPLY - start)))
    if ((wait > 0)); then
        printf -v wait '%d.%06d' $((wait / 1000000)) $((wait % 1000000))
        sleep "$wait"
    fi
}

# The host's side of the agent's standard input, and the story told on the
# terminal (fd 3). Told a little ahead of time, so that each step shows
# before the lines it causes. When this ends, the agent's input closes.
host() {
    local entry at text
    for entry in "${story[@]}"; do
        at=${entry%%|*}
        text=${entry#*|}
        sleepUntil "$at" 30000
        case $text in
        send)
            sleepUntil "$at"
            printf -- '-- %5s s  The host sends its interest: %s\n' "$at" "$interest" >&3
            printf '%s\tin\t%s\n' "$at" "$interest" >&4
            printf '%s\n' "$interest"
            ;;
        close)
            sleepUntil "$at"
            printf -- '-- %5s s  The host closes the agent'"'"'s standard input\n' "$at" >&3
            printf '%s\tstory\t%s\n' "$at" "The host closes the agent's standard input" >&4
            return 0
            ;;
        *)
            printf -- '-- %5s s  %s\n' "$at" "$text" >&3
            printf '%s\tstory\t%s\n' "$at" "$text" >&4
            ;;
        esac
    done
}

# A short label for one line of the agent, into REPLY.
label() {
    local line=$1
    REPLY='?'
    [[ $line =~ \"t\":\"([a-z]+)\" ]] || return 0
    REPLY=${BASH_REMATCH[1]}
    case $REPLY in
    input) [[ $line =~ \"kind\":\"([a-z]+)\" ]] && REPLY="input ${BASH_REMATCH[1]}" ;;
    pointer) [[ $line == *'"inside":true'* ]] && REPLY="pointer in" || REPLY="pointer out" ;;
    esac
}

# The agent's lines as they come.
show() {
    local line
    while IFS= read -r line; do
        elapsed
        local at=$REPLY
        label "$line"
        printf '   %6s  %-13s %s\n' "$at" "$REPLY" "$line"
        printf '%s\tout\t%s\n' "$at" "$line" >&4
    done
}

mkdir -p "$out"
out=$(cd -- "$out" && pwd)
recording=$out/stream.tsv

run() {
    echo "deckwatch against worlds/demo.json; times in seconds since the start"
    exec 3>&1 4>"$recording"
    set +e +o pipefail
    host | DECKSIM_WORLD=$world "$agent" | show
    local statuses=("${PIPESTATUS[@]}")
    set -e -o pipefail
    exec 3>&- 4>&-
    elapsed
    printf '%s\tend\t%s\n' "$REPLY" "deckwatch exited with status ${statuses[1]}" >>"$recording"
    echo "deckwatch exited with status ${statuses[1]}"
}
run | tee "$out/demo.txt"
if command -v python3 >/dev/null; then
    python3 "$here/../tools/viewer/render.py" "$recording" --world "$world" -o "$out/demo.html" --title "deckwatch demo"
    echo "The stream as a page: $out/demo.html"
fi
