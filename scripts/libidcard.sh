# The smart-card reader of the tests and the demo: pcscd with the virtual
# reader (vpcd) on a free port, and our ID card program that connects to it.
# Sourced after common.sh.

PCSCD_PID=""

# Starts pcscd in the foreground of a background job with a reader
# configuration of its own (in the build folder); sets NOMI_VPCD_PORT.
# pcscd has one socket per machine (/run/pcscd), so a pcscd that runs
# already is reported and the start fails.
start_pcscd() {
    local dir conf port pid
    dir="$(nomi_binary_dir)/pcscd"
    conf="$dir/reader.conf.d"
    mkdir -p "$conf"
    if [ -f /run/pcscd/pcscd.pid ] && pid=$(cat /run/pcscd/pcscd.pid 2>/dev/null) && kill -0 "$pid" 2>/dev/null; then
        log "pcscd cannot start: another pcscd runs already (pid $pid, /run/pcscd); stop it first"
        return 1
    fi
    # vpcd serves its reader on the port and a second one on the port after it.
    for _ in $(seq 1 20); do
        port=$(free_port)
        (exec 3<>"/dev/tcp/127.0.0.1/$((port + 1))") 2>/dev/null || break
    done
    printf 'FRIENDLYNAME "Virtual PCD"\nDEVICENAME   /dev/null:%s\nLIBPATH      /usr/lib/pcsc/drivers/serial/libifdvpcd.so\n' \
        "$port" >"$conf/vpcd"
    # Started directly (not through a shell function) so that $! is pcscd
    # itself, or the sudo that passes signals on to it.
    if [ "$(id -u)" -eq 0 ]; then
        pcscd --foreground --info --config "$conf" >"$dir/pcscd.log" 2>&1 &
    else
        sudo pcscd --foreground --info --config "$conf" >"$dir/pcscd.log" 2>&1 &
    fi
    PCSCD_PID=$!
    for _ in $(seq 1 100); do
        grep -q "daemon ready" "$dir/pcscd.log" 2>/dev/null && break
        kill -0 "$PCSCD_PID" 2>/dev/null || break
        sleep 0.1
    done
    if ! kill -0 "$PCSCD_PID" 2>/dev/null || ! grep -q "daemon ready" "$dir/pcscd.log"; then
        log "pcscd did not start; its log ($dir/pcscd.log) ends:"
        tail -n 5 "$dir/pcscd.log" >&2 || true
        PCSCD_PID=""
        return 1
    fi
    export NOMI_VPCD_PORT=$port
    log "pcscd with the virtual card reader on port $port (pid $PCSCD_PID)"
}

stop_pcscd() {
    [ -n "$PCSCD_PID" ] || return 0
    as_root kill "$PCSCD_PID" 2>/dev/null || true
    wait "$PCSCD_PID" 2>/dev/null || true
    PCSCD_PID=""
}

# Puts the card of the fixture (sim/idcard/<name>.json) into the reader;
# its process id in CARD_PID.
start_idcard() {
    /usr/bin/python3 "$NOMI_ROOT/sim/idcard/jpncard.py" "$NOMI_ROOT/sim/idcard/$1.json" "$NOMI_VPCD_PORT" \
        --log "$(nomi_binary_dir)/pcscd/card-commands.log" &
    CARD_PID=$!
}
