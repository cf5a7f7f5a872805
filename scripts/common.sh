# Shared set-up of scripts/test and scripts/run. Sourced, not run.
# Installs what is missing, builds with a CMake preset, and runs a private
# MariaDB server in the build folder that the data source "NETBAR" points at:
# the tests' in build/mariadb, the demo's in build/demo-mariadb (scripts/run
# sets NOMI_DB_FOLDER), so that a test run never drops or stops the
# database of a running demo.

set -euo pipefail

NOMI_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
NOMI_PRESET="${NOMI_PRESET:-debug}"

log() { printf '[nomi] %s\n' "$*" >&2; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

nomi_binary_dir() {
    case "$NOMI_PRESET" in
        debug) echo "$NOMI_ROOT/build" ;;
        *) echo "$NOMI_ROOT/build-$NOMI_PRESET" ;;
    esac
}

install_packages() {
    local wanted missing=()
    wanted=$(grep -v '^\s*#' "$NOMI_ROOT/scripts/packages.txt" | grep -v '^\s*$')
    for p in $wanted; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    log "installing: ${missing[*]}"
    # The packaged database server must not start its own instance: we run
    # a private one.
    local policy=/usr/sbin/policy-rc.d created_policy=0
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\nexit 101\n' | as_root tee "$policy" >/dev/null
        as_root chmod +x "$policy"
        created_policy=1
    fi
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    if [ $created_policy -eq 1 ]; then as_root rm -f "$policy"; fi
}

build_project() {
    local bdir
    bdir=$(nomi_binary_dir)
    # Configure every time: folders and files are found by globbing.
    (cd "$NOMI_ROOT" && cmake --preset "$NOMI_PRESET" >&2)
    cmake --build "$bdir" --parallel "${NOMI_BUILD_JOBS:-$(nproc)}" >&2
}

# ---- the worker-to-GUI rule ---------------------------------------------------

