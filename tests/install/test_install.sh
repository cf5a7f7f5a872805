#!/usr/bin/env bash
# `cmake --install` lays out a café's work folder: the product's programs
# and libraries in NomiBin (finding one another there, not in the build
# folder), the texts and templates in NomiConfig, the desk's keeping places
# its user's alone whatever the umask, nothing of the simulated peers, the
# demo or the build's signing key; installed again, it keeps the café's
# settings. Then the desk starts from the installed folder, as a café sets
# it up (its [Install] values in Nomi.ini, the data source NETBAR of its
# odbc.ini on a database of the test's own), to its login window.
#   test_install.sh <source folder> <build folder>
source "$1/scripts/common.sh"
SOURCE=$1
BUILD=$2
nomi_binary_dir() { echo "$BUILD"; }

fail() {
    echo "install: $*"
    exit 1
}

db_client -e 'SELECT 1' >/dev/null 2>&1 || fail "the tests' database server does not run (scripts/test starts it)"
root=$(mktemp -d "${TMPDIR:-/tmp}/nomi-install-XXXXXX")
dest="$root/nomi"
db="nomi_install_$$"
desk=
cleanup() {
    # The desk and the helper programs it started (its process group).
    if [ -n "$desk" ]; then kill -KILL -- "-$desk" 2>/dev/null || true; fi
    db_client -e "DROP DATABASE IF EXISTS \`$db\`" || true
    rm -rf "$root"
}
trap cleanup EXIT

# ---- the layout -----------------------------------------------------------
# A umask that leaves everything readable: the modes are the rules' own.
umask 022
cmake --install "$BUILD" --prefix "$dest" >"$root/install.log" 2>&1 || { cat "$root/install.log"; fail "cmake --install failed"; }

mode() { stat -c %a "$dest/$1" 2>/dev/null || echo "missing"; }
expect_mode() {
    local want=$1 f
    shift
    for f in "$@"; do
        [ "$(mode "$f")" = "$want" ] || fail "$f has mode $(mode "$f"), not $want"
    done
}
expect_mode 700 NomiConfig NomiConfig/PrintTemplate NomiLog NomiTemp NomiScan NomiScreen NomiTermLog
expect_mode 755 NomiBin NomiImage NomiRealName NomiBin/Nomi NomiBin/Zupro NomiBin/libNomiPlatform.so NomiBin/libTextbank.so
expect_mode 600 NomiConfig/Nomi.ini NomiConfig/Nomi0.grc NomiConfig/Nomi1.grc NomiConfig/PrintTemplate/Credit.txt
for f in NomiBin/Lineset NomiBin/Drosk NomiBin/libVekPcp.so NomiBin/libNomiWeb.so NomiBin/libTolvex.so \
    NomiBin/libVekReport.so NomiBin/libNomiReport.so NomiBin/nomi-regsvr NomiImage/LoginBK0.png; do
    [ -e "$dest/$f" ] || fail "$f is not installed"
done
# Nothing of the simulated peers and stand-ins, the demo's settings and
# cards, or the signing key.
found=$(cd "$dest" && find . \( -name 'nomi-sim-*' -o -name '*TestCamera*' -o -name '*.pem' -o -name cards.txt \
    -o -name VekPcp.ini -o -name Drosk.ini -o -name 'NomiDemo*' -o -name YB2Nomi -o -name 'libCardAll.so' \) -print)
[ -z "$found" ] || fail "installed what is not the product's: $found"
tr -d '\r' <"$dest/NomiConfig/Nomi.ini" | grep -q '^DefaultBossPwd=$' || fail "the starting Nomi.ini holds installation values"
# The programs find the libraries beside them, not those of the build.
runpath=$(readelf -d "$dest/NomiBin/Nomi" | grep -E 'RUNPATH|RPATH' || true)
case "$runpath" in *'$ORIGIN'*) ;; *) fail "NomiBin/Nomi does not look beside itself: $runpath" ;; esac
case "$runpath" in *"$BUILD"*) fail "NomiBin/Nomi looks into the build folder: $runpath" ;; esac
platform=$(ldd "$dest/NomiBin/Nomi" | awk '/libNomiPlatform/ { print $3 }')
[ "$platform" = "$dest/NomiBin/libNomiPlatform.so" ] || fail "NomiBin/Nomi loads $platform"

