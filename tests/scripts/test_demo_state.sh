#!/usr/bin/env bash
# scripts/run starts the café database and the simulated center from states
# that agree: every start loads the demo café afresh (prepare_demo_state of
# scripts/common.sh), as the simulated center starts afresh from its
# fixture and numbers its vouchers from R00000000001 again. An earlier
# start's sale under that number, or rows that the desk still owed to the
# earlier database, would make the next sale's voucher clash.
#   test_demo_state.sh <source folder> <build folder>
source "$1/scripts/common.sh"
BUILD=$2
nomi_binary_dir() { echo "$BUILD"; }

fail() {
    echo "demo state: $*"
    exit 1
}

db_client -e 'SELECT 1' >/dev/null 2>&1 || fail "the tests' database server does not run (scripts/test starts it)"
db="nomi_demo_state_$$"
stage=$(mktemp -d)
trap 'db_client -e "DROP DATABASE IF EXISTS \`$db\`" || true; rm -rf "$stage"' EXIT
count() { db_client -N "$db" -e "$1"; }

# An earlier start: the demo café, a sale the center numbered R00000000001,
# a row still waiting for the database and a check-out still waiting for
# the center.
prepare_demo_state "$stage" "$db"
members=$(count 'SELECT COUNT(*) FROM activemember')
[ "$members" -gt 0 ] || fail "the demo café's online members were not loaded"
count "INSERT INTO retailvoucher (voucherNo, payType, retailType, voucherTime) VALUES ('R00000000001', 1, 1, NOW())"
mkdir -p "$stage/NomiTemp" "$stage/NomiConfig"
echo '[{"table":"retailvoucher","voucherNo":"R00000000001"}]' >"$stage/NomiTemp/PendingRows.json"
echo 'check-out' >"$stage/NomiConfig/UploadInfo.dat"
echo 'kept' >"$stage/NomiConfig/QuickNote.dat"

# The next start.
prepare_demo_state "$stage" "$db"
[ "$(count 'SELECT COUNT(*) FROM retailvoucher')" = 0 ] || fail "the earlier start's vouchers are still there"
[ "$(count 'SELECT COUNT(*) FROM activemember')" = "$members" ] || fail "the demo café's online members differ"
[ ! -e "$stage/NomiTemp/PendingRows.json" ] || fail "the rows owed to the earlier database are still waiting"
[ ! -e "$stage/NomiConfig/UploadInfo.dat" ] || fail "the check-outs owed to the earlier center are still waiting"
[ -e "$stage/NomiConfig/QuickNote.dat" ] || fail "the quick note went"
echo "demo state: ok"
