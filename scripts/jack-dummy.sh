#!/usr/bin/env bash
# A private JACK server on the dummy driver, with ALSA's "default" device routed
# to it, so ALSA programs run at real-time pace on a machine without a sound card.
#
#   jack-dummy.sh start <state-dir>   start a server; prints the environment to use
#                                     (also written to <state-dir>/env) and records
#                                     the server's pid in <state-dir>/jackd.pid
#   jack-dummy.sh stop <state-dir>    stop the server started with that state folder
#   jack-dummy.sh run -- cmd args...  start a server, run the command with the
#                                     environment set, always stop the server, and
#                                     exit with the command's status
#
# Options (environment): JACK_DUMMY_RATE (44100), JACK_DUMMY_PERIOD (512).
set -euo pipefail

rate=${JACK_DUMMY_RATE:-44100}
period=${JACK_DUMMY_PERIOD:-512}

die() { echo "[jack-dummy] $*" >&2; exit 1; }

start_server() {
    local dir=$1
    command -v jackd >/dev/null || die "jackd is not installed (Debian package jackd2)"
    command -v jack_wait >/dev/null || die "jack_wait is not installed (Debian package jackd2)"
    [ -f /usr/lib/x86_64-linux-gnu/alsa-lib/libasound_module_pcm_jack.so ] \
        || compgen -G "/usr/lib/*/alsa-lib/libasound_module_pcm_jack.so" >/dev/null \
        || die "ALSA's JACK plug-in is missing (Debian package libasound2-plugins)"
    mkdir -p "$dir"

    local name="orvantis-$$-$RANDOM$RANDOM"
    cat >"$dir/asound.conf" <<CONF
pcm.!default {
    type plug
    slave.pcm "jack"
    hint { show on description "Default via JACK dummy" }
}
CONF

    # No D-Bus device reservation: there is no session bus and no real device.
    JACK_NO_AUDIO_RESERVATION=1 nohup jackd --no-realtime -n "$name" -d dummy -r "$rate" -p "$period" \
        >"$dir/jackd.log" 2>&1 </dev/null &
    local pid=$!
    echo "$pid" >"$dir/jackd.pid"

    if ! JACK_DEFAULT_SERVER="$name" jack_wait -w -t 10 >/dev/null 2>&1; then
        stop_server "$dir"
        cat "$dir/jackd.log" >&2 || true
        die "the JACK server did not come up"
    fi

    cat >"$dir/env" <<ENV
JACK_DEFAULT_SERVER=$name
ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:$dir/asound.conf
JACK_NO_AUDIO_RESERVATION=1
ORVANTIS_JACK_DUMMY=1
ENV
    echo "[jack-dummy] server $name running as pid $pid ($rate Hz, $period frames)" >&2
    cat "$dir/env"
}

stop_server() {
    local dir=$1
    [ -f "$dir/jackd.pid" ] || return 0
    local pid
    pid=$(cat "$dir/jackd.pid")
    rm -f "$dir/jackd.pid"
    # Only the process this script started, by its id.
    if kill -0 "$pid" 2>/dev/null; then
        kill -TERM "$pid" 2>/dev/null || true
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
    echo "[jack-dummy] server pid $pid stopped" >&2
}

case "${1:-}" in
    start)
        [ $# -eq 2 ] || die "usage: $0 start <state-dir>"
        start_server "$2"
        ;;
    stop)
        [ $# -eq 2 ] || die "usage: $0 stop <state-dir>"
        stop_server "$2"
        ;;
    run)
        shift
        [ "${1:-}" = "--" ] && shift
        [ $# -ge 1 ] || die "usage: $0 run -- command [args...]"
        dir=$(mktemp -d "${TMPDIR:-/tmp}/orvantis-jack.XXXXXX")
        trap 'stop_server "$dir"; rm -rf "$dir"' EXIT
        trap 'exit 130' INT TERM
        start_server "$dir" >/dev/null
        set -a
        # shellcheck disable=SC1091
        . "$dir/env"
        set +a
        status=0
        "$@" || status=$?
        exit $status
        ;;
    *)
        die "usage: $0 start <dir> | stop <dir> | run -- command [args...]"
        ;;
esac
