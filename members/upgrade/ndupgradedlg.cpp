#include "members/upgrade/ndupgradedlg.h"

#include "center/cashier/currentcashier.h"
#include "center/cashier/cashierneighbours.h"
#include "center/cashier/pendingrows.h"
#include "core/db/accountrecords.h"
#include "core/db/nomidal.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/gbkfit.h"
#include "core/text/stringcontainer.h"
#include "core/util/money.h"
#include "members/credit/controltexts.h"
#include "members/credit/creditsteps.h"
#include "members/dialogs/memberlookup.h"
#include "members/dialogs/dialogfields.h"
#include "ui/base/controlid.h"
#include "ui/base/waitcursor.h"

#include <QComboBox>
#include <QDateTime>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

using namespace nomi::ui;
using nomi::members::AddAccountField;
using nomi::members::AddCaption;

namespace {

// The reason goes to the center in a field of 60 characters, which cuts
// anything longer, and is stored in memberupgrade.reason, varchar(120) of
// a gbk table. 60 characters of GBK take at most 120 bytes: the field
// holds 60, and both keep the reason whole.
constexpr qsizetype kReasonLength = 60;

// The reason after an edit that made `after` of `before`: `after` when it
// fits kReasonLength UTF-16 units (the wire's characters); else `before`
// with the start of what the edit put in that fits, as a field with a
// length limit takes a keystroke or a paste: nothing already in the field
// is lost, and a surrogate pair is never split. Characters GBK cannot
// write stay: the upgrade refuses them with words. `*cursor` is set to
// the end of what was put in.
QString fitReason(const QString& before, const QString& after, int* cursor)
{
    if (after.size() <= kReasonLength)
        return after;
    // What the two texts share at their start and at their end; what lies
    // between in `after` is what the edit put in (whole pairs only).
    qsizetype head = 0;
    while (head < before.size() && head < after.size() && before.at(head) == after.at(head))
        ++head;
    if (head > 0 && head < after.size() && after.at(head).isLowSurrogate())
        --head;
    qsizetype tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           before.at(before.size() - 1 - tail) == after.at(after.size() - 1 - tail))
        ++tail;
    if (tail > 0 && after.at(after.size() - tail).isLowSurrogate())
        --tail;
    const QString put = after.mid(head, after.size() - head - tail);
    qsizetype room = std::max<qsizetype>(0, kReasonLength - head - tail);
    if (room > 0 && room < put.size() && put.at(room - 1).isHighSurrogate())
        --room;
    const QString kept = put.left(std::min(room, put.size()));
    *cursor = int(head + kept.size());
    return after.left(head) + kept + after.right(tail);
}

// The center's yyyyMMddHHmmss as the local rows keep times.
QString rowTime(const QString& centerTime)
{
    const QDateTime time = QDateTime::fromString(centerTime, QStringLiteral("yyyyMMddHHmmss"));
    return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

} // namespace

CNDUpgradeDlg::CNDUpgradeDlg(QWidget* parent) : CNDDialogBase(IDD, parent)
{
    setWindowTitle(QStringLiteral(" 用户升级"));
    nomi::members::AddAccountQueryRow(this, IDC_NETID_CAPTION, IDC_NETID, IDC_QUERY);

    nomi::members::AddMemberSummaryFields(this);
    AddAccountField(this, IDC_POINTS, QStringLiteral("积分："), 158, 62, 54, 56);
    AddAccountField(this, IDC_CASHBALANCE, QStringLiteral("无送充值："), 10, 76, 44, 100);
    AddAccountField(this, IDC_USEPRESENT, QStringLiteral("有送充值："), 158, 76, 54, 56);
    AddAccountField(this, IDC_CREDITPRESENT, QStringLiteral("赠送账户："), 10, 90, 44, 100);
    AddAccountField(this, IDC_BALANCE, QStringLiteral("账户合计："), 158, 90, 54, 56);

    AddCaption(this, IDC_NEWCLASS_CAPTION, QStringLiteral("新用户级别："), 10, 114, 50);
    m_NewClassCombo = withId(new QComboBox(this), IDC_NEWCLASS);
    placeControl(m_NewClassCombo, 62, 111, 152, 80);
    AddCaption(this, IDC_REASON_CAPTION, QStringLiteral("升级理由："), 10, 132, 50);
    m_reason = withId(new QLineEdit(this), IDC_REASON);
    placeControl(m_reason, 62, 129, 152, 14);
    // The reason keeps within its fields as it is typed, pasted or set; a
    // character is never dropped for being outside GBK.
    connect(m_reason, &QLineEdit::textChanged, this, [this, before = QString()](const QString& text) mutable {
        int cursor = 0;
        const QString fitted = fitReason(before, text, &cursor);
        before = fitted;
        if (fitted == text)
            return;
        m_reason->setText(fitted);
        m_reason->setCursorPosition(cursor);
    });
    m_upgrade = withId(new QPushButton(QStringLiteral("升级(&U)"), this), IDC_UPGRADE);
    placeControl(m_upgrade, 220, 129, 50, 14);
    setFixedSize(dialogUnitsToPixels(0, 0, 280, 154).size());
}