# ---- the café's set-up, as docs/setup.md has it ----------------------------
# The installation values (the demo café's, as its center would give them)
# and this desk's number.
ini="$dest/NomiConfig/Nomi.ini"
for key in DefaultBossPwd MemberPasswordKey LoginKeyFiller AccountPlaceholder RetailPlaceholder LocalServerCredential; do
    value=$(sed -n "s/^$key=\([^\r]*\)\r\?$/\1/p" "$SOURCE/data/NomiConfig/Nomi.ini")
    sed -i "s/^$key=\r\?$/$key=$value\r/" "$ini"
done
sed -i 's/^CashRegisterID=1\r\?$/CashRegisterID=3\r/' "$ini"
echo "; the café's own line" >>"$ini"
# Installed again over it: the programs are replaced, the settings kept.
cmake --install "$BUILD" --prefix "$dest" >"$root/install2.log" 2>&1 || { cat "$root/install2.log"; fail "the second install failed"; }
grep -q "the café's own line" "$ini" || fail "the second install replaced the café's Nomi.ini"
expect_mode 600 NomiConfig/Nomi.ini

# The café's database: the schema and the demo café's rows, in a database of
# the test's own that the desk's database user may use; the center, the
# terminal server and the update service on ports where nothing answers.
prepare_demo_state "$dest" "$db"
db_client -e "GRANT ALL PRIVILEGES ON \`$db\`.* TO 'nomi'@'127.0.0.1'; GRANT ALL PRIVILEGES ON \`$db\`.* TO 'nomi'@'localhost';"
dead=$(free_port)
db_client "$db" -e "UPDATE systemconfig SET keyValue3 = '$dead/netbar' WHERE keyString IN ('ICServerPort', 'ICGetTimePort')"
mkdir -p "$root/odbc"
sed "s/^Database *=.*/Database    = $db/" "$(db_dir)/odbc.ini" >"$root/odbc/odbc.ini"
: >"$root/odbc/odbcinst.ini"
mkdir -p -m 700 "$root/run"

# ---- the desk from the installed folder ------------------------------------
# Its runtime folder, object scope and key store of its own; on Qt's
# offscreen platform; it ends once its login window is up.
env -u DISPLAY -u WAYLAND_DISPLAY \
    XDG_RUNTIME_DIR="$root/run" NOMI_OBJECT_SCOPE="install-$$" NOMI_REGISTRY_DIR="$root/registry" \
    ODBCINI="$root/odbc/odbc.ini" ODBCSYSINI="$root/odbc" QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 \
    NOMI_UPDATE_PORT="$dead" NOMI_LANTOR_PORT="$dead" NOMI_EXIT_AT_LOGIN_WINDOW=1 \
    setsid "$dest/NomiBin/Nomi" >"$root/desk.out" 2>"$root/desk.err" &
desk=$!
status=0
for _ in $(seq 1 1200); do
    kill -0 "$desk" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$desk" 2>/dev/null; then
    status=timeout
else
    wait "$desk" || status=$?
fi
if [ "$status" != 0 ] || ! grep -q '^login-window' "$root/desk.out"; then
    echo "--- standard output"; cat "$root/desk.out"
    echo "--- standard error"; tail -20 "$root/desk.err"
    echo "--- program log"; tail -20 "$dest"/NomiLog/*.log 2>/dev/null || true
    fail "the installed desk did not reach its login window (status $status)"
fi
# It kept its work folder where it was installed.
ls "$dest"/NomiLog/* >/dev/null 2>&1 || fail "the installed desk wrote no log in its NomiLog"
expect_mode 700 NomiLog NomiConfig
echo "install: ok ($(du -sh "$dest/NomiBin" | cut -f1) in NomiBin)"
