#!/usr/bin/env bash
# Starts the standalone program on a virtual X display with a fresh HOME, lets it run, asks it to
# quit the way a terminal's Ctrl-C does, and checks that it went down in order.
#
# JUCE's Linux message loop turns SIGINT into a normal application quit (shutdown runs, settings are
# saved, exit code 0); SIGTERM is not handled and would kill the program, so it is not used here.
#
# Usage: standalone-smoke.sh <program> [seconds to run, default 3] [settings file to start from]
set -uo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }

program=${1:?usage: standalone-smoke.sh <program> [seconds] [settings file]}
run_seconds=${2:-3}
start_settings=${3:-}
start_timeout=30
quit_timeout=15

if [[ "${TAMBORIX_SMOKE_ON_DISPLAY:-}" != 1 ]]; then
    [[ -x "$program" ]] || fail "no standalone program at $program"
    command -v Xvfb >/dev/null || fail "Xvfb not found (tools/install-deps.sh installs xvfb and xauth)"

    home=$(mktemp -d /tmp/tamborix-smoke-XXXXXX) || fail "cannot create a temporary HOME"
    trap 'rm -rf "$home"' EXIT

    # A new X display of our own: the program never meets the user's session or settings.
    # The editor's update check goes to a closed local port: no test reaches the network.
    HOME="$home" XDG_CONFIG_HOME="$home/.config" TAMBORIX_SMOKE_ON_DISPLAY=1 \
        https_proxy=http://127.0.0.1:9 HTTPS_PROXY=http://127.0.0.1:9 no_proxy= NO_PROXY= \
        "$(dirname "$0")/../support/private-display.sh" "$0" "$program" "$run_seconds" "$start_settings"
    exit $?
fi

cd "$HOME" || fail "cannot enter the temporary HOME"
ulimit -c 0
log="$HOME/.config/Tamborix V2/tamborix_debug.log"
settings="$HOME/.config/Tamborix V2.settings"
output="$HOME/program-output.txt"

show_output() { echo "--- program output ---" >&2; cat "$output" >&2; }

# The wrapper restores the state kept in its settings file before the window opens.
if [[ -n "$start_settings" ]]; then
    mkdir -p "$(dirname "$settings")"
    cp "$start_settings" "$settings" || fail "cannot copy $start_settings"
fi

# With job control on, the background program keeps SIGINT at its default instead of ignoring it.
set -m
"$program" >"$output" 2>&1 &
pid=$!
trap 'kill -KILL "$pid" 2>/dev/null' EXIT

# The processor logs its first bus-layout decision while the program builds its window.
for ((i = 0; i < start_timeout * 10; ++i)); do
    [[ -s "$log" ]] && break
    kill -0 "$pid" 2>/dev/null || { wait "$pid"; status=$?; show_output; fail "the program ended while starting (status $status)"; }
    sleep 0.1
done
[[ -s "$log" ]] || { kill -KILL "$pid"; show_output; fail "no debug log in the temporary HOME after ${start_timeout}s"; }

sleep "$run_seconds"
kill -0 "$pid" 2>/dev/null || { wait "$pid"; status=$?; show_output; fail "the program ended on its own after starting (status $status)"; }

kill -INT "$pid"
for ((i = 0; i < quit_timeout * 10; ++i)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    show_output
    fail "the program did not quit within ${quit_timeout}s of SIGINT"
fi

wait "$pid"
status=$?
if ((status != 0)); then
    show_output
    ((status > 128)) && fail "the program died of signal $((status - 128)) while quitting"
    fail "the program quit with status $status"
fi

# The window writes its position while it is destroyed and the settings are saved at shutdown:
# both only happen on an orderly quit.
grep -q 'name="windowX"' "$settings" 2>/dev/null || { show_output; fail "no window position in $settings after quitting"; }

echo "The standalone program ran ${run_seconds}s on a virtual display and quit cleanly."
