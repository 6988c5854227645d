#!/usr/bin/env bash
# Runs a command on an X display: the caller's when one answers, else a private virtual one.
# Nothing it starts reaches the network: https requests (the editor's update check) go through a
# proxy address on a closed local port, so not even the server's name is looked up.
export https_proxy=http://127.0.0.1:9 HTTPS_PROXY=http://127.0.0.1:9
unset no_proxy NO_PROXY
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    exec "$@"
fi
exec "$(dirname "$0")/private-display.sh" "$@"
