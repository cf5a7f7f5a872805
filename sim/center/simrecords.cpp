/*
 * Holds the tables that describe the request and answer of every command the center knows, and the
 * code that applies them to flat text records. The tables are built once from compact strings and
 * afterwards only read. A caller looks up a command, lets readRequest cut the incoming record into
 * named values, and passes its own values and list records to writeAnswer, which lays them out in
 * table order. readAnswer walks the same answer tables the other way. Fields have no separators,
 * so a field's position depends on everything before it, and one wrong width shifts all that
 * follows.
 */
#include "sim/center/simrecords.h"

namespace nomi::sim {
namespace {

// Compact table notation: "name:F12" fixed 12, "name:L3" prefixed with 3
// digits, "name:R" raw; answers "name:N6", "name:T14", "name:L3",
// "name:C2", "name:B25".
std::vector<InParam> in(std::initializer_list<const char*> defs)
{
    // Each definition is split at its first colon: "NetbarId:F5" gives name "NetbarId", kind 'F'
    // and width 5. A raw parameter such as "SellRecords:R" has no digits, so its width becomes 0;
    // its length comes from rawCount and rawLine, which build() must set afterwards.
    std::vector<InParam> params;
    for (const char* s : defs) {
        const QString def = QString::fromLatin1(s);
        const qsizetype colon = def.indexOf(QLatin1Char(':'));
        InParam p;
        p.name = def.left(colon);
        p.kind = char(def[colon + 1].unicode());
        p.width = def.mid(colon + 2).toInt();
        params.push_back(p);
    }
    return params;
}

// Splits definitions the same way as in(), for answer fields and for the fields of one list
// record. "classInfoBody:B25" gives kind 'B' and width 25.
std::vector<OutField> out(std::initializer_list<const char*> defs)
{
    std::vector<OutField> fields;
    for (const char* s : defs) {
        const QString def = QString::fromLatin1(s);
        const qsizetype colon = def.indexOf(QLatin1Char(':'));
        fields.push_back({def.left(colon), char(def[colon + 1].unicode()), def.mid(colon + 2).toInt()});
    }
    return fields;
}

// Finds a request parameter so that build() can complete it in place. A name missing from the
// table aborts the process, so a misspelling shows the first time the tables are built instead of
// as a misread record later.
InParam& param(CenterCommand& c, const char* name)
{
    for (InParam& p : c.request) {
        if (p.name == QLatin1String(name))
            return p;
    }
    std::abort();
}

// Builds the whole command list in one go. Most entries are complete after add(); the blocks in
// braces set the flags, the count field, the record layout or the raw line size that the compact
// notation can't express.
std::vector<CenterCommand> build()
{
    std::vector<CenterCommand> all;
    // The returned reference points into the growing vector, and the next add() may reallocate it.
    // Finish all changes to a command before adding another, which is why the references here live
    // in their own short blocks.
    auto add = [&](const char* wire, std::vector<InParam> request, std::vector<OutField> answer) -> CenterCommand& {
        CenterCommand c;
        c.wireName = QString::fromLatin1(wire);
        c.request = std::move(request);
        c.answer = std::move(answer);
        all.push_back(std::move(c));
        return all.back();
    };

    // Cashier.
    add("CashRegisterLogin",
        in({"NetbarId:F5", "cashRegisterId:F2", "cashRegisterType:F1", "userId:F20", "password:F16",
            "cashRegisterVersion:F16"}),
        out({"domainId:N4", "MainHost:T22", "BackupHost:T22", "classCount:C2", "classInfoBody:B25",
             "returnOnlyClassId:N2", "quesselHost:T22", "quesselResource:L3", "updateInterval:N4", "foreRealName:N2",
             "dutyId:N10", "ondutyTime:N14", "queryHost:T22", "queryHost2:T22", "auditType:N2", "popupURL:L3",
             "noIDCardIn:N1", "issueNetBarId:N5", "serverTime:T14", "allowNoCardLogin:N1", "realNameFrom:N1",
             "controlOption:L3", "noticeInfo:L3", "cardRealName:N1", "userPrivileges:L3", "shiftType:N1",
             "agentName:L2", "agentRegularTel:T20", "AgentMobilePhone:T20", "SoftwareType:N2", "standbyHost:T22",
             "bundleTimeUseBalance:N1", "mustSynchronize:N1", "allowCreditNegative:N1"}));
    {
        CenterCommand& c = all.back();
        c.loginKey = true;
        c.countField = QStringLiteral("classCount");
        c.blocks = true;
        // One block is 2+10+6+6+1 = 25 characters, the width given in "classInfoBody:B25". Writing
        // and reading go by this record table and not by that 25, so change both together.
        c.record = out({"classId:N2", "className:T10", "costExpense:N6", "deposit:N6", "isMember:N1"});
    }
    // Parameter names are the keys of the Values map and are case-sensitive. Spellings differ
    // between commands, NetbarId here and netBarId elsewhere, so look a value up exactly as its
    // own table spells it.
    add("OnDuty", in({"NetbarId:F5", "shiftName:F1", "reserveAmount:F12", "operator:F10", "cashRegisterId:F2"}),
        out({"dutyId:N12", "onDutyTime:T14"}));
    {
        CenterCommand& c = add("OffDuty",
                               in({"NetbarId:F5", "dutyId:F12", "deposit:F12", "costExpense:F12", "creditAmount:F12",
                                   "returnedAmount:F12", "cashPay:F12", "payout:F12", "fetchAmount:F12",
                                   "remainAmount:F12", "creditCard:F12", "operator:F10", "recordCount:F2",
                                   "classInfoRecords:R", "description:L3", "cashRegisterId:F2", "netBarPay:F12",
                                   "storeInAmount:F12"}),
                               out({"offDutyTime:T14"}));
        // The count must come before the raw parameter in the request, because readRequest takes
        // it from the values already read. With recordCount "03" and 14 characters a line,
        // classInfoRecords is 42 characters long.
        param(c, "classInfoRecords").rawCount = QStringLiteral("recordCount");
        param(c, "classInfoRecords").rawLine = 14;
    }
    add("GetSystemConfig", in({"netBarId:F5", "keyName:F50"}), out({"keyValue1:N11", "keyValue2:N11", "keyValue3:T100"}));
    {
        CenterCommand& c = add("GetTime", in({"NetbarId:F5"}), out({"serverTime:T14"}));
        c.macChecked = false;
        c.answerSigned = false;
    }
    {
        CenterCommand& c = add("StatusMessage", in({"NetbarId:F5", "statusCode:F2"}), out({"Message:L2"}));
        c.macChecked = false;
        c.answerSigned = false;
    }

    // Members.
    {
        CenterCommand& c = add("IDCheckCard", in({"NetbarId:F5", "serialNum:F20", "Operator:F10", "serialNumType:F1"}),
                               out({"memberId:N12", "cardId:N12"}));
        // The extra ErrCode takes two characters between serialNo and Status, so memberId starts
        // at offset 10 of the answer body instead of 8.
        c.errCodeHeader = true;
        c.answerSigned = false;
    }
    // NetBarCount is an ordinary number here. No countField is set, so its value comes from the
    // caller's fields and no records are appended.
    add("IDBalanceNew", in({"memberId:F12", "netBarId:F5", "Cardid:F12", "Round:F1", "onlineInFact:F1"}),
        out({"Online:N1", "Balance:N6", "onlineNetBarId:N5", "onlineSerialNo:N6", "onlineAmount:N6", "NetBarCount:N3",
             "netBarId:N5", "creditPresent:N6", "usePresent:N6", "userClass:N2", "guarantyMoney:N6",
             "accountNetbarId:N5", "memberName:T20", "username:T50", "sex:N1", "personalId:T18", "idType:N2",
             "serailNum:T20", "currentPort:N6", "cashBalance:N6", "returnAmount:N6", "importantMember:N1",
             "termId:T8", "auditId:T12", "totalPoint:N6", "isMember:N1", "disallowLogin:N1", "logoutTime:T14",
             "epsk:T16", "payType:N2", "startTime:T14", "endTime:T14", "price:N6", "openNetbarId:N5",
             "allowReturn:N1", "disallowLogout:N1", "lastConsumeTime:N12", "lastConsumeAmount:N6", "epwd:T16",
             "needActivation:T1", "serverTime:T14"}));
    // With an empty answer table the body is just serialNo and Status, 8 characters, plus whatever
    // tail the caller passes.
    add("Activation", in({"memberId:F12", "netBarId:F5", "Mode:F1"}), {});
    add("AssetStatus", in({"NetbarId:F5", "termId:F8", "assetId:F8", "assetStatus:F30"}), {});
    {
        CenterCommand& c = add("DetailData",
                               in({"netBarId:F5", "tranType:F2", "classId:F2", "beginTime:F14", "endTime:F14",
                                   "operator:F10", "pageNum:F3"}),
                               out({"serverTime:T14", "pageSize:N3", "recordCount:N3"}));
        // recordCount is deliberately an ordinary field in this table: without a countField,
        // writeAnswer neither replaces it nor writes records. The caller has to supply a count
        // that matches the text it passes as the tail.
        c.tail = true;
    }

    // Money.
    add("IDCredit",
        in({"memberId:F12", "netBarId:F5", "amount:F6", "Operator:F10", "noPresent:F1", "termTime:F14",
            "cashRegisterId:F2", "dutyId:F12", "activityId:F12"}),
        out({"refNo:N6", "balance:N6", "creditPresent:N6", "availableBalance:N6", "usePresent:N6", "Trantime:T14",
             "increasedPoint:N6"}));
    add("CreditDirect",
        in({"memberId:F12", "netBarId:F5", "accountType:F1", "creditMode:F1", "amount:F6", "termTime:F14",
            "operator:F10", "cashRegisterId:F2", "dutyId:F12"}),
        out({"availableBalance:N6", "tranTime:N14"}));
    add("IDCreditReverse",
        in({"memberId:F12", "netBarId:F5", "trantime:F14", "lastRefNo:F6", "Operator:F10", "cashRegisterId:F2",
            "dutyId:F12"}),
        out({"balance:N6", "available:N6", "presentBalance:N6", "creditPresent:N6"}));
    add("CardCreditNew",
        in({"memberId:F12", "netBarId:F5", "category:F2", "cardSerial:F8", "cardPwd:F32", "amount:F6", "Operator:F10",
            "businessType:F2", "name:F50", "cashRegisterId:F2", "dutyId:F12"}),
        out({"refNo:N6", "Balance:N6", "creditPresent:N6", "availableBalance:N6", "Amount:N6", "tranTime:T14"}));
    add("IDDeregister",
        in({"memberId:F12", "cardId:F12", "netBarId:F5", "personalId:F18", "openNetbarId:F5", "memberName:F20",
            "password:F16", "lastTimeId:F4", "Lastpay:F6", "lastRefNo:F6", "endUsingTime:F14", "Operator:F10",
            "returnMode:F1", "cashRegisterId:F2", "dutyId:F12"}),
        out({"guarantyMoney:N6", "balance:N6", "refNo:N6", "tranTime:T14", "taxRate:T6", "curAmount:T6"}));
    {
        CenterCommand& c = add("Checkout2",
                               in({"memberId:F12", "netBarId:F5", "cost:F6", "endUsingTime:F14", "safeLogout:F4",
                                   "operator:F10"}),
                               out({"taxRate:T6", "curAmount:T6"}));
        c.zeroSerial = true;
    }

    // Bundle time.
    {
        CenterCommand& c = add("BundleTimeList",
                               in({"memberId:F12", "netBarId:F5", "position:F1", "operator:F10", "classId:F2"}),
                               out({"recordCount:N2"}));
        // Naming the count field turns the command into a list answer: writeAnswer puts the real
        // number of records into it and appends them after the last field. Description carries its
        // own length, so records differ in size: 32 characters plus the text.
        c.countField = QStringLiteral("recordCount");
        c.record = out({"bundleId:N4", "bundleType:N1", "startTime:N6", "endTime:N6", "timePass:N6", "price:N6",
                        "Description:L3"});
    }
    {
        CenterCommand& c = add("BundleTimeList2", in({"netBarId:F5", "operator:F10"}), out({"recordCount:N2"}));
        c.countField = QStringLiteral("recordCount");
        c.record = out({"bundleId:N4", "startTime:N6", "endTime:N6", "mode:N1", "days:N3", "price:N6",
                        "Description:L3"});
    }
    add("NewBundleTime",
        in({"memberId:F12", "netbarId:F5", "reserve:F1", "timeId:F4", "pcClass:F1", "beginTime:F14", "timePass:F6",
            "bundleAmount:F6", "accountType:F1", "creditAmount:F6", "operator:F10", "cashRegisterId:F2",
            "dutyId:F12"}),
        out({"refNo:N6", "startTime:T14", "endTime:T14", "amount:N6", "timeId:N4", "needRelogin:N1", "taxAmount:T6"}));
    add("BundleTime2", in({"memberId:F12", "netbarId:F5", "timeId:F4", "termId:F8", "operator:F10"}),
        out({"refNo:N6", "amount:N6"}));
    add("BundleTimeAction", in({"memberId:F12", "netBarId:F5"}),
        out({"netBarId:N5", "BundleTimeSerialNo:N6", "payType:N1", "pcClass:N1", "startTime:T14", "endTime:T14",
             "amount1:N6", "amount2:N6", "refNo:N6", "freezeMoney:N6", "timeId:N4", "taxAmount:T6"}));
    add("CancelBundleTime", in({"memberId:F12", "netBarId:F5", "operator:F10"}), {});

    // Cards and consumption.
    add("IDCardReplace",
        in({"NetbarId:F5", "cardId:F12", "PersonalId:F18", "openNetbarId:F5", "memberName:F20", "password:F16",
            "Lastpay:F6", "lastRefNo:F6", "endUsingTime:F14", "Operator:F10", "cashRegisterId:F2", "dutyId:F12"}),
        out({"memberId:N12", "refNo1:N6", "refNo2:N6", "serialNum:T20", "tranTime:T14"}));
    {
        CenterCommand& c = add("ConsumeList",
                               in({"NetbarId:F5", "memberId:F12", "consumeType:F2", "beginTime:F14", "endTime:F14",
                                   "Operator:F10", "needBusinessName:F1"}),
                               out({"recordCount:N4"}));
        c.countField = QStringLiteral("recordCount");
        c.record = out({"netBarId:N5", "consumeType:N2", "beginTime:T10", "endTime:T10", "Amount:N6",
                        "businessName:T10", "Description:L3"});
    }
    {
        CenterCommand& c = add("ThirdPartPayList", in({"NetbarId:F5", "operator:F10"}), out({"recordCount:N4"}));
        c.countField = QStringLiteral("recordCount");
        c.record = out({"memberId:N12", "costTime:N10", "amount:T6", "businessName:T10", "description:L3"});
    }

    // Registration and accounts.
    add("IDRegisterNew",
        in({"NetbarId:F5", "cardId:F12", "userClass:F2", "costExpense:F6", "guarantyMoney:F6", "accountNetbarId:F5",
            "memberName:F20", "password:F16", "userName:F50", "Sex:F1", "PersonalId:F18", "idType:F2",
            "IdDepart:F30", "country:F2", "auditType:F1", "auditId:F12", "Operator:F10", "address:L2", "email:L2",
            "Tel:L2", "Job:L2", "creditAmount:F6", "noPresent:F1", "noCard:F1", "cashRegisterId:F2", "dutyId:F12",
            "activityId:F12", "timeId:F4", "pcClass:F1", "beginTime:F14", "timePass:F6", "bundleAmount:F6",
            "accountType:F1"}),
        out({"memberId:N12", "refNo:N6", "serialNum:T20", "refNo1:N6", "creditPresent:N6", "Trantime:T14",
             "amoun:T6", "guarantyMoney:T6", "costExpense:T6"}));
    {
        CenterCommand& c = add("IDMemberInfoNew",
                               in({"memberId:F12", "netBarId:F5", "memberName:F20", "username:F50", "PersonalId:F18",
                                   "SerialNum:F20", "minMemberId:F12", "cardId:F12", "Round:F1", "Available:F1"}),
                               out({"memberCount:N2"}));
        // memberCount has two digits, so one answer can announce at most 99 members; a longer list
        // has to be split before it reaches writeAnswer.
        c.countField = QStringLiteral("memberCount");
        c.record = out({"netBarId:N5", "memberId:N12", "Available:N1", "cardId:N12", "userClass:N2",
                        "guarantyMoney:N6", "accountNetbarId:N5", "memberName:T20", "Username:T50", "Sex:N1",
                        "PersonalId:N18", "idType:N2", "IdDepart:T30", "Country:N2", "SerailNum:T20", "rzxId:T12",
                        "glwId:T12", "MgId:T12", "otherId:T12", "Balance:N6", "Address:L2", "Email:L2", "Tel:L2",
                        "Job:L2", "currentPort:N6"});
    }
    // Address, Email, Tel and Job carry their own lengths, so Operator and openNetBarId have no
    // fixed offset. When all four are empty they still take 8 characters, four times "00".
    add("IDModifyMemberNew",
        in({"NetbarId:F5", "memberName:F20", "Password:F16", "oldPersonalId:F18", "username:F50", "sex:F1",
            "idType:F2", "personalId:F18", "idDepart:F30", "countryId:F2", "Address:L2", "Email:L2", "Tel:L2",
            "Job:L2", "Operator:F10", "openNetBarId:F5"}),
        {});
    add("IDMergeMember",
        in({"memberId:F12", "netBarId:F5", "destMemberId:F12", "Password:F16", "operator:F10", "cashRegisterId:F2",
            "dutyId:F12"}),
        {});
    add("ResetPwd", in({"NetbarId:F5", "memberId:F12", "personalId:F18", "password:F16", "Operator:F10"}), {});
    add("Upgrade", in({"memberId:F12", "netBarId:F5", "oldClassId:F2", "newClassId:F2", "reason:F60", "Operator:F10"}),
        out({"refNo:N6", "tranTime:T14"}));
    add("UsePoint",
        in({"memberId:F12", "netBarId:F5", "point:F12", "Quantity:F6", "Article:F40", "Operator:F10",
            "businessType:F2"}),
        out({"refNo:N6", "currentPort:N12", "tranTime:T14"}));

    // Shifts.
    {
        CenterCommand& c = add("ShiftCredit", in({"memberId:F12", "netBarId:F5", "dutyId:F12", "operator:F10"}),
                               out({"recordCount:N4"}));
        c.countField = QStringLiteral("recordCount");
        // A record is 14+12+4*6 = 50 characters, so two credits add 100 characters after the
        // four-digit count.
        c.record = out({"creditTime:N14", "memberId:N12", "refNo:N6", "creditAmount:N6", "creditPresent:N6", "point:N6"});
    }
    {
        CenterCommand& c = add("ShiftList", in({"NetbarId:F5", "operator:F10", "queryFlag:F1"}),
                               out({"serverTime:T14", "recordCount:N3"}));
        c.countField = QStringLiteral("recordCount");
        c.record = out({"onDutyTime:T14", "offDutyTime:T14", "shiftType:N1", "operator:T10", "reserveAmount:N12",
                        "deposit:N12", "costExpense:N12", "creditAmount:N12", "returnAmount:N12", "cashPay:N12",
                        "storeInAmount:N12", "payout:N12", "remainAmount:N12", "fetchAmount:N12", "netBarPay:N12",
                        "cardCredit:N12", "thirdPartCash:N12", "description:L3"});
    }
    {
        CenterCommand& c = add("ShiftTotal",
                               in({"NetbarId:F5", "dutyId:F12", "Operator:F10", "needBalance:F1", "lastTranTime:F14",
                                   "lastTranType:F2", "LastRefNo:F6"}),
                               out({"ondutyTime:T14", "reserveAmount:N12", "deposit:N12", "costExpense:N12",
                                    "creditAmount:N12", "returnedAmount:N12", "cashPay:N12", "creditCard:N12",
                                    "tempBalance:N12", "recordCount:C2", "CardInfoRecords:B14", "netBarPay:N12",
                                    "storeInAmount:N12", "thirdPartPay:N12", "vekBalance:N12", "thirdPartCash:N12",
                                    "temp:T12", "totalRate:T8"}));
        c.countField = QStringLiteral("recordCount");
        c.blocks = true;
        // A block is 2+6+6 = 14 characters, as in "CardInfoRecords:B14". The blocks stand in the
        // middle of the answer, so netBarPay and the fields after it move with the count: three
        // blocks push them back by 42 characters.
        c.record = out({"classId:N2", "openQuantity:N6", "returnedQuantity:N6"});
    }

    // Goods.
    const auto retail = in({"memberId:F12", "cardId:F12", "netBarId:F5", "Password:F16", "storeId:F4", "payType:F1",
                            "retailType:F1", "voucherNo:F12", "Operator:F10", "Count:F4", "SellRecords:R",
                            "termTime:F14", "cashRegisterId:F2", "dutyId:F12"});
    {
        CenterCommand& c = add("IDRetail", retail,
                               out({"refNo:N6", "voucherNo:T12", "extInfo:L3", "tranTime:T14", "totalCosts:T6"}));
        // Count stands before SellRecords in the shared request, so it is known in time. "0002"
        // means two lines of 40, that is 80 characters, and termTime begins right after them.
        param(c, "SellRecords").rawCount = QStringLiteral("Count");
        param(c, "SellRecords").rawLine = 40;
    }
    {
        CenterCommand& c = add("RetailOnline", retail, out({"refNo:N6", "voucherNo:T12", "extInfo:L3", "tranTime:T14"}));
        // add() received a copy of the shared request table, so what was set for IDRetail doesn't
        // carry over and the raw size has to be set here as well.
        param(c, "SellRecords").rawCount = QStringLiteral("Count");
        param(c, "SellRecords").rawLine = 40;
    }
    {
        CenterCommand& c = add("StoreIn",
                               in({"NetbarId:F5", "storeId:F4", "Operator:F10", "cashRegisterId:F2", "dutyId:F12",
                                   "count:F4", "storeInRecords:R", "payType:F1"}),
                               out({"refNo:N6", "voucherNo:N12", "extInfo:L3", "Trantime:T14"}));
        // This request spells its counter "count", while the retail ones use "Count". With the
        // wrong case the lookup would find nothing, the raw length would be 0, and the following
        // fields would be read out of the goods lines.
        param(c, "storeInRecords").rawCount = QStringLiteral("count");
        param(c, "storeInRecords").rawLine = 34;
    }
    {
        CenterCommand& c = add("StoreQuantity", in({"NetbarId:F5", "storeId:F4", "Operator:F10"}),
                               out({"recordCount:C4", "commodityInfo:B22"}));
        c.countField = QStringLiteral("recordCount");
        c.blocks = true;
        // 16+6 = 22 characters, matching "commodityInfo:B22". The blocks are the last thing in
        // this answer.
        c.record = out({"commodityCode:T16", "quantity:N6"});
    }

    // Rooms, consumption, local mode.
    add("LocalConsume",
        in({"memberId:F12", "netBarId:F5", "classId:F2", "serialNum:F20", "userName:F10", "idNumber:F18",
            "creditAmount:F6", "consumeAmount:F6", "returnAmount:F6", "checkinTime:F14", "checkoutTime:F14",
            "termId:F8", "pcClass:F2", "payType:F1", "dataStatus:F1", "Operator:F10", "cashRegisterId:F2",
            "dutyId:F12"}),
        out({"refNO:N6", "tranTime:N14", "memberId:N12"}));
    add("LocalMode", in({"NetbarId:F5", "operationType:F1", "lastOperationTime:F14", "operator:F10"}), {});
    {
        CenterCommand& c = add("NetBarRoom", in({"NetbarId:F5", "operator:F10"}), out({"recordCount:N2"}));
        c.countField = QStringLiteral("recordCount");
        c.record = out({"pcClass:N2", "areaName:T30", "memberId:N12", "roomBeginTime:T14"});
    }
    const auto room = in({"NetbarId:F5", "memberId:F12", "pcClass:F2", "operator:F10", "cashRegisterId:F2", "dutyId:F12"});
    add("RoomCheckin", room, out({"tranTime:T14"}));
    add("RoomCheckout", room, out({"tranTime:T14"}));
    {
        CenterCommand& c = add("TermConsume",
                               in({"NetbarId:F5", "termed:F8", "beginTime:F14", "endTime:F14", "operator:F10"}),
                               out({"recordCount:N4"}));
        c.countField = QStringLiteral("recordCount");
        c.record = out({"memberId:N12", "beginTime:T10", "endTime:T10", "amount:N6"});
    }
    return all;
}

// Formats one value to its field. 'N', 'C' and 'T' results have exactly the field's width, which
// keeps the later fields in place; 'L' results grow with the text. The flag given separates a
// number the caller set to an empty text, written as blanks, from one it left out, written as
// zeros.
QString writeField(const OutField& f, const QString& value, bool given)
{
    switch (f.kind) {
    case 'N':
    case 'C': {
        if (given && value.isEmpty())
            return QString(f.width, QLatin1Char(' '));
        QString digits = value.isEmpty() ? QStringLiteral("0") : value;
        const bool negative = digits.startsWith(QLatin1Char('-'));
        if (negative)
            digits.remove(0, 1);
        // The sign takes one place and the zeros go between it and the digits: "-250" in an N6
        // field becomes "-00250", and "12" becomes "000012". The final true cuts an overlong
        // number to its first characters, so callers must pass values that fit.
        const int room = f.width - (negative ? 1 : 0);
        digits = digits.rightJustified(room, QLatin1Char('0'), true);
        return negative ? QStringLiteral("-") + digits : digits;
    }
    case 'T':
        // Text is padded on the right and cut at the width, so "AB" in a T4 field becomes "AB" and
        // two blanks.
        return value.leftJustified(f.width, QLatin1Char(' '), true);
    case 'L':
        // The prefix counts QString characters, not encoded bytes: "abc" in an L3 field gives
        // "003abc". The prefix isn't cut, so a text must stay within what its digits can express,
        // 999 characters for L3.
        return QString::number(value.size()).rightJustified(f.width, QLatin1Char('0')) + value;
    default:
        return value;
    }
}

} // namespace

const std::vector<CenterCommand>& centerCommands()
{
    // Built on the first call, and the language guarantees that this happens once even if several
    // threads arrive together. The vector isn't changed afterwards, so pointers from
    // findCenterCommand stay valid until the program exits.
    static const std::vector<CenterCommand> all = build();
    return all;
}

const CenterCommand* findCenterCommand(const QString& wireName)
{
    for (const CenterCommand& c : centerCommands()) {
        if (c.wireName == wireName)
            return &c;
    }
    return nullptr;
}

// Walks the request table and the record side by side, moving one position forward by the length
// of each parameter. The record must end exactly where the table ends. When it returns false,
// values still holds the parameters read before the error, so don't use them as a complete
// request.
bool readRequest(const CenterCommand& command, const QString& record, Values& values, QString& error)
{
    // Parameters start after the 22 characters of MAC and serial, which aren't looked at here. For
    // OnDuty, whose widths add up to 30, a valid record therefore has exactly 52 characters.
    qsizetype at = 22;
    for (const InParam& p : command.request) {
        qsizetype length = p.width;
        if (p.kind == 'L') {
            bool ok = false;
            length = record.mid(at, p.width).toInt(&ok);
            // The number check alone isn't enough: if the record breaks off inside the prefix,
            // mid() returns the digits that are left, and "12" of a three-digit prefix would still
            // parse.
            if (!ok || at + p.width > record.size()) {
                error = QStringLiteral("bad length of %1").arg(p.name);
                return false;
            }
            at += p.width;
        } else if (p.kind == 'R') {
            // A missing or non-numeric count converts to 0, which makes the raw parameter empty;
            // the surplus then shows up in a later parameter or in the check for leftover
            // characters.
            length = qsizetype(values.value(p.rawCount).toInt()) * p.rawLine;
        }
        // Has to come before mid(), which would silently return a shortened value at the end of
        // the record.
        if (at + length > record.size()) {
            error = QStringLiteral("record ends in %1").arg(p.name);
            return false;
        }
        const QString value = record.mid(at, length);
        // Padding is stripped from fixed and length-prefixed values, but raw lines keep their
        // blanks because their columns are found by position. The position moves on by length and
        // not by the size of the trimmed value.
        values.insert(p.name, p.kind == 'R' ? value : value.trimmed());
        at += length;
    }
    // Surplus characters are an error too, since they mean the sender used a wider or additional
    // parameter; otherwise a mismatch at the end of the table would go unnoticed.
    if (at != record.size()) {
        error = QStringLiteral("%1 characters left over").arg(record.size() - at);
        return false;
    }
    return true;
}

// Writes the header, then the fields in table order. Blocks go out at the place of their 'B'
// field, while the records of other list answers follow after the last field, and the tail ends
// the text.
QString writeAnswer(const CenterCommand& command, const Values& fields, const std::vector<Values>& records,
                    const QString& tail)
{
    // Passing false for given makes a missing or empty serialNo come out as "000000" rather than
    // blanks. ErrCode and Status are treated the same way.
    QString text = writeField({QStringLiteral("serialNo"), 'N', 6}, fields.value(QStringLiteral("serialNo")), false);
    if (command.errCodeHeader)
        text += writeField({QStringLiteral("ErrCode"), 'N', 2}, fields.value(QStringLiteral("ErrCode")), false);
    text += writeField({QStringLiteral("Status"), 'N', 2}, fields.value(QStringLiteral("Status")), false);
    auto writeRecord = [](const std::vector<OutField>& table, const Values& values) {
        QString r;
        // contains() is needed next to value(), because both a missing key and an empty text yield
        // an empty string, and writeField treats the two differently for numbers.
        for (const OutField& f : table)
            r += writeField(f, values.value(f.name), values.contains(f.name));
        return r;
    };
    for (const OutField& f : command.answer) {
        if (f.kind == 'C') {
            // The count comes from the records themselves, so a value the caller stored under this
            // name is ignored and the number can't disagree with the blocks. The field's width
            // limits it: a C2 count can announce at most 99 blocks.
            text += writeField(f, QString::number(records.size()), false);
        } else if (f.kind == 'B') {
            for (const Values& r : records)
                text += writeRecord(command.record, r);
        } else {
            text += writeField(f, fields.value(f.name), fields.contains(f.name));
            if (!command.blocks && f.name == command.countField) {
                // In a list answer the count is an 'N' field, already written from the caller's
                // values. Chopping its width removes exactly that text, so with three records and
                // an N4 field the answer ends in "0003" whatever the caller gave.
                text.chop(f.width);
                text += writeField(f, QString::number(records.size()), false);
            }
        }
    }
    // Block commands are excluded because their records already went out at the 'B' field and
    // would otherwise appear twice.
    if (!command.blocks && !command.countField.isEmpty()) {
        for (const Values& r : records)
            text += writeRecord(command.record, r);
    }
    return text + tail;
}

// Mirrors writeAnswer with the same tables but reports no errors: a body that is too short gives
// empty values. Records are appended to the vector passed in, so start with an empty one.
void readAnswer(const CenterCommand& command, const QString& body, Values& fields, std::vector<Values>& records,
                QString& tail)
{
    qsizetype at = 0;
    auto take = [&](qsizetype n) {
        const QString s = body.mid(at, n);
        // The position advances by the full width even when mid() had less to return, so all reads
        // past the end yield empty text.
        at += n;
        return s;
    };
    auto readField = [&](const OutField& f, Values& into) {
        if (f.kind == 'L') {
            const int n = take(f.width).toInt();
            into.insert(f.name, take(n));
        } else {
            // Numbers stay text with their leading zeros, so an N6 field returns "000012".
            // Length-prefixed text above is kept as it is, blanks included.
            into.insert(f.name, take(f.width).trimmed());
        }
    };
    auto readRecords = [&] {
        // The count is taken from the fields read so far, so in a table with blocks the count
        // field must precede the 'B' field. A blank count gives no records.
        const int count = fields.value(command.countField).toInt();
        for (int i = 0; i < count; ++i) {
            Values r;
            for (const OutField& rf : command.record)
                readField(rf, r);
            records.push_back(r);
        }
    };
    fields.insert(QStringLiteral("serialNo"), take(6));
    if (command.errCodeHeader)
        fields.insert(QStringLiteral("ErrCode"), take(2));
    fields.insert(QStringLiteral("Status"), take(2));
    for (const OutField& f : command.answer) {
        if (f.kind == 'B') {
            readRecords();
        } else {
            readField(f, fields);
        }
    }
    if (!command.blocks && !command.countField.isEmpty())
        readRecords();
    // Everything not consumed ends up here. For a command without a tail, a non-empty result means
    // that the body is longer than the tables say.
    tail = body.mid(at);
}

} // namespace nomi::sim