# A worker reaches the GUI thread only through the bounded hand-over
# (platform/toolkit/handover.h). Fails, naming file and line, on a blocking
# queued call anywhere else, and on a SendMessage (which waits without a
# bound) that does not say, on its line or the two before, that it runs on
# the GUI thread ("GUI thread:"). The message layer and the tests are left
# out: they build and test these calls.
check_worker_handover() {
    local found
    found=$(cd "$NOMI_ROOT" && find . \( -path ./tests -o -path './build*' -o -path ./.git \) -prune -o \
            \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' |
        grep -v -e '^platform/winmsg/' -e '^platform/toolkit/handover' |
        xargs awk '
            FNR == 1 { p1 = ""; p2 = "" }
            /BlockingQueuedConnection/ {
                print FILENAME ":" FNR ": blocking queued call (use the hand-over of platform/toolkit/handover.h)"
            }
            /(^|[^A-Za-z_])SendMessage\(/ && ($0 p1 p2) !~ /GUI thread:/ {
                print FILENAME ":" FNR ": SendMessage without a bound (use SendMessageTimeout, the hand-over, or say \"GUI thread:\")"
            }
            { p2 = p1; p1 = $0 }')
    if [ -n "$found" ]; then
        echo "$found" >&2
        return 1
    fi
}

# ---- private MariaDB server -------------------------------------------------

# The server's sql_mode: MySQL 5.7's and 8.0's default, which MariaDB
# takes too and which holds MariaDB's own strictness. A café's server runs
# like this: a value that does not fit its column, a zero date or a date
# with a zero part, a partial GROUP BY and a division by zero are errors,
# so the tests and the demo meet them as the café would.
NOMI_SQL_MODE="ONLY_FULL_GROUP_BY,STRICT_TRANS_TABLES,NO_ZERO_IN_DATE,NO_ZERO_DATE,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION"

db_dir() { echo "$(nomi_binary_dir)/${NOMI_DB_FOLDER:-mariadb}"; }

db_socket() {
    local s
    s="$(db_dir)/mysqld.sock"
    # Unix socket paths are limited to 107 bytes.
    if [ ${#s} -gt 100 ]; then s="/tmp/nomi-mysqld-$(echo "$s" | md5sum | cut -c1-12).sock"; fi
    echo "$s"
}

free_port() {
    local p
    for _ in $(seq 1 200); do
        p=$((20000 + RANDOM % 30000))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
            echo "$p"
            return 0
        fi
    done
    log "no free port found"
    return 1
}

db_client() {
    mariadb --no-defaults --protocol=socket --socket="$(db_socket)" -uroot "$@"
}

start_database() {
    local dir data sock port pidfile user_opt=()
    dir=$(db_dir)
    data="$dir/data"
    sock=$(db_socket)
    pidfile="$dir/mysqld.pid"
    mkdir -p "$dir"
    if [ "$(id -u)" -eq 0 ]; then user_opt=(--user=root); fi

    if [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; then
        log "private database already running"
    else
        if [ ! -d "$data/mysql" ]; then
            log "initialising private database in $data"
            rm -rf "$data"
            mariadb-install-db --no-defaults "${user_opt[@]}" --datadir="$data" \
                --auth-root-authentication-method=socket --skip-test-db \
                --lower-case-table-names=1 >"$dir/install.log" 2>&1 \
                || { cat "$dir/install.log" >&2; return 1; }
        fi
        port=$(free_port)
        echo "$port" >"$dir/port"
        rm -f "$sock"
        # Temporary tables of the server stay in its own folder, apart from
        # other servers on this machine.
        mkdir -p "$dir/tmp"
        # Table names stored in lower case, as on a café's Windows server (a
        # server that compares them exactly is tested by db_tablecase).
        mariadbd --no-defaults "${user_opt[@]}" --datadir="$data" --socket="$sock" --tmpdir="$dir/tmp" \
            --port="$port" --bind-address=127.0.0.1 --pid-file="$pidfile" \
            --lower-case-table-names=1 --sql-mode="$NOMI_SQL_MODE" \
            --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
            --innodb-buffer-pool-size=64M --innodb-log-file-size=16M \
            --innodb-flush-log-at-trx-commit=2 --skip-log-bin \
            --max-connections=400 --log-error="$dir/error.log" &
        for _ in $(seq 1 120); do
            if db_client -e 'SELECT 1' >/dev/null 2>&1; then break; fi
            sleep 0.5
        done
        db_client -e 'SELECT 1' >/dev/null || { tail -20 "$dir/error.log" >&2; return 1; }
        log "private database on 127.0.0.1:$port"
    fi
    port=$(cat "$dir/port")

    if [ ! -f "$dir/password" ]; then
        (umask 077; head -c 18 /dev/urandom | base64 | tr -d '/+=' >"$dir/password")
    fi
    local pw
    pw=$(cat "$dir/password")
    db_client <<SQL
CREATE DATABASE IF NOT EXISTS netbar CHARACTER SET utf8mb4;
CREATE USER IF NOT EXISTS 'nomi'@'127.0.0.1' IDENTIFIED BY '$pw';
CREATE USER IF NOT EXISTS 'nomi'@'localhost' IDENTIFIED BY '$pw';
ALTER USER 'nomi'@'127.0.0.1' IDENTIFIED BY '$pw';
ALTER USER 'nomi'@'localhost' IDENTIFIED BY '$pw';
REVOKE ALL PRIVILEGES, GRANT OPTION FROM 'nomi'@'127.0.0.1';
REVOKE ALL PRIVILEGES, GRANT OPTION FROM 'nomi'@'localhost';
GRANT ALL PRIVILEGES ON netbar.* TO 'nomi'@'127.0.0.1';
GRANT ALL PRIVILEGES ON netbar.* TO 'nomi'@'localhost';
FLUSH PRIVILEGES;
SQL
    write_odbc_ini "$port" "$pw"
}

load_schema() {
    # $1 = fresh: drop and recreate the café database first; $2 the
    # database (netbar).
    local db=${2:-netbar} f
    if [ "${1:-}" = "fresh" ]; then
        db_client -e "DROP DATABASE IF EXISTS \`$db\`; CREATE DATABASE \`$db\` CHARACTER SET utf8mb4;"
    fi
    for f in "$NOMI_ROOT"/data/schema/*.sql; do
        [ -e "$f" ] || continue
        db_client --default-character-set=utf8mb4 "$db" <"$f"
    done
}

# The demo's starting state, from which the simulated center's starts too:
# the café database made afresh with the schema and the demo café's rows
# (data/demo/*.sql), and the desk's files of rows still owed to that
# database or to the center (the pending rows' folder NomiConfig/PendingRows
# with its side files, and the journal's older place NomiTemp, which the
# desk would take over; the local mode's NomiConfig/UploadInfo.dat)
# emptied. The simulated center begins at its
# fixture at every start, its voucher and transaction numbers at 1: a
# database kept from an earlier start holds the sales the center numbers
# again, and a sale under a voucher number the database has already would
# not be kept. $1 the staged work folder, $2 the database (netbar).
prepare_demo_state() {
    local stage=$1 db=${2:-netbar} f
    load_schema fresh "$db"
    for f in "$NOMI_ROOT"/data/demo/*.sql; do
        [ -e "$f" ] || continue
        db_client --default-character-set=utf8mb4 "$db" <"$f"
    done
    rm -rf "$stage/NomiConfig/PendingRows"
    rm -f "$stage"/NomiTemp/PendingRows*.json "$stage/NomiConfig/UploadInfo.dat"
}

write_odbc_ini() {
    local port=$1 pw=$2 dir driver
    dir=$(db_dir)
    driver=$(find /usr/lib -name libmaodbc.so 2>/dev/null | head -1)
    (umask 077
    cat >"$dir/odbc.ini" <<INI
[NETBAR]
Description = Nomi private cafe database
Driver      = $driver
Server      = 127.0.0.1
Port        = $port
Database    = netbar
User        = nomi
Password    = $pw
CharacterSet = utf8mb4
INI
    : >"$dir/odbcinst.ini")
    export ODBCINI="$dir/odbc.ini"
    export ODBCSYSINI="$dir"
    export NOMI_DB_PORT="$port"
    # Where root reaches the server (as db_client does), for the tests that
    # need rights beyond the café's database.
    NOMI_DB_SOCKET="$(db_socket)"
    export NOMI_DB_SOCKET
}

stop_database() {
    local dir pidfile pid
    dir=$(db_dir)
    pidfile="$dir/mysqld.pid"
    [ -f "$pidfile" ] || return 0
    pid=$(cat "$pidfile")
    if kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 1 60); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.5
        done
        kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$pidfile"
}

# ---- busy work beside the tests ---------------------------------------------

# scripts/test --loaded: one busy loop per core this script may run on
# (nproc follows the cores it is held to, taskset's included), at the tests'
# own priority, so that every test runs on a machine whose cores are all
# taken, as a café's desk or a shared CI machine may be. Each loop is a
# shell counting to itself and looks every fraction of a second whether this
# script still runs: stopped by stop_busy_work, and gone by itself within a
# second should the script be killed before it could stop them.
NOMI_BUSY_PIDS=()

start_busy_work() {
    local cores owner=$$ i
    cores=$(nproc)
    for ((i = 0; i < cores; i++)); do
        bash -c 'while kill -0 "$1" 2>/dev/null; do n=0; while [ $n -lt 50000 ]; do n=$((n + 1)); done; done' \
            busy "$owner" </dev/null >/dev/null 2>&1 &
        NOMI_BUSY_PIDS+=("$!")
    done
    log "busy work: $cores loops beside the tests (load $(cut -d' ' -f1-3 /proc/loadavg))"
}

stop_busy_work() {
    local pid
    [ ${#NOMI_BUSY_PIDS[@]} -gt 0 ] || return 0
    for pid in "${NOMI_BUSY_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${NOMI_BUSY_PIDS[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    log "busy work stopped (load $(cut -d' ' -f1-3 /proc/loadavg))"
    NOMI_BUSY_PIDS=()
}

# The project's version (the VERSION of the top CMakeLists.txt).
nomi_project_version() {
    sed -n 's/^project(Nomi VERSION \([0-9.]*\).*/\1/p' "$NOMI_ROOT/CMakeLists.txt" | head -n1
}
