#!/usr/bin/env python3
"""Writes requests.txt and answers.txt of this folder.

Every record below is laid out by hand, segment by segment, from the center
protocol's tables: fixed parameters filled on the left (zeros or spaces) to
their width, length-prefixed ones with their length in front; answer numbers
zero-filled, answer texts left-aligned and filled with spaces. The script
only joins the segments and signs them: the MACs (DES over the XOR-folded
GBK bytes) and the password fields come from the openssl command line tool,
not from the program's code.

Run: python3 make_golden.py   (needs openssl with the legacy provider)
"""
import subprocess
import sys
from pathlib import Path

PSK = "3A7F1C9E5B2D8046"
LOGIN_KEY = "001A2B3C4D5E" + "9F8E"   # adapter address + filler
NETBAR = 12345
PLACEHOLDER = "LUMENQUARTZFJORD"
RETAIL_PLACEHOLDER = "LumenQuartzFjord"


def des(block: bytes, key_hex: str, encrypt: bool) -> bytes:
    args = ["openssl", "enc", "-des-ecb", "-K", key_hex, "-nopad", "-provider", "legacy", "-provider", "default"]
    if not encrypt:
        args.append("-d")
    return subprocess.run(args, input=block, capture_output=True, check=True).stdout


def mac(text: str, key_hex: str, mode: int = 1) -> str:
    block = bytearray(8)
    for i, b in enumerate(text.encode("gbk")):
        block[i % 8] ^= b
    return des(bytes(block), key_hex, mode == 1).hex().upper()


def pwfield(password: str, key_hex: str = PSK) -> str:
    return mac(password[:8].ljust(8, "0"), key_hex, 0)


# Layout helpers for typing the segments: Z zero fill, S space fill (both on
# the left, cut on the right), P length prefix; N/T answer numbers and texts.
def Z(v, w): return str(v)[:w].rjust(w, "0")
def S(v, w): return str(v)[:w].rjust(w, " ")
def P(v, d): return str(len(v)).rjust(d, "0") + v
def N(v, w): return str(v).zfill(w)
def T(v, w): return str(v).ljust(w)


SER = lambda n: S(n, 6)

# ---- Requests: (case, command, serial, key, [setter lines], [segments]) -------------
# setter lines: "u name=value" unsigned, "i name=value" signed, "t name=value" text,
# "x setter=value" a named setter of the command class.
REQUESTS = []


def req(case, command, serial, sets, segs, key=PSK):
    REQUESTS.append((case, command, serial, key, sets, segs))


req("login", "CashRegisterLogin", 1,
    ["u cashRegisterId=3", "t userId=alice", "x password=secret", "t cashRegisterVersion=3.0.0.1"],
    [Z(NETBAR, 5), "03", "1", S("alice", 20), "5ebe2294ecd0e0f0", S("3.0.0.1", 16)], key=LOGIN_KEY)
req("onduty", "OnDuty", 2,
    ["x shiftName=2", "u reserveAmount=10000", "t operator=alice", "u cashRegisterId=3"],
    [Z(NETBAR, 5), "2", "000000010000", "     alice", "03"])
req("offduty-signed", "OffDuty", 3,
    ["u dutyId=7", "i deposit=-500", "i costExpense=0", "i creditAmount=150000", "i returnedAmount=2000",
     "i cashPay=300", "i payout=0", "i fetchAmount=100000", "i remainAmount=50000", "i creditCard=0",
     "t operator=alice", "u recordCount=1", "t classInfoRecords=01000002000001", "t description=ok",
     "u cashRegisterId=3", "u netBarPay=0", "i storeInAmount=-500"],
    [Z(NETBAR, 5), "000000000007", "        -500", "           0", "      150000", "        2000",
     "         300", "           0", "      100000", "       50000", "           0", "     alice", "01",
     "01000002000001", "002ok", "03", "000000000000", "00000000-500"])
req("sysconfig", "GetSystemConfig", 4, ["t keyName=PhotoCenterAddress"],
    [Z(NETBAR, 5), S("PhotoCenterAddress", 50)])
req("gettime", "GetTime", 5, [], [Z(NETBAR, 5)], key=None)
req("statusmessage", "StatusMessage", 6, ["x statusCode=15"], [Z(NETBAR, 5), "15"], key=None)

req("checkcard", "IDCheckCard", 7, ["t serialNum=A1000001", "t Operator=alice"],
    [Z(NETBAR, 5), S("A1000001", 20), "     alice", "0"])
req("checkcard-id", "IDCheckCard", 8, ["t serialNum=110101199001011234", "t Operator=alice", "u serialNumType=1"],
    [Z(NETBAR, 5), "  110101199001011234", "     alice", "1"])
req("balance", "BalanceNew", 9, ["x memberId=1001", "u Cardid=2001", "u Round=0", "u onlineInFact=1"],
    ["000000001001", Z(NETBAR, 5), "000000002001", "0", "1"])
req("activation", "Activation", 10, ["u memberId=1001", "u Mode=2"], ["000000001001", Z(NETBAR, 5), "2"])
req("asset", "AssetStatus", 11, ["x termId=PC12", "u assetId=42", "t assetStatus=3.0.0.1"],
    [Z(NETBAR, 5), "    PC12", "00000042", S("3.0.0.1", 30)])
