# The smart-card reader of the tests and the demo: pcscd with the virtual
# reader (vpcd) on a free port, and our ID card program that connects to it.
# Sourced after common.sh.

PCSCD_PID=""

# The socket of this checkout's card-reader daemon for $1 (pcscd: the tests,
# demo-pcscd: the demo). Unix socket paths are limited to 107 bytes.
pcscd_socket() {
    local s
    s="$(nomi_binary_dir)/$1/pcscd.comm"
    if [ ${#s} -gt 100 ]; then s="/tmp/nomi-pcscd-$(echo "$s" | md5sum | cut -c1-12).comm"; fi
    echo "$s"
}

# Starts pcscd in the foreground of a background job with a reader
# configuration of its own, in the folder $1 of the build folder (pcscd for
# the tests, demo-pcscd for the demo); sets NOMI_VPCD_PORT and exports
# PCSCLITE_CSOCK_NAME, with which the PC/SC library of every program started
# afterwards finds this daemon.
#
# The machine has one pcscd socket, /run/pcscd/pcscd.comm, and pcscd 1.9
# refuses to start while another pcscd serves it; the daemon itself does not
# read PCSCLITE_CSOCK_NAME. So each pcscd here gets a socket of its own the
# way systemd's socket activation hands one over (scripts/socket-activate):
# it then neither creates nor checks the machine's socket, and the demo, the
# test runs of several checkouts and a pcscd of the system run side by side.
# What they still share is the pid file /run/pcscd/pcscd.pid, which pcscd
# writes once it is ready and removes when it ends. A pcscd that serves the
# machine's socket reads it to see whether another one runs, so ours takes
# its pid out again at once (and at its end removes a file that another
# pcscd may have written since: that one then starts no second daemon
# beside itself, which is all the file is for).
start_pcscd() {
    local role=${1:-pcscd} dir conf port sock pid
    dir="$(nomi_binary_dir)/$role"
    conf="$dir/reader.conf.d"
    sock=$(pcscd_socket "$role")
    mkdir -p "$conf"
    if [ -f "$dir/pcscd.pid" ] && pid=$(cat "$dir/pcscd.pid") && [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        log "pcscd cannot start: the pcscd of an earlier run of this checkout still serves $sock (pid $pid); stop it first"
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
    # itself (socket-activate execs it), or the sudo that passes signals on
    # to it.
    # vpcd listens for the card program on every address of the machine;
    # the preloaded library binds that socket to 127.0.0.1 alone, so that
    # no machine on the network can present a card to this reader.
    local loopback
    loopback="$(nomi_binary_dir)/sim/idcard/libnomi-loopback-bind.so"
    if [ ! -f "$loopback" ]; then
        log "pcscd cannot start: $loopback is not built"
        return 1
    fi
    if [ "$(id -u)" -eq 0 ]; then
        /usr/bin/python3 "$NOMI_ROOT/scripts/socket-activate" "$sock" \
            env LD_PRELOAD="$loopback" pcscd --foreground --info --config "$conf" >"$dir/pcscd.log" 2>&1 &
    else
        sudo /usr/bin/python3 "$NOMI_ROOT/scripts/socket-activate" "$sock" \
            env LD_PRELOAD="$loopback" pcscd --foreground --info --config "$conf" >"$dir/pcscd.log" 2>&1 &
    fi
    PCSCD_PID=$!
    echo "$PCSCD_PID" >"$dir/pcscd.pid"
    for _ in $(seq 1 100); do
        grep -q "daemon ready" "$dir/pcscd.log" 2>/dev/null && break
        kill -0 "$PCSCD_PID" 2>/dev/null || break
        sleep 0.1
    done
    if ! kill -0 "$PCSCD_PID" 2>/dev/null || ! grep -q "daemon ready" "$dir/pcscd.log"; then
        log "pcscd did not start; its log ($dir/pcscd.log) ends:"
        tail -n 5 "$dir/pcscd.log" >&2 || true
        PCSCD_PID=""
        rm -f "$dir/pcscd.pid"
        return 1
    fi
    forget_pcscd_pid "$conf"
    export NOMI_VPCD_PORT=$port
    export PCSCLITE_CSOCK_NAME=$sock
    log "pcscd with the virtual card reader on port $port (pid $PCSCD_PID, socket $sock)"
}

# Removes /run/pcscd/pcscd.pid when the pcscd it names is ours, the one with
# the reader configuration $1.
forget_pcscd_pid() {
    local pidfile=/run/pcscd/pcscd.pid pid
    pid=$(tr -dc '0-9' <"$pidfile" 2>/dev/null) || return 0
    [ -n "$pid" ] && [ -r "/proc/$pid/cmdline" ] || return 0
    if tr '\0' ' ' <"/proc/$pid/cmdline" | grep -qF -- "--config $1"; then
        as_root rm -f "$pidfile"
    fi
}

# Stops the pcscd that start_pcscd started (the role $1 as there).
stop_pcscd() {
    [ -n "$PCSCD_PID" ] || return 0
    as_root kill "$PCSCD_PID" 2>/dev/null || true
    wait "$PCSCD_PID" 2>/dev/null || true
    PCSCD_PID=""
    rm -f "$(nomi_binary_dir)/${1:-pcscd}/pcscd.pid"
}

# Puts the card of the fixture (sim/idcard/<name>.json) into the reader of
# the pcscd of role $2 (as start_pcscd; the tests' when not given); its
# process id in CARD_PID.
start_idcard() {
    /usr/bin/python3 "$NOMI_ROOT/sim/idcard/jpncard.py" "$NOMI_ROOT/sim/idcard/$1.json" "$NOMI_VPCD_PORT" \
        --log "$(nomi_binary_dir)/${2:-pcscd}/card-commands.log" &
    CARD_PID=$!
}
