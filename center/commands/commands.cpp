#include "center/commands/commands.h"

#include "center/link/centerenv.h"
#include "core/crypto/crypto.h"
#include "core/util/money.h"

#include <QDateTime>

using namespace nomi::center;

namespace nomi::center {

QString encodePasswordField(const QString& password, const QString& keyHex, int mode)
{
    QString padded = password.left(8);
    if (padded.size() < 8)
        padded += QString(8 - padded.size(), QLatin1Char('0'));
    return core::CalcMacHex(padded, keyHex, mode);
}

QString hundredthsText(const QString& field)
{
    return core::Money::FromCents(CRespFieldList::ParseInt(field)).ToText();
}

QString timeOfDayText(const QString& field)
{
    QString text = field.trimmed();
    if (text.isEmpty())
        return text;
    if (text.size() > 4)
        text.insert(4, QLatin1Char(':'));
    if (text.size() > 2)
        text.insert(2, QLatin1Char(':'));
    return text;
}

} // namespace nomi::center

namespace {

QString accountPlaceholder()
{
    return CenterLink::instance().config()->AccountPlaceholder();
}

bool isAccountPlaceholder(const QString& text)
{
    const QString placeholder = accountPlaceholder();
    return !placeholder.isEmpty() && text == placeholder;
}

} // namespace

// ---- Login and duty ----------------------------------------------------------------

void CCashRegisterLoginMethod::SetPassword(const QString& password)
{
    SetText(QStringLiteral("password"), nomi::core::MD5Hex(password).left(16));
}

void CCashRegisterLoginMethod::GetClassInfo(CMemberClassInfoArray& classes) const
{
    classes.clear();
    for (int i = 0; i < GetRecordCount(); ++i) {
        CMemberClassInfo info;
        info.classId = RecordInt(i, QStringLiteral("classId"));
        info.className = RecordText(i, QStringLiteral("className"));
        info.costExpense = RecordInt(i, QStringLiteral("costExpense"));
        info.deposit = RecordInt(i, QStringLiteral("deposit"));
        info.isMember = RecordInt(i, QStringLiteral("isMember"));
        classes.push_back(info);
    }
}

void COnDutyMethod::SetShiftName(quint32 shift)
{
    shift_ = shift;
    SetUInt(QStringLiteral("shiftName"), shift);
}

bool CGetTimeMethod::SyncLocalTime()
{
    if (GetStatus() != 0)
        return false;
    const QDateTime time = QDateTime::fromString(GetServerTime(), QStringLiteral("yyyyMMddHHmmss"));
    if (!time.isValid())
        return false;
    return CenterLink::instance().hooks()->SetLocalTime(time);
}

void CStatusMessageMethod::SetStatusCode(int code)
{
    code_ = code;
    SetInt(QStringLiteral("statusCode"), code);
}

bool CStatusMessageMethod::ExecuteIfNeeded()
{
    if (code_ <= 0)
        return true;
    return Execute();
}

QString CStatusMessageMethod::GetMessage() const
{
    if (code_ < 0)
        return loadText(165);
    if (code_ == 0)
        return loadText(209);
    return GetText(QStringLiteral("Message"));
}

// ---- Member identification and balance --------------------------------------------------

void CBalanceNewMethod::SetMemberId(quint32 id)
{
    memberId_ = id;
    SetUInt(QStringLiteral("memberId"), id);
}

int CBalanceNewMethod::GetCardid() const
{
    return int(CRespFieldList::ParseInt(Params().GetRawValue(QStringLiteral("Cardid"))));
}

QString CBalanceNewMethod::GetMemberPsk() const
{
    return nomi::core::DesDecryptHex(GetText(QStringLiteral("epsk")), key(), true);
}

QString CBalanceNewMethod::GetMemberPwd() const
{
    const QString epwd = GetText(QStringLiteral("epwd")).trimmed();
    if (epwd.isEmpty())
        return {};
    QString password = nomi::core::DesDecryptHex(epwd, GetMemberPsk(), false);
    while (password.endsWith(QLatin1Char('0')))
        password.chop(1);
    return password;
}

nomi::core::Money CBalanceNewMethod::TotalBalance() const
{
    return nomi::core::TotalBalance(GetInt(QStringLiteral("cashBalance")), GetInt(QStringLiteral("usePresent")),
                                    GetInt(QStringLiteral("creditPresent")), GetInt(QStringLiteral("onlineAmount")));
}

int CBalanceNewMethod::GetTotalBalance() const
{
    return int(TotalBalance().Cents());
}

bool CBalanceNewMethod::IsMember() const
{
    if (GetInt(QStringLiteral("allowReturn")) == 0)
        return true;
    return GetInt(QStringLiteral("isMember")) == 1;
}

void CAssetStatusMethod::SetTermId(const QString& termId)
{
    SetText(QStringLiteral("termId"), termId.size() > 8 ? termId.right(8) : termId);
}

// ---- Money ---------------------------------------------------------------------------------