req("asset-long-name", "AssetStatus", 12, ["x termId=FRONTDESK-01", "u assetId=7", "t assetStatus=3.0.0.1"],
    [Z(NETBAR, 5), "TDESK-01", "00000007", S("3.0.0.1", 30)])
req("detaildata", "DetailData", 13,
    ["u tranType=2", "u classId=1", "t beginTime=20240101000000", "t endTime=20240131235959",
     "t operator=alice", "u pageNum=1"],
    [Z(NETBAR, 5), "02", "01", "20240101000000", "20240131235959", "     alice", "001"])

req("credit", "Credit", 42,
    ["u memberId=1001", "u amount=500", "t Operator=alice", "u noPresent=0", "t termTime=20240101120000",
     "u cashRegisterId=3", "u dutyId=7", "u activityId=0"],
    ["000000001001", Z(NETBAR, 5), "000500", "     alice", "0", "20240101120000", "03", "000000000007",
     "000000000000"])
req("credit-name-chars", "Credit", 43,
    ["u memberId=1001", "u amount=1", "t Operator=张&#+%", "u noPresent=1", "t termTime=20240101120000",
     "u cashRegisterId=3", "u dutyId=7", "u activityId=0"],
    ["000000001001", Z(NETBAR, 5), "000001", "     张&#+%", "1", "20240101120000", "03", "000000000007",
     "000000000000"])
req("creditdirect-debit", "CreditDirect", 14,
    ["u memberId=1001", "u accountType=1", "i creditMode=0", "i amount=-500", "t termTime=20240101120000",
     "t operator=alice", "u cashRegisterId=3", "u dutyId=7"],
    ["000000001001", Z(NETBAR, 5), "1", "0", "  -500", "20240101120000", "     alice", "03", "000000000007"])
req("creditreverse", "CreditReverse", 15,
    ["u memberId=1001", "t trantime=20240101120000", "u lastRefNo=17", "t Operator=alice",
     "u cashRegisterId=3", "u dutyId=7"],
    ["000000001001", Z(NETBAR, 5), "20240101120000", "000017", "     alice", " 3", "000000000007"])
req("cardcredit-8", "CardCreditNew", 16,
    ["u memberId=1001", "x category=ab", "t cardSerial=1234", "x cardPwd=87654321", "u amount=5000",
     "t Operator=alice", "u businessType=0", "u cashRegisterId=3", "u dutyId=7"],
    ["000000001001", Z(NETBAR, 5), "AB", "00001234", S(pwfield("87654321"), 32), "005000", "     alice", "00",
     " " * 50, "03", "000000000007"])
req("cardcredit-9", "CardCreditNew", 17,
    ["u memberId=1001", "x category=AB", "t cardSerial=1234", "x cardPwd= 876543219 ", "u amount=5000",
     "t Operator=alice", "u businessType=0", "u cashRegisterId=3", "u dutyId=7"],
    ["000000001001", Z(NETBAR, 5), "AB", "00001234", pwfield("87654321") + mac("9" + "\0" * 7, PSK, 0),
     "005000", "     alice", "00", " " * 50, "03", "000000000007"])
req("deregister-placeholder", "Deregister", 18,
    ["u memberId=1001", "u cardId=2001", "t personalId=110101199001011234", "t memberName=王小明",
     "x password=" + PLACEHOLDER, "t endUsingTime=20240101120000", "t Operator=alice", "u returnMode=1",
     "u cashRegisterId=3", "u dutyId=7"],
    ["000000001001", "000000002001", Z(NETBAR, 5), "110101199001011234", "00000", S("王小明", 20), PLACEHOLDER,
     "0000", "000000", "000000", "20240101120000", "     alice", "1", "03", "000000000007"])
req("deregister-password", "Deregister", 19,
    ["u memberId=1001", "u cardId=2001", "t personalId=110101199001011234", "t memberName=王小明",
     "x password=1234", "t Operator=alice", "u returnMode=0", "u cashRegisterId=3", "u dutyId=7"],
    ["000000001001", "000000002001", Z(NETBAR, 5), "110101199001011234", "00000", S("王小明", 20),
     pwfield("1234"), "0000", "000000", "000000", "00000000000000", "     alice", "0", "03", "000000000007"])
req("checkout2", "Checkout2", 0,
    ["x memberId=1001", "t endUsingTime=20240101120000", "u safeLogout=0", "t operator=alice"],
    ["000000001001", Z(NETBAR, 5), "000000", "20240101120000", "0000", "     alice"])

req("bundlelist", "BundleTimeList", 20, ["u memberId=0", "u position=0", "t operator=alice", "u classId=2"],
    ["000000000000", Z(NETBAR, 5), "0", "     alice", "02"])
