#!/usr/bin/env bash
# Runs a command on a private virtual X display of its own, which only the command may use, and
# ends the display with it; exits with the command's status.
#
# The server picks a free display number itself (-displayfd) and says which once it accepts
# connections. Choosing a number by the lock files first and starting a server on it after, as
# `xvfb-run -a` does, loses races to displays that start or end beside it when tests run in
# parallel: the command then meets another test's server, or none.
set -uo pipefail

dir=$(mktemp -d /tmp/tamborix-display-XXXXXX) || { echo "cannot create a directory for the display" >&2; exit 1; }
server= command=
end_display()
{
    [[ -n "$command" ]] && kill "$command" 2>/dev/null
    [[ -n "$server" ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$dir"
}
trap end_display EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# The server takes the cookie of every entry in its file; the command's entry needs the display's
# number, known only once the server runs.
export XAUTHORITY="$dir/Xauthority"
: >"$XAUTHORITY"
cookie=$(mcookie) && xauth -q add :0 . "$cookie" || { echo "cannot write an X authority file (xauth)" >&2; exit 1; }

# Without -noreset the server resets whenever its last client leaves (one tool call that ends
# before the program or the window manager has connected), and refuses connections meanwhile.
exec {numberfd}< <(exec Xvfb -displayfd 1 -noreset -screen 0 1920x1080x24 -nolisten tcp -auth "$XAUTHORITY" 2>"$dir/server.log")
server=$!
if ! read -r -t 30 number <&"$numberfd" || [[ ! "$number" =~ ^[0-9]+$ ]]; then
    echo "the virtual X display did not start:" >&2
    cat "$dir/server.log" >&2
    exit 1
fi
exec {numberfd}<&-
xauth -q add ":$number" . "$cookie" || exit 1

# The command runs beside this script, which waits for it, so that a signal ends the display
# at once and not only when the command is done.
DISPLAY=":$number" "$@" <&0 &
command=$!
wait "$command"
status=$?
command=
exit "$status"