void CCreditMethod::SaveLastTran()
{
    if (GetStatus() != 0)
        return;
    CenterLink::instance().hooks()->SaveLastTran(2, GetInt(QStringLiteral("refNo")), GetText(QStringLiteral("Trantime")));
}

void CCardCreditNewMethod::SetCardPwd(const QString& password)
{
    const QString text = password.trimmed();
    QString field = encodePasswordField(text.left(8), key(), 0);
    if (text.size() > 8) {
        QString rest = text.mid(8, 8);
        rest += QString(8 - rest.size(), QChar(0));
        field += nomi::core::CalcMacHex(rest, key(), 0);
    }
    SetText(QStringLiteral("cardPwd"), field);
}

void CDeregisterMethod::SetPassword(const QString& password)
{
    SetText(QStringLiteral("password"), isAccountPlaceholder(password) ? password : encodePasswordField(password, key()));
}

void CDeregisterMethod::SaveLastTran()
{
    if (GetStatus() != 0)
        return;
    CenterLink::instance().hooks()->SaveLastTran(3, GetInt(QStringLiteral("refNo")), GetText(QStringLiteral("tranTime")));
}

void CCheckout2Method::SetMemberId(quint32 id)
{
    memberId_ = id;
    SetUInt(QStringLiteral("memberId"), id);
}

// ---- Card replacement and consumption lists --------------------------------------------------

void CCardReplaceMethod::SetPassword(const QString& password)
{
    SetText(QStringLiteral("password"), isAccountPlaceholder(password) ? password : encodePasswordField(password, key()));
}

QString CConsumeListMethod::GetBusinessName(int i) const
{
    QString name = RecordText(i, QStringLiteral("businessName"));
    if (name.contains(QStringLiteral("收银台")))
        name.replace(QStringLiteral("收银台"), loadText(641));
    return name;
}

QString CConsumeListMethod::GetDescription(int i) const
{
    QString text = RecordText(i, QStringLiteral("Description"));
    if (text.contains(QStringLiteral("累计封顶")))
        text = loadText(138);
    if (text.contains(QStringLiteral("足额预扣")))
        text = loadText(139);
    if (text.contains(QStringLiteral("普通消费")))
        text = loadText(140);
    // The texts are looked up only for what the record holds (and once per
    // list: loadText keeps them).
    if (text.contains(QStringLiteral("充")))
        text.replace(QStringLiteral("充"), loadText(640));
    if (text.contains(QStringLiteral("赠送")))
        text.replace(QStringLiteral("赠送"), loadText(639));
    return text;
}

// ---- Member registration and account ------------------------------------------------------------

void CRegisterNewMethod::SetPassword(const QString& password)
{
    if (password.isEmpty()) {
        SetText(QStringLiteral("password"), QString(16, QLatin1Char(' ')));
        return;
    }
    SetText(QStringLiteral("password"), encodePasswordField(password, key(), GetIdFlag() == 1 ? 0 : 1));
}

void CRegisterNewMethod::SaveLastTran()
{
    if (GetStatus() != 0)
        return;
    CenterLink::instance().hooks()->SaveLastTran(1, GetInt(QStringLiteral("refNo")), GetText(QStringLiteral("Trantime")));
}

void CModifyMemberNewMethod::SetPassword(const QString& password)
{
    SetText(QStringLiteral("Password"), isAccountPlaceholder(password) ? password : encodePasswordField(password, key()));
}

void CMergeMemberMethod::SetPassword(const QString& password)
{
    SetText(QStringLiteral("Password"), isAccountPlaceholder(password) ? password : encodePasswordField(password, key()));
}

void CResetPwdMethod::SetPassword(const QString& password)
{
    SetText(QStringLiteral("password"), encodePasswordField(password, key()));
}

// ---- Goods ---------------------------------------------------------------------------------------

void CRetailBase::SetPassword(const QString& password)
{
    if (password.isEmpty()) {
        SetText(QStringLiteral("Password"), CenterLink::instance().config()->RetailPlaceholder());
        return;
    }
    SetText(QStringLiteral("Password"), encodePasswordField(password, key()));
}

void CRetailBase::SetSellRecords(const std::vector<CSellRecord>& records)
{
    SetUInt(QStringLiteral("Count"), quint32(records.size()));
    QString lines;
    for (const CSellRecord& r : records) {
        CInputParamList line;
        line.AddParam(QStringLiteral("commodityCode"), kFillSpace, 16, kParamFixed);
        line.AddParam(QStringLiteral("quantity"), kFillZero, 6, kParamFixed);
        line.AddParam(QStringLiteral("price"), kFillZero, 6, kParamFixed);
        line.AddParam(QStringLiteral("amount"), kFillZero, 6, kParamFixed);
        line.AddParam(QStringLiteral("point"), kFillZero, 6, kParamFixed);
        line.SetValue(QStringLiteral("commodityCode"), r.commodityCode);
        line.SetValueUInt(QStringLiteral("quantity"), quint32(r.quantity));
        line.SetValueUInt(QStringLiteral("price"), quint32(r.price));
        line.SetValueUInt(QStringLiteral("amount"), quint32(r.amount));
        line.SetValueUInt(QStringLiteral("point"), quint32(r.point));
        if (line.HasError()) {
            // A number that does not fit its line field refuses the request.
            Params().SetValueUInt(QStringLiteral("Count"), 99999);
            return;
        }
        lines += line.GetAll();
    }
    SetText(QStringLiteral("SellRecords"), lines);
}