req("bundlelist2", "BundleTimeList2", 21, ["t operator=alice"], [Z(NETBAR, 5), "     alice"])
req("newbundle-listed", "NewBundleTime", 22,
    ["u memberId=1001", "u netbarId=12345", "u reserve=0", "u timeId=12", "u creditAmount=0",
     "t operator=alice", "u cashRegisterId=3", "u dutyId=7"],
    ["000000001001", "12345", "0", "0012", "0", " " * 14, "000000", "000000", "0", "000000", "     alice", "03",
     "000000000007"])
req("newbundle-custom", "NewBundleTime", 23,
    ["u memberId=1001", "u netbarId=12345", "u reserve=3", "u timeId=0", "u pcClass=2",
     "t beginTime=20240101200000", "u timePass=180", "u bundleAmount=1500", "u accountType=1",
     "u creditAmount=2000", "t operator=alice", "u cashRegisterId=3", "u dutyId=7"],
    ["000000001001", "12345", "3", "0000", "2", "20240101200000", "000180", "001500", "1", "002000",
     "     alice", "03", "000000000007"])
req("bundletime2", "BundleTime2", 24, ["u memberId=1001", "u timeId=5", "t termId=A-01", "t operator=alice"],
    ["000000001001", Z(NETBAR, 5), "0005", "    A-01", "     alice"])
req("bundleaction", "BundleTimeAction", 25, ["u memberId=1001"], ["000000001001", Z(NETBAR, 5)])
req("cancelbundle", "CancelBundleTime", 26, ["u memberId=1001", "u netBarId=12345", "t operator=alice"],
    ["000000001001", "12345", "     alice"])

req("cardreplace", "CardReplace", 27,
    ["u cardId=2002", "t PersonalId=110101199001011234", "u openNetbarId=12345", "t memberName=王小明",
     "x password=" + PLACEHOLDER, "t Operator=alice", "u cashRegisterId=3", "u dutyId=7"],
    [Z(NETBAR, 5), "000000002002", "110101199001011234", "12345", S("王小明", 20), PLACEHOLDER, "000000", "000000",
     " " * 14, "     alice", "03", "000000000007"])
req("consumelist", "ConsumeList", 28,
    ["u memberId=1001", "u consumeType=0", "t beginTime=20240101000000", "t endTime=20240102000000",
     "t Operator=alice", "u needBusinessName=2"],
    [Z(NETBAR, 5), "000000001001", "00", "20240101000000", "20240102000000", "     alice", "2"])
req("thirdpartpay", "ThirdPartPayList", 29, ["t operator=alice"], [Z(NETBAR, 5), "     alice"])

req("register", "RegisterNew", 30,
    ["t cardId=2003", "u userClass=1", "u costExpense=1000", "u guarantyMoney=2000", "u accountNetbarId=12345",
     "t memberName=李四", "x password=abcd", "t userName=lisi", "u Sex=1", "t PersonalId=110101199202022345",
     "u idType=12", "t IdDepart=派出所", "t country=CN", "u auditType=1", "t auditId=A1",
     "t Operator=alice", "t address=北京", "t email=", "t Tel=13800000000", "t Job=IT",
     "u creditAmount=5000", "u noPresent=0", "u noCard=0", "u cashRegisterId=3", "u dutyId=7"],
    [Z(NETBAR, 5), "000000002003", "01", "001000", "002000", "12345", S("李四", 20), pwfield("abcd"),
     S("lisi", 50), "1", "110101199202022345", "12", S("派出所", 30), "CN", "1", S("A1", 12), "     alice",
     "02北京", "00", "1113800000000", "02IT", "005000", "0", "0", "03", "000000000007", "000000000000", "0000",
     "0", "00000000000000", "000000", "000000", "0"])
req("register-nopassword", "RegisterNew", 31,
    ["t cardId=2004", "u userClass=1", "x password=", "t userName=u4", "t Operator=alice"],
    [Z(NETBAR, 5), "000000002004", "01", "000000", "000000", "00000", " " * 20, " " * 16, S("u4", 50), "0",
     " " * 18, "00", " " * 30, "00", "0", " " * 12, "     alice", "00", "00", "00", "00", "000000", "0", "0",
     "00", "000000000000", "000000000000", "0000", "0", "00000000000000", "000000", "000000", "0"])
req("memberinfo", "MemberInfoNew", 32, ["t username=lisi"],
    ["000000000000", Z(NETBAR, 5), " " * 20, S("lisi", 50), " " * 18, " " * 20, "000000000000", " " * 12, "0", "0"])
req("modifymember", "ModifyMemberNew", 33,
    ["t memberName=李四", "x password=" + PLACEHOLDER, "t oldPersonalId=110101199202022345", "t username=lisi",
     "u sex=1", "u idType=12", "t personalId=110101199202022345", "t idDepart=派出所", "t countryId=CN",
     "t Address=", "t Email=a@b.c", "t Tel=", "t Job=", "t Operator=alice", "u openNetBarId=12345"],
    [Z(NETBAR, 5), S("李四", 20), PLACEHOLDER, "110101199202022345", S("lisi", 50), "1", "12",
     "110101199202022345", S("派出所", 30), "CN", "00", "05a@b.c", "00", "00", "     alice", "12345"])