bool CNDUpgradeDlg::OnInitDialog()
{
    CNDDialogBase::OnInitDialog();
    nomi::members::SpaceCaptions(this, {{IDC_NEWCLASS_CAPTION, IDC_NEWCLASS}, {IDC_REASON_CAPTION, IDC_REASON}});
    SetEditFont();
    for (const CMemberClassInfo& c : nomi::members::CurrentNetBar().GetUserClasses())
        m_NewClassCombo->addItem(c.className, c.classId);
    m_NewClassCombo->setFont(GetFont(2));
    m_NewClassCombo->setCurrentIndex(0);
    GetDlgItem(IDC_NETID)->setFont(GetFont(7));
    GetDlgItem(IDC_NETID)->setFocus();
    m_upgrade->setEnabled(false);
    AddEnterKeyMap(IDC_NETID, IDC_QUERY);
    AddEnterKeyMap(IDC_NEWCLASS, IDC_UPGRADE);
    AddEnterKeyMap(IDC_REASON, IDC_UPGRADE);
    return true;
}

bool CNDUpgradeDlg::DoDataExchange(bool saveAndValidate)
{
    if (saveAndValidate) {
        m_strReason = m_reason->text();
    } else {
        m_reason->setText(m_strReason);
        nomi::members::SetControlTexts(this, {{IDC_NAME, m_strUserName},
                                              {IDC_MEMBERNO, m_strMemberNo},
                                              {IDC_PERSONALID, m_strPersonalId},
                                              {IDC_OPENNETBAR, m_strOpenNetBarName},
                                              {IDC_USERCLASS, m_strUserClassName},
                                              {IDC_POINTS, m_strPoints},
                                              {IDC_CASHBALANCE, m_strCashBalance},
                                              {IDC_USEPRESENT, m_strUsePresent},
                                              {IDC_CREDITPRESENT, m_strCreditPresent},
                                              {IDC_BALANCE, m_strBalance}});
    }
    return CNDDialogBase::DoDataExchange(saveAndValidate);
}

bool CNDUpgradeDlg::OnCommand(int id)
{
    if (id == IDC_UPGRADE) {
        OnUpgrade();
        return true;
    }
    return CNDDialogBase::OnCommand(id);
}

void CNDUpgradeDlg::OnCardChecked(unsigned cardId, unsigned memberId)
{
    m_strMemberNo = QString::number(memberId);
    QueryBalance(memberId, cardId);
    UpdateData(false);
}

void CNDUpgradeDlg::OnBalanceReceived(CBalanceNewMethod& balance)
{
    const nomi::members::AccountTexts account = nomi::members::AccountTextsOf(balance);
    m_strUserName = account.userName;
    m_strPersonalId = account.personalId;
    m_nUserClassId = account.userClassId;
    m_strUserClassName = account.userClassName;
    m_strOpenNetBarName = account.openNetBarName;
    m_strCashBalance = account.cashBalance;
    m_strUsePresent = account.usePresent;
    m_strCreditPresent = account.creditPresent;
    m_strBalance = account.total;
    m_strPoints = account.points;
    m_upgrade->setEnabled(true);
}