void CStoreInMethod::SetStoreInRecords(const std::vector<CStoreInRecord>& records)
{
    SetUInt(QStringLiteral("count"), quint32(records.size()));
    QString lines;
    for (const CStoreInRecord& r : records) {
        CInputParamList line;
        line.AddParam(QStringLiteral("commodityCode"), kFillSpace, 16, kParamFixed);
        line.AddParam(QStringLiteral("quantity"), kFillZero, 6, kParamFixed);
        line.AddParam(QStringLiteral("price"), kFillZero, 6, kParamFixed);
        line.AddParam(QStringLiteral("amount"), kFillZero, 6, kParamFixed);
        line.SetValue(QStringLiteral("commodityCode"), r.commodityCode);
        line.SetValueUInt(QStringLiteral("quantity"), quint32(r.quantity));
        line.SetValueUInt(QStringLiteral("price"), quint32(r.price));
        line.SetValueUInt(QStringLiteral("amount"), quint32(r.amount));
        if (line.HasError()) {
            Params().SetValueUInt(QStringLiteral("count"), 99999);
            return;
        }
        lines += line.GetAll();
    }
    SetText(QStringLiteral("storeInRecords"), lines);
}

QString CStoreQuantityMethod::GetCommodityCode(int i) const
{
    if (i < 0)
        return {};
    return GetCommodityInfo().mid(qsizetype(i) * 22, 16).trimmed();
}

int CStoreQuantityMethod::GetQuantity(int i) const
{
    if (i < 0)
        return 0;
    return int(CRespFieldList::ParseInt(GetCommodityInfo().mid(qsizetype(i) * 22 + 16, 6).trimmed()));
}

// ---- Self-check --------------------------------------------------------------------------------------

namespace {

template <typename... Commands>
struct CommandTypes {
    static void buildAll(QStringList& faults)
    {
        auto buildOne = [&faults]<typename C>() {
            try {
                C command;
            } catch (const TableFaultError& fault) {
                faults << fault.message;
            }
        };
        (buildOne.template operator()<Commands>(), ...);
    }

    static std::unique_ptr<CServletMethod> create(const QString& name)
    {
        std::unique_ptr<CServletMethod> result;
        auto tryOne = [&]<typename C>() {
            if (!result && name == QLatin1String(C::commandTable().name))
                result = std::make_unique<C>();
        };
        (tryOne.template operator()<Commands>(), ...);
        return result;
    }
};

using AllCommands =
    CommandTypes<CCashRegisterLoginMethod, COnDutyMethod, COffDutyMethod, CGetSystemConfigMethod, CGetTimeMethod,
                 CStatusMessageMethod, CCheckCardMethod, CBalanceNewMethod, CActivationMethod, CAssetStatusMethod,
                 CDetailDataMethod, CCreditMethod, CCreditDirectMethod, CCreditReverseMethod, CCardCreditNewMethod,
                 CDeregisterMethod, CCheckout2Method, CBundleTimeListMethod, CBundleTimeList2Method,
                 CNewBundleTimeMethod, CBundleTime2Method, CBundleTimeActionMethod, CCancelBundleTimeMethod,
                 CCardReplaceMethod, CConsumeListMethod, CThirdPartPayListMethod, CRegisterNewMethod,
                 CMemberInfoNewMethod, CModifyMemberNewMethod, CMergeMemberMethod, CResetPwdMethod, CUpgradeMethod,
                 CUsePointMethod, CShiftCreditMethod, CShiftListMethod, CShiftTotalMethod, CRetailMethod,
                 CRetailOnlineMethod, CStoreInMethod, CStoreQuantityMethod, CLocalConsumeMethod, CLocalModeMethod,
                 CNetBarRoomMethod, CRoomCheckinMethod, CRoomCheckoutMethod, CTermConsumeMethod>;

} // namespace

QStringList CheckCenterCommandTables()
{
    QStringList faults;
    const TableFaultHandler previous = tableFaultHandler();
    setTableFaultHandler([](const QString& message) { throw TableFaultError{message}; });
    try {
        // Every table, also those without a class of their own.
        for (const CenterCommandTable& def : centerCommandTables()) {
            try {
                CServletMethod command(def);
            } catch (const TableFaultError& fault) {
                faults << fault.message;
            }
        }
        AllCommands::buildAll(faults);
    } catch (const TableFaultError& fault) {
        faults << fault.message;
    }
    setTableFaultHandler(previous);
    return faults;
}

void RunCenterSelfCheck()
{
    const QStringList faults = CheckCenterCommandTables();
    if (!faults.isEmpty())
        tableFault(faults.join(QLatin1Char('\n')));
}

std::unique_ptr<CServletMethod> CreateCenterCommand(const QString& name)
{
    return AllCommands::create(name);
}