req("merge", "IDMergeMember", 34,
    ["u memberId=1002", "u destMemberId=1001", "x password=" + PLACEHOLDER, "t operator=alice",
     "u cashRegisterId=3", "u dutyId=7"],
    ["000000001002", Z(NETBAR, 5), "000000001001", PLACEHOLDER, "     alice", "03", "000000000007"])
req("resetpwd-placeholder-encoded", "ResetPwd", 35,
    ["u memberId=1001", "t personalId=110101199001011234", "x password=" + PLACEHOLDER, "t Operator=alice"],
    [Z(NETBAR, 5), "000000001001", "110101199001011234", pwfield(PLACEHOLDER), "     alice"])
req("upgrade", "Upgrade", 36,
    ["u memberId=1001", "u oldClassId=1", "u newClassId=2", "t reason=" + "r" * 65, "t Operator=alice"],
    ["000000001001", Z(NETBAR, 5), "01", "02", "r" * 60, "     alice"])
req("usepoint", "UsePoint", 37,
    ["u memberId=1001", "u point=300", "u Quantity=1", "t Article=可乐", "t Operator=alice", "u businessType=0"],
    ["000000001001", Z(NETBAR, 5), "000000000300", "000001", S("可乐", 40), "     alice", "00"])

req("shiftcredit", "ShiftCredit", 38, ["u memberId=0", "u dutyId=7", "t operator=alice"],
    ["000000000000", Z(NETBAR, 5), "000000000007", "     alice"])
req("shiftlist", "ShiftList", 39, ["t operator=alice"], [Z(NETBAR, 5), "     alice", "1"])
req("shifttotal", "ShiftTotal", 40,
    ["u dutyId=7", "t Operator=alice", "u needBalance=1", "t lastTranTime=20240101120000", "u lastTranType=2",
     "u LastRefNo=17"],
    [Z(NETBAR, 5), "000000000007", "     alice", "1", "20240101120000", "02", "000017"])

req("retail-two-lines", "Retail", 41,
    ["u memberId=1001", "u cardId=2001", "x password=", "u storeId=1", "u payType=0", "u retailType=0",
     "t voucherNo=V1", "t Operator=alice", "x sellRecords=COLA:2:250:500:0;A12345678901234567:1:123456:300:5",
     "t termTime=20240101120000", "u cashRegisterId=3", "u dutyId=7"],
    ["000000001001", "000000002001", Z(NETBAR, 5), RETAIL_PLACEHOLDER, "   1", "0", "0", S("V1", 12),
     "     alice", "0002",
     "            COLA" + "000002" + "000250" + "000500" + "000000" +
     "A123456789012345" + "000001" + "123456" + "000300" + "000005",
     "20240101120000", "03", "000000000007"])
req("retailonline-password", "RetailOnline", 44,
    ["u memberId=1001", "u cardId=2001", "x password=pw", "u storeId=1", "u payType=1", "u retailType=1",
     "t voucherNo=", "t Operator=alice", "x sellRecords=COLA:1:250:250:0", "t termTime=20240101120000",
     "u cashRegisterId=3", "u dutyId=7"],
    ["000000001001", "000000002001", Z(NETBAR, 5), pwfield("pw"), "   1", "1", "1", " " * 12, "     alice",
     "0001", "            COLA000001000250000250000000", "20240101120000", "03", "000000000007"])
req("storein", "StoreIn", 45,
    ["u storeId=1", "t Operator=alice", "u cashRegisterId=3", "u dutyId=7", "x storeInRecords=COLA:24:150:3600",
     "i payType=0"],
    [Z(NETBAR, 5), "0001", "     alice", "03", "000000000007", "0001", "            COLA000024000150003600", "0"])
req("storequantity", "StoreQuantity", 46, ["u storeId=1", "t Operator=alice"], [Z(NETBAR, 5), "0001", "     alice"])

req("localconsume-localmember", "LocalConsume", 47,
    ["x memberId=-1", "u classId=1", "t serialNum=L0001", "t userName=张三", "t idNumber=110101199001011234",
     "u creditAmount=1000", "u consumeAmount=300", "u returnAmount=700", "t checkinTime=20240101100000",
     "t checkoutTime=20240101120000", "t termId=A-01", "u pcClass=2", "u payType=0", "u dataStatus=0",
     "t Operator=alice", "u cashRegisterId=3", "u dutyId=7"],
    ["004294967295", Z(NETBAR, 5), "01", S("L0001", 20), S("张三", 10), "110101199001011234", "001000", "000300",
     "000700", "20240101100000", "20240101120000", "    A-01", "02", "0", "0", "     alice", "03", "000000000007"])
req("localmode", "LocalMode", 48, ["u operationType=2", "t lastOperationTime=20240101120000", "t operator=admin"],
    [Z(NETBAR, 5), "2", "20240101120000", "     admin"])
req("netbarroom", "NetBarRoom", 49, ["t operator=alice"], [Z(NETBAR, 5), "     alice"])
req("roomcheckin", "RoomCheckin", 50,
    ["u memberId=1001", "u pcClass=3", "t operator=alice", "u cashRegisterId=3", "u dutyId=7"],
    [Z(NETBAR, 5), "000000001001", " 3", "     alice", "03", "000000000007"])