void CNDUpgradeDlg::OnUpgrade()
{
    CWaitCursor wait;
    UpdateData(true);
    const int newClass = m_NewClassCombo->currentData().toInt();
    if (m_NewClassCombo->currentIndex() < 0 || newClass == m_nUserClassId) {
        ShowTipAt(IDC_NEWCLASS, LoadTextOr(166, QStringLiteral("输入错误，请检查！")), false);
        return;
    }
    // The center and table memberupgrade keep the reason in GBK: a
    // character outside it would be stored as "?". Refused at its field,
    // the reason kept as typed.
    if (const QString outside = nomi::core::CharactersOutsideGbk(m_strReason); !outside.isEmpty()) {
        ShowTipAt(IDC_REASON, nomi::core::OutsideGbkWords(GetWindowText(GetDlgItem(IDC_REASON_CAPTION)), outside),
                  true);
        m_reason->setFocus();
        return;
    }

    auto cashier = nomi::center::currentCashier();
    const int memberId = m_strMemberNo.toInt();
    CUpgradeMethod upgrade;
    upgrade.SetMemberId(unsigned(memberId));
    upgrade.SetUInt(QStringLiteral("oldClassId"), unsigned(m_nUserClassId));
    upgrade.SetText(QStringLiteral("reason"), m_strReason);
    upgrade.SetUInt(QStringLiteral("newClassId"), unsigned(newClass));
    cashier->Upgrade(upgrade);

    const int status = upgrade.GetStatus();
    const QString statusText = upgrade.GetStatusText();
    bool stored = true;
    auto kept = nomi::center::CPendingRows::Outcome::Written;
    QList<nomi::center::CPendingRows::HeldNotices::Word> fault;
    if (status == 0) {
        CMemberUpgradeInfo row;
        row.SetOperationTime(rowTime(upgrade.GetText(QStringLiteral("tranTime"))));
        row.netBarId = nomi::members::CurrentNetBar().GetNetBarId();
        row.refNo = upgrade.GetInt(QStringLiteral("refNo"));
        row.serialNo = upgrade.GetRespSerialNo();
        row.memberId = memberId;
        row.classId = newClass;
        row.oldClassId = m_nUserClassId;
        row.SetReason(m_strReason);
        row.SetOperator(cashier->GetName());
        // Kept for a later pass when the database refuses it; the cashier
        // is shown a row refused for good, and a fault of the database
        // once.
        // The pending rows' word of a fault is held for the one box below;
        // a row being checked keeps its key, so that its outcome takes the
        // place of "being checked" in that box.
        nomi::center::CPendingRows::HeldNotices held;
        stored = nomi::center::CPendingRows::StoreMemberUpgrade(row, &kept);
        if (!stored)
            fault = held.TakeWords();

        m_NewClassCombo->setCurrentIndex(0);
        m_strReason.clear();
        UpdateData(false);
        m_upgrade->setEnabled(false);
        OnQuery();
    }
    // The upgrade is done at the center: a row that waits for the café
    // database lands by itself, which the cashier is told here, as the
    // fault may have been told before with another row. A row refused for
    // good or not kept has been shown as a failure.
    // A fault of the database that is not an outage is told once, in one
    // box with what became of the upgrade.
    const QString waiting =
        LoadTextOr(9614, QStringLiteral("用户升级成功。本地升级记录暂未写入数据库，已暂存，数据库恢复后将自动补写。"));
    if (!fault.isEmpty()) {
        nomi::center::CPendingRows::TellHeld(
            kept == nomi::center::CPendingRows::Outcome::Waiting ? waiting : QString(), fault);
    } else if (stored) {
        ShowTipAt(IDC_UPGRADE, statusText, status != 0);
    } else if (kept == nomi::center::CPendingRows::Outcome::Waiting) {
        ShowTipAt(IDC_UPGRADE, waiting, false);
    }
}
