// The tables of every center command: parameters in wire order (name,
// kind, width, fill) and answer fields after the common header (name,
// width, numeric, fixed, repeat), plus the switches in which commands
// differ. The command classes (commands.h) are built from these.

#include "center/link/servletmethod.h"

namespace {

// Short names keep each parameter row on one line. F, L and R choose how a value is laid out on
// the wire, Z and S what pads a fixed one.
constexpr int F = kParamFixed;
constexpr int L = kParamLengthPrefixed;
constexpr int R = kParamRaw;
constexpr int Z = kFillZero;
constexpr int S = kFillSpace;
// Rows of kind L and R pass N because their values are never padded to a width. For R the width is
// 0 as well, so the value itself decides how many bytes go out.
constexpr int N = -1; // no fill (length-prefixed and raw parameters)

// The three numbers after the width are the numeric, fixed and repeat flags, in that order. These
// helpers exist so that a table row can't mix them up, as they are plain integers that the
// compiler would accept in any order.
CenterFieldDef num(const char* name, unsigned width) { return {name, width, 1, 1, 0}; }
CenterFieldDef txt(const char* name, unsigned width) { return {name, width, 0, 1, 0}; }
// With the fixed flag at 0, the width is that of the length prefix and not of the text. A field
// declared as lpre with 3 therefore takes three characters plus however many the prefix announces,
// and all fields after it move by that amount.
CenterFieldDef lpre(const char* name, unsigned width) { return {name, width, 0, 0, 0}; }
// The only helper that sets the repeat flag. It is used for a count directly followed by a block
// in the middle of the answer fields. Counts of lists whose records come after the fields are
// declared with num instead.
CenterFieldDef count(const char* name, unsigned width) { return {name, width, 1, 1, 1}; }
// Gives the same values as txt. The separate name marks a field whose width is that of one record,
// to be repeated as often as the count before it says, so the width must equal the sum of the
// record's widths.
CenterFieldDef block(const char* name, unsigned width) { return {name, width, 0, 1, 0}; }

// Order matters inside a table: parameters and fields are listed as they stand on the wire, so
// inserting, removing or widening one shifts everything behind it. Switches that a table doesn't
// set keep the defaults of CenterCommandTable. Names differ in case between commands, such as
// NetbarId and netBarId, so take the spelling from the table concerned.
std::vector<CenterCommandTable> buildCommandTables()
{
    std::vector<CenterCommandTable> defs;
    // The explicit reference return type lets callers set switches on the stored table. A deduced
    // type would return a copy, to which auto& s could not bind. The reference holds only until
    // the next add, since push_back may move the vector's elements. That is why each s lives in
    // its own small scope.
    auto add = [&](CenterCommandTable def) -> CenterCommandTable& {
        defs.push_back(std::move(def));
        return defs.back();
    };

    // ---- Cashier login and duty --------------------------------------------
    {
        // The class block sits in the middle of the answer, so the count decides where the later
        // fields begin. The fields up to and including classCount take 4 + 22 + 22 + 2 = 50
        // characters. With 3 classes the block adds 3 x 25 = 75, and returnOnlyClassId starts at
        // 125 after the header; with none it starts at 50.
        auto& s = add({"CashRegisterLogin",
                       {{"NetbarId", F, 5, Z}, {"cashRegisterId", F, 2, Z}, {"cashRegisterType", F, 1, Z},
                        {"userId", F, 20, S}, {"password", F, 16, S}, {"cashRegisterVersion", F, 16, S}},
                       {num("domainId", 4), txt("MainHost", 22), txt("BackupHost", 22), count("classCount", 2),
                        block("classInfoBody", 25), num("returnOnlyClassId", 2), txt("quesselHost", 22),
                        lpre("quesselResource", 3), num("updateInterval", 4), num("foreRealName", 2),
                        num("dutyId", 10), num("ondutyTime", 14), txt("queryHost", 22), txt("queryHost2", 22),
                        num("auditType", 2), lpre("popupURL", 3), num("noIDCardIn", 1), num("issueNetBarId", 5),
                        txt("serverTime", 14), num("allowNoCardLogin", 1), num("realNameFrom", 1),
                        lpre("controlOption", 3), lpre("noticeInfo", 3), num("cardRealName", 1),
                        lpre("userPrivileges", 3), num("shiftType", 1), lpre("agentName", 2),
                        txt("agentRegularTel", 20), txt("AgentMobilePhone", 20), num("SoftwareType", 2),
                        txt("standbyHost", 22), num("bundleTimeUseBalance", 1), num("mustSynchronize", 1),
                        num("allowCreditNegative", 1)}});
        // No other table sets loginKey.
        s.loginKey = true;
        // A preset key has to match a parameter name of the same table, and its value has to fit
        // that parameter's width, here one character.
        s.presets = {{"cashRegisterType", "1"}};
        s.list = CenterListKind::Blocks;
        s.countField = "classCount";
        s.blockField = "classInfoBody";
        // Must add up to the width of classInfoBody: 2 + 10 + 6 + 6 + 1 = 25. Change both
        // together, or every class after the first is cut at the wrong place.
        s.record = {num("classId", 2), txt("className", 10), num("costExpense", 6), num("deposit", 6), num("isMember", 1)};
    }
    // The dutyId in this answer is 12 wide, as in the requests that carry one, while the login
    // answer gives it in 10. A width belongs to its command and can't be copied over by field
    // name.
    add({"OnDuty",
         {{"NetbarId", F, 5, Z}, {"shiftName", F, 1, Z}, {"reserveAmount", F, 12, Z}, {"operator", F, 10, S},
          {"cashRegisterId", F, 2, Z}},
         {num("dutyId", 12), txt("onDutyTime", 14)}});
    // The raw classInfoRecords carry neither width nor length of their own, so recordCount just
    // before them is the only hint to where description starts. The caller must build the records
    // and the count so that they agree. The description then brings its own three-digit length,
    // and the fixed fields resume after it.
    add({"OffDuty",
         {{"NetbarId", F, 5, Z}, {"dutyId", F, 12, Z}, {"deposit", F, 12, S}, {"costExpense", F, 12, S},
          {"creditAmount", F, 12, S}, {"returnedAmount", F, 12, S}, {"cashPay", F, 12, S}, {"payout", F, 12, S},
          {"fetchAmount", F, 12, S}, {"remainAmount", F, 12, S}, {"creditCard", F, 12, S}, {"operator", F, 10, S},
          {"recordCount", F, 2, Z}, {"classInfoRecords", R, 0, N}, {"description", L, 3, N},
          {"cashRegisterId", F, 2, Z}, {"netBarPay", F, 12, Z}, {"storeInAmount", F, 12, Z}},
         {txt("offDutyTime", 14)}});
    // The answer has the same shape whatever key is asked for: two numbers and one text, 11 + 11 +
    // 100 = 122 characters after the header.
    add({"GetSystemConfig", {{"netBarId", F, 5, Z}, {"keyName", F, 50, S}},
         {num("keyValue1", 11), num("keyValue2", 11), txt("keyValue3", 100)}});
    {
        auto& s = add({"GetTime", {{"NetbarId", F, 5, Z}}, {txt("serverTime", 14)}});
        // GetTime and StatusMessage are the two tables with the rule None; IDCheckCard has its own
        // rule, and the others keep the default.
        s.mac = CenterMacRule::None;
    }
    {
        // The Message field is written out by hand but has the same values as lpre with a width of
        // 2, so the text is preceded by a two-digit length.
        auto& s = add({"StatusMessage", {{"NetbarId", F, 5, Z}, {"statusCode", F, 2, Z}}, {{"Message", 2, 0, 0, 0}}});
        s.mac = CenterMacRule::None;
    }

    // ---- Member identification and balance -------------------------------------
    {
        auto& s = add({"IDCheckCard",
                       {{"NetbarId", F, 5, Z}, {"serialNum", F, 20, S}, {"Operator", F, 10, S}, {"serialNumType", F, 1, Z}},
                       {num("memberId", 12), num("cardId", 12)}});
        // The one table that replaces the common answer header. Its fields, memberId and cardId,
        // are therefore counted from the end of the CheckCard header.
        s.header = CenterHeader::CheckCard;
        s.mac = CenterMacRule::AcceptAnswer;
        s.presets = {{"serialNumType", "0"}};
    }
    {
        // All answer fields are fixed, 337 characters in total, so each has a constant offset. For
        // example, memberName starts at 57 and username at 77. A wrong width early in the list
        // would still yield values, but from the wrong places, for everything after it.
        auto& s = add({"BalanceNew",
                       {{"memberId", F, 12, Z}, {"netBarId", F, 5, Z}, {"Cardid", F, 12, Z}, {"Round", F, 1, Z},
                        {"onlineInFact", F, 1, Z}},
                       {num("Online", 1), num("Balance", 6), num("onlineNetBarId", 5), num("onlineSerialNo", 6),
                        num("onlineAmount", 6), num("NetBarCount", 3), num("netBarId", 5), num("creditPresent", 6),
                        num("usePresent", 6), num("userClass", 2), num("guarantyMoney", 6), num("accountNetbarId", 5),
                        txt("memberName", 20), txt("username", 50), num("sex", 1), txt("personalId", 18),
                        num("idType", 2), txt("serailNum", 20), num("currentPort", 6), num("cashBalance", 6),
                        num("returnAmount", 6), num("importantMember", 1), txt("termId", 8), txt("auditId", 12),
                        num("totalPoint", 6), num("isMember", 1), num("disallowLogin", 1), txt("logoutTime", 14),
                        txt("epsk", 16), num("payType", 2), txt("startTime", 14), txt("endTime", 14), num("price", 6),
                        num("openNetbarId", 5), num("allowReturn", 1), num("disallowLogout", 1),
                        num("lastConsumeTime", 12), num("lastConsumeAmount", 6), txt("epwd", 16),
                        txt("needActivation", 1), txt("serverTime", 14)}});
        // idPrefix is set per command and doesn't follow from the parameters. Credit has it while
        // CreditDirect and CardCreditNew don't, and CardReplace, RegisterNew and ModifyMemberNew
        // have it without a memberId parameter.
        s.idPrefix = true;
    }
    // The empty last list means that the answer has no fields of its own after the header. The
    // braces must stay, as they hold the place of the answer list.
    add({"Activation", {{"memberId", F, 12, Z}, {"netBarId", F, 5, Z}, {"Mode", F, 1, Z}}, {}});
    add({"AssetStatus",
         {{"NetbarId", F, 5, Z}, {"termId", F, 8, S}, {"assetId", F, 8, Z}, {"assetStatus", F, 30, S}}, {}});
    {
        auto& s = add({"DetailData",
                       {{"netBarId", F, 5, Z}, {"tranType", F, 2, Z}, {"classId", F, 2, Z}, {"beginTime", F, 14, S},
                        {"endTime", F, 14, S}, {"operator", F, 10, S}, {"pageNum", F, 3, Z}},
                       {txt("serverTime", 14), num("pageSize", 3), num("recordCount", 3)}});
        // queryMode is independent of the list kind. BundleTimeList, BundleTimeList2,
        // MemberInfoNew and the login return lists without setting it.
        s.queryMode = true;
        // Unlike the other list kinds used here, Tail comes with no countField and no record. The
        // table thus says nothing about the layout of the rows, although the answer does have a
        // recordCount field.
        s.list = CenterListKind::Tail;
    }

    // ---- Money ---------------------------------------------------------------
    {
        auto& s = add({"Credit",
                       {{"memberId", F, 12, Z}, {"netBarId", F, 5, Z}, {"amount", F, 6, Z}, {"Operator", F, 10, S},
                        {"noPresent", F, 1, Z}, {"termTime", F, 14, Z}, {"cashRegisterId", F, 2, Z},
                        {"dutyId", F, 12, Z}, {"activityId", F, 12, Z}},
                       {num("refNo", 6), num("balance", 6), num("creditPresent", 6), num("availableBalance", 6),
                        num("usePresent", 6), txt("Trantime", 14), num("increasedPoint", 6)}});
        s.idPrefix = true;
    }
    // Not a variant of the Credit layout: accountType and creditMode come before the amount, the
    // amount is filled with spaces instead of zeros, and there is no activityId.
    add({"CreditDirect",
         {{"memberId", F, 12, Z}, {"netBarId", F, 5, Z}, {"accountType", F, 1, Z}, {"creditMode", F, 1, Z},
          {"amount", F, 6, S}, {"termTime", F, 14, S}, {"operator", F, 10, S}, {"cashRegisterId", F, 2, Z},
          {"dutyId", F, 12, Z}},
         {num("availableBalance", 6), num("tranTime", 14)}});
    {
        auto& s = add({"CreditReverse",
                       {{"memberId", F, 12, Z}, {"netBarId", F, 5, Z}, {"trantime", F, 14, Z}, {"lastRefNo", F, 6, Z},
                        {"Operator", F, 10, S}, {"cashRegisterId", F, 2, S}, {"dutyId", F, 12, Z}},
                       {num("balance", 6), num("available", 6), num("presentBalance", 6), num("creditPresent", 6)}});
        s.idPrefix = true;
    }
    add({"CardCreditNew",
         {{"memberId", F, 12, Z}, {"netBarId", F, 5, Z}, {"category", F, 2, S}, {"cardSerial", F, 8, Z},
          {"cardPwd", F, 32, S}, {"amount", F, 6, Z}, {"Operator", F, 10, S}, {"businessType", F, 2, Z},
          {"name", F, 50, S}, {"cashRegisterId", F, 2, Z}, {"dutyId", F, 12, Z}},
         {num("refNo", 6), num("Balance", 6), num("creditPresent", 6), num("availableBalance", 6), num("Amount", 6),
          txt("tranTime", 14)}});
    {
        auto& s = add({"Deregister",
                       {{"memberId", F, 12, Z}, {"cardId", F, 12, Z}, {"netBarId", F, 5, Z}, {"personalId", F, 18, S},
                        {"openNetbarId", F, 5, Z}, {"memberName", F, 20, S}, {"password", F, 16, S},
                        {"lastTimeId", F, 4, Z}, {"Lastpay", F, 6, Z}, {"lastRefNo", F, 6, Z},
                        {"endUsingTime", F, 14, Z}, {"Operator", F, 10, S}, {"returnMode", F, 1, Z},
                        {"cashRegisterId", F, 2, Z}, {"dutyId", F, 12, Z}},
                       {num("guarantyMoney", 6), num("balance", 6), num("refNo", 6), txt("tranTime", 14),
                        txt("taxRate", 6), txt("curAmount", 6)}});
        s.idPrefix = true;
    }
    {
        auto& s = add({"Checkout2",
                       {{"memberId", F, 12, Z}, {"netBarId", F, 5, Z}, {"cost", F, 6, Z}, {"endUsingTime", F, 14, Z},
                        {"safeLogout", F, 4, Z}, {"operator", F, 10, S}},
                       {txt("taxRate", 6), txt("curAmount", 6)}});
        // Checkout2 is the only table that sets zeroSerial.
        s.zeroSerial = true;
    }

    // ---- Bundle time -------------------------------------------------------------
    {
        auto& s = add({"BundleTimeList",
                       {{"memberId", F, 12, Z}, {"netBarId", F, 5, Z}, {"position", F, 1, Z}, {"operator", F, 10, S},
                        {"classId", F, 2, Z}},
                       {num("recordCount", 2)}});
        // The records follow the answer fields, one after another, as many as countField says. No
        // block field is needed, and the records may differ in length.
        s.list = CenterListKind::Records;
        s.countField = "recordCount";
        // The fixed part takes 4 + 1 + 6 + 6 + 6 + 6 = 29 characters, then come a three-digit
        // length and the description. With a description of 12 characters the next record starts
        // 29 + 3 + 12 = 44 further on, so records have to be read in order.
        s.record = {num("bundleId", 4), num("bundleType", 1), num("startTime", 6), num("endTime", 6),
                    num("timePass", 6), num("price", 6), lpre("Description", 3)};
    }
    {
        auto& s = add({"BundleTimeList2", {{"netBarId", F, 5, Z}, {"operator", F, 10, S}}, {num("recordCount", 2)}});
        s.list = CenterListKind::Records;
        s.countField = "recordCount";
        // Not the record of BundleTimeList: mode and days stand after the times, and bundleType
        // and timePass are absent. The fixed part is 26 characters here instead of 29.
        s.record = {num("bundleId", 4), num("startTime", 6), num("endTime", 6), num("mode", 1), num("days", 3),
                    num("price", 6), lpre("Description", 3)};
    }
    {
        auto& s = add({"NewBundleTime",
                       {{"memberId", F, 12, Z}, {"netbarId", F, 5, Z}, {"reserve", F, 1, Z}, {"timeId", F, 4, Z},
                        {"pcClass", F, 1, Z}, {"beginTime", F, 14, S}, {"timePass", F, 6, Z},
                        {"bundleAmount", F, 6, Z}, {"accountType", F, 1, Z}, {"creditAmount", F, 6, Z},
                        {"operator", F, 10, S}, {"cashRegisterId", F, 2, Z}, {"dutyId", F, 12, Z}},
                       {num("refNo", 6), txt("startTime", 14), txt("endTime", 14), num("amount", 6), num("timeId", 4),
                        num("needRelogin", 1), txt("taxAmount", 6)}});
        // Only NewBundleTime and CancelBundleTime turn this switch off. BundleTime2 and
        // BundleTimeAction also have the net bar parameter but keep the default.
        s.netBarIdFromConfig = false;
    }
    add({"BundleTime2",
         {{"memberId", F, 12, Z}, {"netbarId", F, 5, Z}, {"timeId", F, 4, Z}, {"termId", F, 8, S}, {"operator", F, 10, S}},
         {num("refNo", 6), num("amount", 6)}});
    add({"BundleTimeAction", {{"memberId", F, 12, Z}, {"netBarId", F, 5, Z}},
         {num("netBarId", 5), num("BundleTimeSerialNo", 6), num("payType", 1), num("pcClass", 1), txt("startTime", 14),
          txt("endTime", 14), num("amount1", 6), num("amount2", 6), num("refNo", 6), num("freezeMoney", 6),
          num("timeId", 4), txt("taxAmount", 6)}});
    {
        auto& s = add({"CancelBundleTime", {{"memberId", F, 12, Z}, {"netBarId", F, 5, Z}, {"operator", F, 10, S}}, {}});
        s.netBarIdFromConfig = false;
    }

    // ---- Card replacement and consumption lists ------------------------------------
    {
        auto& s = add({"CardReplace",
                       {{"NetbarId", F, 5, Z}, {"cardId", F, 12, Z}, {"PersonalId", F, 18, S}, {"openNetbarId", F, 5, Z},
                        {"memberName", F, 20, S}, {"password", F, 16, S}, {"Lastpay", F, 6, Z}, {"lastRefNo", F, 6, Z},
                        {"endUsingTime", F, 14, S}, {"Operator", F, 10, S}, {"cashRegisterId", F, 2, Z},
                        {"dutyId", F, 12, Z}},
                       {num("memberId", 12), num("refNo1", 6), num("refNo2", 6), txt("serialNum", 20), txt("tranTime", 14)}});
        s.idPrefix = true;
    }
    {
        auto& s = add({"ConsumeList",
                       {{"NetbarId", F, 5, Z}, {"memberId", F, 12, Z}, {"consumeType", F, 2, Z}, {"beginTime", F, 14, S},
                        {"endTime", F, 14, S}, {"Operator", F, 10, S}, {"needBusinessName", F, 1, Z}},
                       {num("recordCount", 4)}});
        s.queryMode = true;
        // RecordsIfCut is used by ConsumeList and ThirdPartPayList only. It needs the same
        // countField and record layout as Records.
        s.list = CenterListKind::RecordsIfCut;
        s.countField = "recordCount";
        // The times are 10 wide here, while the request's beginTime and endTime are 14, so the two
        // can't share a format. There is one record layout whatever the caller passes in
        // needBusinessName.
        s.record = {num("netBarId", 5), num("consumeType", 2), txt("beginTime", 10), txt("endTime", 10),
                    num("Amount", 6), txt("businessName", 10), lpre("Description", 3)};
    }
    {
        auto& s = add({"ThirdPartPayList", {{"NetbarId", F, 5, Z}, {"operator", F, 10, S}}, {num("recordCount", 4)}});
        s.queryMode = true;
        s.list = CenterListKind::RecordsIfCut;
        s.countField = "recordCount";
        s.record = {num("memberId", 12), num("costTime", 10), txt("amount", 6), txt("businessName", 10),
                    lpre("description", 3)};
    }

    // ---- Member registration and account ----------------------------------------------
    {
        // The four length-prefixed texts split the request. The 17 fixed parameters before them
        // take 198 characters and the 12 after them 66. Where creditAmount begins therefore
        // depends on the lengths of address, email, Tel and Job.
        auto& s = add({"RegisterNew",
                       {{"NetbarId", F, 5, Z}, {"cardId", F, 12, Z}, {"userClass", F, 2, Z}, {"costExpense", F, 6, Z},
                        {"guarantyMoney", F, 6, Z}, {"accountNetbarId", F, 5, Z}, {"memberName", F, 20, S},
                        {"password", F, 16, S}, {"userName", F, 50, S}, {"Sex", F, 1, Z}, {"PersonalId", F, 18, S},
                        {"idType", F, 2, Z}, {"IdDepart", F, 30, S}, {"country", F, 2, Z}, {"auditType", F, 1, Z},
                        {"auditId", F, 12, S}, {"Operator", F, 10, S}, {"address", L, 2, N}, {"email", L, 2, N},
                        {"Tel", L, 2, N}, {"Job", L, 2, N}, {"creditAmount", F, 6, Z}, {"noPresent", F, 1, Z},
                        {"noCard", F, 1, Z}, {"cashRegisterId", F, 2, Z}, {"dutyId", F, 12, Z},
                        {"activityId", F, 12, Z}, {"timeId", F, 4, Z}, {"pcClass", F, 1, Z}, {"beginTime", F, 14, Z},
                        {"timePass", F, 6, Z}, {"bundleAmount", F, 6, Z}, {"accountType", F, 1, Z}},
                       {num("memberId", 12), num("refNo", 6), txt("serialNum", 20), num("refNo1", 6),
                        num("creditPresent", 6), txt("Trantime", 14), txt("amoun", 6), txt("guarantyMoney", 6),
                        txt("costExpense", 6)}});
        s.idPrefix = true;
    }
    {
        auto& s = add({"MemberInfoNew",
                       {{"memberId", F, 12, Z}, {"netBarId", F, 5, Z}, {"memberName", F, 20, S}, {"username", F, 50, S},
                        {"PersonalId", F, 18, S}, {"SerialNum", F, 20, S}, {"minMemberId", F, 12, Z},
                        {"cardId", F, 12, S}, {"Round", F, 1, Z}, {"Available", F, 1, Z}},
                       {num("memberCount", 2)}});
        s.idPrefix = true;
        s.list = CenterListKind::Records;
        s.countField = "memberCount";
        // The variable texts are not at the end here: currentPort comes after Job, so its place is
        // known only once all four lengths have been read. The fixed fields up to Balance take 240
        // characters. The two-digit memberCount limits one answer to 99 records.
        s.record = {num("netBarId", 5), num("memberId", 12), num("Available", 1), num("cardId", 12),
                    num("userClass", 2), num("guarantyMoney", 6), num("accountNetbarId", 5), txt("memberName", 20),
                    txt("Username", 50), num("Sex", 1), num("PersonalId", 18), num("idType", 2), txt("IdDepart", 30),
                    num("Country", 2), txt("SerailNum", 20), txt("rzxId", 12), txt("glwId", 12), txt("MgId", 12),
                    txt("otherId", 12), num("Balance", 6), lpre("Address", 2), lpre("Email", 2), lpre("Tel", 2),
                    lpre("Job", 2), num("currentPort", 6)};
    }
    {
        auto& s = add({"ModifyMemberNew",
                       {{"NetbarId", F, 5, Z}, {"memberName", F, 20, S}, {"Password", F, 16, S},
                        {"oldPersonalId", F, 18, S}, {"username", F, 50, S}, {"sex", F, 1, Z}, {"idType", F, 2, Z},
                        {"personalId", F, 18, S}, {"idDepart", F, 30, S}, {"countryId", F, 2, S}, {"Address", L, 2, N},
                        {"Email", L, 2, N}, {"Tel", L, 2, N}, {"Job", L, 2, N}, {"Operator", F, 10, S},
                        {"openNetBarId", F, 5, Z}},
                       {}});
        s.idPrefix = true;
    }
    add({"IDMergeMember",
         {{"memberId", F, 12, Z}, {"netBarId", F, 5, Z}, {"destMemberId", F, 12, Z}, {"Password", F, 16, S},
          {"operator", F, 10, S}, {"cashRegisterId", F, 2, Z}, {"dutyId", F, 12, Z}},
         {}});
    // NetbarId comes before memberId here, whereas IDMergeMember above and Upgrade below start
    // with memberId. The order is fixed per command and can't be unified.
    add({"ResetPwd",
         {{"NetbarId", F, 5, Z}, {"memberId", F, 12, Z}, {"personalId", F, 18, S}, {"password", F, 16, S},
          {"Operator", F, 10, S}},
         {}});
    add({"Upgrade",
         {{"memberId", F, 12, Z}, {"netBarId", F, 5, Z}, {"oldClassId", F, 2, Z}, {"newClassId", F, 2, Z},
          {"reason", F, 60, S}, {"Operator", F, 10, S}},
         {num("refNo", 6), txt("tranTime", 14)}});
    // currentPort is 12 wide in this answer but 6 in BalanceNew and MemberInfoNew.
    add({"UsePoint",
         {{"memberId", F, 12, Z}, {"netBarId", F, 5, Z}, {"point", F, 12, Z}, {"Quantity", F, 6, Z},
          {"Article", F, 40, S}, {"Operator", F, 10, S}, {"businessType", F, 2, Z}},
         {num("refNo", 6), num("currentPort", 12), txt("tranTime", 14)}});

    // ---- Shifts -------------------------------------------------------------------------
    {
        auto& s = add({"ShiftCredit",
                       {{"memberId", F, 12, Z}, {"netBarId", F, 5, Z}, {"dutyId", F, 12, Z}, {"operator", F, 10, S}},
                       {num("recordCount", 4)}});
        s.queryMode = true;
        s.list = CenterListKind::Records;
        s.countField = "recordCount";
        // All six fields are fixed, so a record is always 14 + 12 + 6 + 6 + 6 + 6 = 50 characters,
        // and 4 records take 200.
        s.record = {num("creditTime", 14), num("memberId", 12), num("refNo", 6), num("creditAmount", 6),
                    num("creditPresent", 6), num("point", 6)};
    }
    {
        auto& s = add({"ShiftList", {{"NetbarId", F, 5, Z}, {"operator", F, 10, S}, {"queryFlag", F, 1, Z}},
                       {txt("serverTime", 14), num("recordCount", 3)}});
        s.queryMode = true;
        s.presets = {{"queryFlag", "1"}};
        s.list = CenterListKind::Records;
        s.countField = "recordCount";
        // Four descriptive fields of 39 characters are followed by 13 amounts of 12 each, which
        // makes 195 before the three-digit length of the description.
        s.record = {txt("onDutyTime", 14), txt("offDutyTime", 14), num("shiftType", 1), txt("operator", 10),
                    num("reserveAmount", 12), num("deposit", 12), num("costExpense", 12), num("creditAmount", 12),
                    num("returnAmount", 12), num("cashPay", 12), num("storeInAmount", 12), num("payout", 12),
                    num("remainAmount", 12), num("fetchAmount", 12), num("netBarPay", 12), num("cardCredit", 12),
                    num("thirdPartCash", 12), lpre("description", 3)};
    }
    {
        // The record block lies between tempBalance and netBarPay, so the totals from netBarPay on
        // shift by 14 characters for each record counted in recordCount.
        auto& s = add({"ShiftTotal",
                       {{"NetbarId", F, 5, Z}, {"dutyId", F, 12, Z}, {"Operator", F, 10, S}, {"needBalance", F, 1, Z},
                        {"lastTranTime", F, 14, S}, {"lastTranType", F, 2, Z}, {"LastRefNo", F, 6, Z}},
                       {txt("ondutyTime", 14), num("reserveAmount", 12), num("deposit", 12), num("costExpense", 12),
                        num("creditAmount", 12), num("returnedAmount", 12), num("cashPay", 12), num("creditCard", 12),
                        num("tempBalance", 12), count("recordCount", 2), block("CardInfoRecords", 14),
                        num("netBarPay", 12), num("storeInAmount", 12), num("thirdPartPay", 12), num("vekBalance", 12),
                        num("thirdPartCash", 12), txt("temp", 12), txt("totalRate", 8)}});
        s.queryMode = true;
        s.list = CenterListKind::Blocks;
        s.countField = "recordCount";
        s.blockField = "CardInfoRecords";
        // Adds up to the 14 of CardInfoRecords: 2 + 6 + 6. A new field here needs the block width
        // raised by the same amount.
        s.record = {num("classId", 2), num("openQuantity", 6), num("returnedQuantity", 6)};
    }

    // ---- Goods ----------------------------------------------------------------------------
    const std::vector<CenterParamDef> retailParams = {
        {"memberId", F, 12, Z}, {"cardId", F, 12, Z}, {"netBarId", F, 5, Z}, {"Password", F, 16, S},
        {"storeId", F, 4, S}, {"payType", F, 1, Z}, {"retailType", F, 1, Z}, {"voucherNo", F, 12, S},
        {"Operator", F, 10, S}, {"Count", F, 4, Z}, {"SellRecords", R, 0, N}, {"termTime", F, 14, Z},
        {"cashRegisterId", F, 2, Z}, {"dutyId", F, 12, Z}};
    {
        // Count is the only hint to the extent of the raw SellRecords, behind which termTime and
        // two more parameters follow. In the answer, extInfo moves what comes after it: with 40
        // characters of text, tranTime starts at 6 + 12 + 3 + 40 = 61.
        auto& s = add({"Retail", retailParams,
                       {num("refNo", 6), txt("voucherNo", 12), lpre("extInfo", 3), txt("tranTime", 14), txt("totalCosts", 6)}});
        s.idPrefix = true;
    }
    // Sends the same parameters as Retail, so a change to retailParams affects both requests. The
    // answer ends with tranTime, without totalCosts, and idPrefix stays at its default.
    add({"RetailOnline", retailParams, {num("refNo", 6), txt("voucherNo", 12), lpre("extInfo", 3), txt("tranTime", 14)}});
    // As with the retail commands, the count has to match the raw records, here because payType
    // still follows them.
    add({"StoreIn",
         {{"NetbarId", F, 5, Z}, {"storeId", F, 4, Z}, {"Operator", F, 10, S}, {"cashRegisterId", F, 2, Z},
          {"dutyId", F, 12, Z}, {"count", F, 4, Z}, {"storeInRecords", R, 0, N}, {"payType", F, 1, Z}},
         {num("refNo", 6), num("voucherNo", 12), lpre("extInfo", 3), txt("Trantime", 14)}});
    {
        auto& s = add({"StoreQuantity", {{"NetbarId", F, 5, Z}, {"storeId", F, 4, Z}, {"Operator", F, 10, S}},
                       {count("recordCount", 4), block("commodityInfo", 22)}});
        s.queryMode = true;
        s.list = CenterListKind::Blocks;
        s.countField = "recordCount";
        s.blockField = "commodityInfo";
        // Adds up to the 22 of commodityInfo: 16 + 6. The block is the last answer field, so 5
        // records simply add 110 characters at the end.
        s.record = {txt("commodityCode", 16), num("quantity", 6)};
    }

    // ---- Rooms, consumption and local mode ---------------------------------------------------
    add({"LocalConsume",
         {{"memberId", F, 12, Z}, {"netBarId", F, 5, Z}, {"classId", F, 2, Z}, {"serialNum", F, 20, S},
          {"userName", F, 10, S}, {"idNumber", F, 18, S}, {"creditAmount", F, 6, Z}, {"consumeAmount", F, 6, Z},
          {"returnAmount", F, 6, Z}, {"checkinTime", F, 14, Z}, {"checkoutTime", F, 14, Z}, {"termId", F, 8, S},
          {"pcClass", F, 2, Z}, {"payType", F, 1, Z}, {"dataStatus", F, 1, Z}, {"Operator", F, 10, S},
          {"cashRegisterId", F, 2, Z}, {"dutyId", F, 12, Z}},
         {num("refNO", 6), num("tranTime", 14), num("memberId", 12)}});
    add({"LocalMode",
         {{"NetbarId", F, 5, Z}, {"operationType", F, 1, Z}, {"lastOperationTime", F, 14, S}, {"operator", F, 10, S}},
         {}});
    {
        auto& s = add({"NetBarRoom", {{"NetbarId", F, 5, Z}, {"operator", F, 10, S}}, {num("recordCount", 2)}});
        s.queryMode = true;
        s.list = CenterListKind::Records;
        s.countField = "recordCount";
        // Every record is 2 + 30 + 12 + 14 = 58 characters. Although the size is constant, the
        // kind is Records, so the rows come after the answer fields and no block is declared among
        // them.
        s.record = {num("pcClass", 2), txt("areaName", 30), num("memberId", 12), txt("roomBeginTime", 14)};
    }
    add({"RoomCheckin",
         {{"NetbarId", F, 5, Z}, {"memberId", F, 12, Z}, {"pcClass", F, 2, S}, {"operator", F, 10, S},
          {"cashRegisterId", F, 2, Z}, {"dutyId", F, 12, Z}},
         {txt("tranTime", 14)}});
    add({"RoomCheckout",
         {{"NetbarId", F, 5, Z}, {"memberId", F, 12, Z}, {"pcClass", F, 2, Z}, {"operator", F, 10, S},
          {"cashRegisterId", F, 2, Z}, {"dutyId", F, 12, Z}},
         {txt("tranTime", 14)}});
    {
        auto& s = add({"TermConsume",
                       {{"NetbarId", F, 5, Z}, {"termed", F, 8, S}, {"beginTime", F, 14, S}, {"endTime", F, 14, S},
                        {"operator", F, 10, S}},
                       {num("recordCount", 4)}});
        s.queryMode = true;
        s.list = CenterListKind::Records;
        s.countField = "recordCount";
        // As in ConsumeList, the times come back 10 wide although the request sends them with 14.
        // A record takes 12 + 10 + 10 + 6 = 38 characters.
        s.record = {num("memberId", 12), txt("beginTime", 10), txt("endTime", 10), num("amount", 6)};
    }
    return defs;
}

} // namespace

// The tables are built on the first call and then shared by all callers. The language guarantees
// that simultaneous first calls build them only once. Since the vector is const and never grows
// afterwards, references to its entries stay valid until the static is destroyed at program exit.
const std::vector<CenterCommandTable>& centerCommandTables()
{
    static const std::vector<CenterCommandTable> defs = buildCommandTables();
    return defs;
}