req("roomcheckout", "RoomCheckout", 51,
    ["u memberId=1001", "u pcClass=3", "t operator=alice", "u cashRegisterId=3", "u dutyId=7"],
    [Z(NETBAR, 5), "000000001001", "03", "     alice", "03", "000000000007"])
req("termconsume", "TermConsume", 52,
    ["t termed=A-01", "t beginTime=20240101000000", "t endTime=20240102000000", "t operator=alice"],
    [Z(NETBAR, 5), "    A-01", "20240101000000", "20240102000000", "     alice"])

# ---- Answers: (case, command, key, [segments after the MAC], [expectations]) ---------------
# expectations: "name=value" of a field as the client reads it (trimmed), "#n" the
# number of records, "i.name=value" a field of record i.
ANSWERS = []


def ans(case, command, segs, expect, key=PSK):
    ANSWERS.append((case, command, key, segs, expect))


ans("login", "CashRegisterLogin",
    ["000001", "00", N(1, 4), T("127.0.0.1:8080", 22), T("127.0.0.1:8081", 22), N(2, 2),
     N(1, 2) + T("会员", 10) + N(1000, 6) + N(2000, 6) + "1" + N(2, 2) + T("临时卡", 10) + N(0, 6) + N(500, 6) + "0",
     N(2, 2), T("", 22), P("", 3), N(0, 4), N(0, 2), N(7, 10), "20240101080000", T("127.0.0.1:8082", 22),
     T("", 22), N(1, 2), P("http://x/p", 3), "0", N(12345, 5), "20240101120000", "1", "0", P("a=1;b=2", 3),
     P("欢迎", 3), "0", P("credit,refund", 3), "1", P("代理", 2), T("010-1234", 20), T("", 20), N(3, 2),
     T("", 22), "1", "0", "1"],
    ["domainId=1", "MainHost=127.0.0.1:8080", "BackupHost=127.0.0.1:8081", "classCount=2", "returnOnlyClassId=2",
     "quesselResource=", "dutyId=7", "ondutyTime=20240101080000", "queryHost=127.0.0.1:8082", "auditType=1",
     "popupURL=http://x/p", "issueNetBarId=12345", "serverTime=20240101120000", "allowNoCardLogin=1",
     "controlOption=a=1;b=2", "noticeInfo=欢迎", "userPrivileges=credit,refund", "shiftType=1", "agentName=代理",
     "agentRegularTel=010-1234", "SoftwareType=3", "bundleTimeUseBalance=1", "allowCreditNegative=1", "#2",
     "0.classId=1", "0.className=会员", "0.costExpense=1000", "0.deposit=2000", "0.isMember=1", "1.classId=2",
     "1.className=临时卡", "1.deposit=500", "1.isMember=0"], key=LOGIN_KEY)
ans("login-noclasses", "CashRegisterLogin",
    ["000001", "00", N(1, 4), T("", 22), T("", 22), N(0, 2), N(2, 2), T("", 22), P("", 3), N(0, 4), N(0, 2),
     N(0, 10), N(0, 14), T("", 22), T("", 22), N(0, 2), P("", 3), "0", N(0, 5), "20240101120000", "0", "0",
     P("", 3), P("", 3), "0", P("", 3), "0", P("", 2), T("", 20), T("", 20), N(0, 2), T("", 22), "0", "0", "0"],
    ["domainId=1", "classCount=0", "returnOnlyClassId=2", "serverTime=20240101120000", "#0"], key=LOGIN_KEY)
ans("onduty", "OnDuty", ["000002", "00", N(8, 12), "20240101080000"], ["dutyId=8", "onDutyTime=20240101080000"])
ans("offduty", "OffDuty", ["000003", "00", "20240101200000"], ["offDutyTime=20240101200000"])
ans("sysconfig", "GetSystemConfig", ["000004", "00", N(0, 11), N(5, 11), T("http://127.0.0.1:9000", 100)],
    ["keyValue2=5", "keyValue3=http://127.0.0.1:9000"])
ans("gettime", "GetTime", ["000005", "00", "20240101120000"], ["serverTime=20240101120000"])
ans("statusmessage", "StatusMessage", ["000006", "00", P("余额不足", 2)], ["Message=余额不足"])
ans("checkcard", "IDCheckCard", ["000007", "00", "00", N(1001, 12), N(2001, 12)],
    ["ErrCode=0", "memberId=1001", "cardId=2001"])
ans("checkcard-75", "IDCheckCard", ["000008", "00", "75", N(1001, 12), N(2001, 12)], ["Status=75", "memberId=1001"])
ans("balance", "BalanceNew",
    ["000009", "00", "1", N(12345, 6), N(0, 5), N(0, 6), N(200, 6), N(0, 3), N(12345, 5), N(100, 6), N(50, 6),
     N(1, 2), N(2000, 6), N(12345, 5), T("王小明", 20), T("wangxm", 50), "1", T("110101199001011234", 18),
     N(12, 2), T("A1000001", 20), N(300, 6), N(12000, 6), N(0, 6), "0", T("A-01", 8), T("", 12), N(0, 6), "1",
     "0", T("20231231220000", 14), "EPSK", N(0, 2), T("", 14), T("", 14), N(0, 6), N(12345, 5), "1", "0",
     N(0, 12), N(300, 6), "EPWD", "0", "20240101120000"],
    ["Online=1", "Balance=12345", "onlineAmount=200", "netBarId=12345", "creditPresent=100", "usePresent=50",
     "userClass=1", "guarantyMoney=2000", "memberName=王小明", "username=wangxm", "sex=1",
     "personalId=110101199001011234", "idType=12", "serailNum=A1000001", "currentPort=300", "cashBalance=12000",
     "termId=A-01", "isMember=1", "logoutTime=20231231220000", "openNetbarId=12345", "allowReturn=1",
     "lastConsumeAmount=300", "needActivation=0", "serverTime=20240101120000", "@memberpsk=0011223344556677",
     "@memberpwd=1234", "@total=12350"])
ans("activation", "Activation", ["000010", "00"], [])
ans("asset", "AssetStatus", ["000011", "00"], [])
ans("detaildata", "DetailData", ["000013", "00", "20240101120000", N(20, 3), N(2, 3), "REC1;REC2;"],
    ["pageSize=20", "recordCount=2", "@tail=REC1;REC2;"])
ans("detaildata-empty", "DetailData", ["000013", "00", "20240101120000", N(20, 3), N(0, 3)],
    ["recordCount=0", "@tail="])
ans("credit", "Credit",
    ["000042", "00", N(17, 6), N(12845, 6), N(0, 6), N(12895, 6), N(50, 6), "20240101120000", N(5, 6)],
    ["refNo=17", "balance=12845", "availableBalance=12895", "usePresent=50", "Trantime=20240101120000",
     "increasedPoint=5"])
ans("credit-status15", "Credit",
    ["000042", "15", N(0, 6), N(0, 6), N(0, 6), N(0, 6), N(0, 6), T("", 14), N(0, 6)], ["Status=15"])
ans("creditdirect", "CreditDirect", ["000014", "00", N(11845, 6), "20240101120000"],
    ["availableBalance=11845", "tranTime=20240101120000"])
ans("creditreverse", "CreditReverse", ["000015", "00", N(12345, 6), N(12395, 6), N(50, 6), N(0, 6)],
    ["balance=12345", "available=12395", "presentBalance=50"])
ans("cardcredit", "CardCreditNew",
    ["000016", "00", N(18, 6), N(17345, 6), N(0, 6), N(17395, 6), N(5000, 6), "20240101120000"],
    ["refNo=18", "Balance=17345", "Amount=5000", "tranTime=20240101120000"])
ans("deregister", "Deregister",
    ["000018", "00", N(2000, 6), N(12345, 6), N(19, 6), "20240101120000", N(150, 6), N(0, 6)],
    ["guarantyMoney=2000", "balance=12345", "refNo=19", "@taxrate=1.50", "@curamount=0.00"])
ans("checkout2", "Checkout2", ["000000", "00", N(0, 6), N(1234, 6)], ["@taxrate=0.00", "@curamount=12.34"])
ans("bundlelist", "BundleTimeList",
    ["000020", "00", N(2, 2),
     N(12, 4) + "1" + "080000" + "120000" + N(240, 6) + N(800, 6) + P("早间包", 3),
     N(13, 4) + "2" + "      " + "      " + N(180, 6) + N(1000, 6) + P("三小时", 3)],
    ["recordCount=2", "#2", "0.bundleId=12", "0.price=800", "0.Description=早间包", "@0.start=08:00:00",
     "@0.end=12:00:00", "1.bundleId=13", "1.timePass=180", "1.Description=三小时", "@1.start="])
ans("bundlelist-empty", "BundleTimeList", ["000020", "00", N(0, 2)], ["recordCount=0", "#0"])
ans("bundlelist2", "BundleTimeList2",
    ["000021", "00", N(1, 2), N(5, 4) + "080000" + "230000" + "1" + N(30, 3) + N(30000, 6) + P("包月", 3)],
    ["#1", "0.bundleId=5", "0.mode=1", "0.days=30", "0.price=30000", "0.Description=包月"])
ans("newbundle", "NewBundleTime",
    ["000022", "00", N(20, 6), "20240101200000", "20240101230000", N(1500, 6), N(12, 4), "1", N(5, 6)],
    ["refNo=20", "startTime=20240101200000", "amount=1500", "timeId=12", "needRelogin=1", "@taxamount=0.05"])
ans("bundletime2", "BundleTime2", ["000024", "00", N(21, 6), N(30000, 6)], ["refNo=21", "amount=30000"])
ans("bundleaction", "BundleTimeAction",
    ["000025", "00", N(12345, 5), N(3, 6), "1", "2", "20240101200000", "20240101230000", N(1500, 6), N(0, 6),
     N(20, 6), N(1500, 6), N(12, 4), N(5, 6)],
    ["netBarId=12345", "BundleTimeSerialNo=3", "payType=1", "pcClass=2", "amount1=1500", "refNo=20",
     "freezeMoney=1500", "timeId=12", "@taxamount=0.05"])
ans("cancelbundle", "CancelBundleTime", ["000026", "00"], [])
ans("cardreplace", "CardReplace", ["000027", "00", N(1001, 12), N(22, 6), N(23, 6), T("A1000002", 20), "20240101120000"],
    ["memberId=1001", "refNo1=22", "refNo2=23", "serialNum=A1000002"])
ans("consumelist", "ConsumeList",
    ["000028", "00", N(2, 4),
     N(12345, 5) + N(1, 2) + "0101100000" + "0101120000" + N(300, 6) + T("收银台", 10) + P("普通消费一小时", 3),
     N(12345, 5) + N(2, 2) + "0101120000" + "0101120000" + N(500, 6) + T("", 10) + P("充值赠送", 3)],
    ["#2", "0.Amount=300", "0.beginTime=0101100000", "@0.desc=普通计费", "@0.business=收银台", "1.consumeType=2",
     "@1.desc=充值赠送"])
ans("thirdpartpay-empty", "ThirdPartPayList", ["000029", "00", N(0, 4)], ["#0"])
ans("thirdpartpay", "ThirdPartPayList",
    ["000029", "00", N(1, 4), N(1001, 12) + "0101120000" + N(990, 6) + T("Zantle", 10) + P("充值", 3)],
    ["#1", "0.memberId=1001", "0.costTime=0101120000", "0.amount=990", "0.businessName=Zantle"])
ans("register", "RegisterNew",
    ["000030", "00", N(1003, 12), N(24, 6), T("A1000003", 20), N(25, 6), N(0, 6), "20240101120000",
     N(5000, 6), N(2000, 6), N(1000, 6)],
    ["memberId=1003", "refNo=24", "serialNum=A1000003", "refNo1=25", "Trantime=20240101120000", "amoun=005000"])
ans("memberinfo", "MemberInfoNew",
    ["000032", "00", N(1, 2),
     N(12345, 5) + N(1003, 12) + "1" + N(2003, 12) + N(1, 2) + N(2000, 6) + N(12345, 5) + T("李四", 20) +
     T("lisi", 50) + "1" + T("110101199202022345", 18) + N(12, 2) + T("派出所", 30) + N(0, 2) +
     T("A1000003", 20) + T("", 12) + T("", 12) + T("", 12) + T("", 12) + N(5000, 6) + P("", 2) + P("a@b.c", 2) +
     P("", 2) + P("IT", 2) + N(0, 6)],
    ["memberCount=1", "#1", "0.memberId=1003", "0.cardId=2003", "0.memberName=李四", "0.Username=lisi",
     "0.PersonalId=110101199202022345", "0.Balance=5000", "0.Address=", "0.Email=a@b.c", "0.Job=IT",
     "0.currentPort=0"])
ans("modifymember", "ModifyMemberNew", ["000033", "00"], [])
ans("merge", "IDMergeMember", ["000034", "00"], [])
ans("resetpwd", "ResetPwd", ["000035", "00"], [])
ans("upgrade", "Upgrade", ["000036", "00", N(26, 6), "20240101120000"], ["refNo=26", "tranTime=20240101120000"])
ans("usepoint", "UsePoint", ["000037", "00", N(27, 6), N(0, 12), "20240101120000"], ["refNo=27", "currentPort=0"])
ans("shiftcredit", "ShiftCredit",
    ["000038", "00", N(1, 4), "20240101120000" + N(1001, 12) + N(17, 6) + N(500, 6) + N(0, 6) + N(5, 6)],
    ["#1", "0.creditTime=20240101120000", "0.memberId=1001", "0.refNo=17", "0.creditAmount=500", "0.point=5"])
ans("shiftlist", "ShiftList",
    ["000039", "00", "20240102090000", N(1, 3),
     "20240101080000" + "20240101200000" + "1" + T("alice", 10) + N(10000, 12) + N(2000, 12) + N(1000, 12) +
     N(150000, 12) + N(2000, 12) + N(300, 12) + N(0, 12) + N(0, 12) + N(50000, 12) + N(100000, 12) + N(0, 12) +
     N(0, 12) + N(0, 12) + P("", 3)],
    ["recordCount=1", "#1", "0.operator=alice", "0.reserveAmount=10000", "0.creditAmount=150000",
     "0.fetchAmount=100000", "0.description="])
ans("shifttotal", "ShiftTotal",
    ["000040", "00", "20240101080000", N(10000, 12), N(2000, 12), N(1000, 12), N(150000, 12), N(2000, 12),
     N(300, 12), N(0, 12), N(0, 12), N(3, 2),
     N(1, 2) + N(2, 6) + N(0, 6) + N(2, 2) + N(1, 6) + N(1, 6) + N(3, 2) + N(0, 6) + N(4, 6),
     N(0, 12), N(0, 12), N(0, 12), N(0, 12), N(0, 12), T("", 12), T("0.00", 8)],
    ["ondutyTime=20240101080000", "creditAmount=150000", "recordCount=3", "netBarPay=0", "totalRate=0.00", "#3",
     "0.classId=1", "0.openQuantity=2", "1.returnedQuantity=1", "2.classId=3", "2.returnedQuantity=4"])
ans("shifttotal-noclasses", "ShiftTotal",
    ["000040", "00", "20240101080000", N(0, 12), N(0, 12), N(0, 12), N(0, 12), N(0, 12), N(0, 12), N(0, 12),
     N(0, 12), N(0, 2), N(700, 12), N(0, 12), N(0, 12), N(0, 12), N(0, 12), T("", 12), T("", 8)],
    ["recordCount=0", "netBarPay=700", "#0"])
ans("retail", "Retail", ["000041", "00", N(28, 6), T("V1", 12), P("ok", 3), "20240101120000", N(1100, 6)],
    ["refNo=28", "voucherNo=V1", "extInfo=ok", "tranTime=20240101120000", "totalCosts=001100"])
ans("retailonline", "RetailOnline", ["000044", "00", N(29, 6), T("", 12), P("", 3), "20240101120000"],
    ["refNo=29", "extInfo=", "tranTime=20240101120000"])
ans("storein", "StoreIn", ["000045", "00", N(30, 6), N(30, 12), P("", 3), "20240101120000"],
    ["refNo=30", "voucherNo=000000000030", "Trantime=20240101120000"])
ans("storequantity", "StoreQuantity",
    ["000046", "00", N(2, 4), T("COLA", 16) + N(48, 6) + T("CHIPS", 16) + N(5, 6)],
    ["recordCount=2", "#2", "0.commodityCode=COLA", "0.quantity=48", "1.commodityCode=CHIPS", "1.quantity=5"])
ans("storequantity-empty", "StoreQuantity", ["000046", "00", N(0, 4)], ["recordCount=0", "#0"])
ans("localconsume", "LocalConsume", ["000047", "00", N(31, 6), "20240101120000", N(1004, 12)],
    ["refNO=31", "tranTime=20240101120000", "memberId=1004"])
ans("localmode", "LocalMode", ["000048", "00"], [])
ans("netbarroom", "NetBarRoom",
    ["000049", "00", N(2, 2), N(3, 2) + T("包间一", 30) + N(1001, 12) + "20240101120000",
     N(4, 2) + T("包间二", 30) + N(0, 12) + T("", 14)],
    ["#2", "0.pcClass=3", "0.areaName=包间一", "0.memberId=1001", "0.roomBeginTime=20240101120000",
     "1.pcClass=4", "1.memberId=0", "1.roomBeginTime="])
ans("roomcheckin", "RoomCheckin", ["000050", "00", "20240101120000"], ["tranTime=20240101120000"])
ans("roomcheckout", "RoomCheckout", ["000051", "00", "20240101130000"], ["tranTime=20240101130000"])
ans("termconsume", "TermConsume",
    ["000052", "00", N(3, 4),
     N(1001, 12) + "0101100000" + "0101120000" + N(300, 6),
     N(1002, 12) + "0101120000" + "0101130000" + N(150, 6),
     N(1003, 12) + "0101130000" + "0101140000" + N(150, 6)],
    ["#3", "0.memberId=1001", "1.beginTime=0101120000", "2.memberId=1003", "2.amount=150"])


def balance_secrets(segs):
    """The BalanceNew answer carries the member key encrypted with the café
    key and the member password encrypted with the member key."""
    member_key = "0011223344556677"
    epsk = des(bytes.fromhex(member_key), PSK, True).hex().upper()
    epwd = des(b"12340000", member_key, True).hex().upper()
    return [epsk if s == "EPSK" else epwd if s == "EPWD" else s for s in segs]


def main():
    here = Path(__file__).resolve().parent
    lines = ["# Center request records, laid out by hand (make_golden.py). Settings:",
             f"# netBarId {NETBAR}, key {PSK}, login key {LOGIN_KEY}, placeholders {PLACEHOLDER} / {RETAIL_PLACEHOLDER}.",
             "# case <name> <command> <serial> <key: psk|login|none>; set lines; record = the segments joined.", ""]
    for case, command, serial, key, sets, segs in REQUESTS:
        body = SER(serial) + "".join(segs)
        mac_text = "0" * 16 if key is None else mac(body, key)
        keyname = "none" if key is None else ("login" if key == LOGIN_KEY else "psk")
        lines.append(f"case {case} {command} {serial} {keyname}")
        lines.extend(f"set {s}" for s in sets)
        lines.append("record " + "|".join([mac_text, SER(serial)] + segs))
        lines.append("")
    (here / "requests.txt").write_text("\n".join(lines), encoding="utf-8")

    lines = ["# Center answer records, laid out by hand (make_golden.py); same settings as requests.txt.",
             "# answer <name> <command> <key>; record = MAC + the segments; expect lines as read by the client.", ""]
    for case, command, key, segs, expect in ANSWERS:
        if command == "BalanceNew":
            segs = balance_secrets(segs)
        body = "".join(segs)
        keyname = "login" if key == LOGIN_KEY else "psk"
        lines.append(f"answer {case} {command} {keyname}")
        lines.append("record " + "|".join([mac(body, key)] + segs))
        lines.extend(f"expect {e}" for e in expect)
        lines.append("")
    (here / "answers.txt").write_text("\n".join(lines), encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
