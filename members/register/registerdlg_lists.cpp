// CRegisterDlg: the form's lists: the ID types, the user classes of a
// temporary user and of a member (and the deposit of the class chosen),
// the time packages of that class (the custom package included) and the
// free terminals to start on.

#include "members/register/registerdlg.h"

#include "core/config/cashierconfig.h"
#include "core/netbar/netbarconfig.h"
#include "core/rights/operatorrights.h"
#include "core/text/stringcontainer.h"
#include "core/util/money.h"
#include "core/util/textformat.h"
#include "members/bundletime/custombundledlg.h"
#include "members/bundletime/dlgbundletimelist.h"
#include "members/bundletime/netbarbundletime.h"
#include "members/register/registerdlg_common.h"
#include "terminals/activememberlist.h"
#include "terminals/localserver.h"
#include "ui/base/controlid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSet>

#include <algorithm>

using namespace nomi::ui;
using namespace nomi::members::reg;

namespace {

// The right is asked at the moment of use: FillBundleCombo needs it to offer the custom entry,
// OnBundleChanged needs it again before the definition dialog opens.
bool mayCustomBundle()
{
    return ctx().Rights().HasRight(QStringView(nomi::core::kRightCustomBundle));
}

} // namespace

void CRegisterDlg::FillIdTypes()
{
    m_cboIdType->clear();
    // The id goes in as item data because SelectIdTypeAndSex finds the entry by id and
    // ReadClassChoice reads it back from there; the position in the combo carries no meaning.
    for (const CIdNameInfo& type : ctx().NetBar().GetIdTypes())
        m_cboIdType->addItem(type.name, type.id);
    SelectIdTypeAndSex();
}

void CRegisterDlg::SelectIdTypeAndSex()
{
    // findData gives -1 for an id the list does not hold. The selection then stays as it is, which
    // after a fresh fill is the first entry.
    const int index = m_cboIdType->findData(m_nIdType);
    if (index >= 0)
        m_cboIdType->setCurrentIndex(index);
    // Values of m_nSexIndex other than 1 fall back to entry 0; an empty combo is left alone.
    if (m_cboSex->count() > 0)
        m_cboSex->setCurrentIndex(m_nSexIndex == 1 ? 1 : 0);
}

// ---- user classes ---------------------------------------------------------------------

void CRegisterDlg::FillClassCombos()
{
    // Both combos store a class's index in this list as item data. ReadClassChoice fetches the
    // list again and applies that index, so the two calls must give the classes in the same order.
    const QList<CMemberClassInfo> classes = ctx().NetBar().GetUserClasses();
    const int defaultClass = ctx().Settings().GetDefUserClassID();
    int defaultPos = -1;
    bool defaultIsMember = false;
    m_cboMemberClass->clear();
    m_cboTempClass->clear();
    for (int i = 0; i < classes.size(); ++i) {
        QComboBox* combo = classes[i].isMember ? m_cboMemberClass : m_cboTempClass;
        combo->addItem(classes[i].className, i);
        // The default's place is counted in its own combo, not in the list. With a temporary class
        // at 0 and member classes at 1 and 2, a default at i = 2 gets defaultPos 1, since the
        // member combo holds two entries by then.
        if (classes[i].classId == defaultClass) {
            defaultPos = combo->count() - 1;
            defaultIsMember = classes[i].isMember != 0;
        }
    }
    const int temps = m_cboTempClass->count();
    const int members = m_cboMemberClass->count();
    if (temps == 0) {
        m_cboTempClass->hide();
        m_rdoTempUser->hide();
    } else if (temps == 1) {
        m_cboTempClass->hide();
    }
    if (temps > 0)
        m_cboTempClass->setCurrentIndex(0);
    if (members == 0) {
        m_rdoMember->hide();
        m_cboMemberClass->hide();
    } else {
        m_cboMemberClass->setCurrentIndex(0);
    }

    // The kind to start with: the one that has classes if the other has none, else the kind of the
    // default class. Without a usable default it is the temporary user, with the first entries
    // selected above.
    bool tempUser = true;
    if (temps > 0 && members == 0) {
        if (defaultPos >= 0 && !defaultIsMember)
            m_cboTempClass->setCurrentIndex(defaultPos);
    } else if (members > 0 && temps == 0) {
        tempUser = false;
        if (defaultPos >= 0 && defaultIsMember)
            m_cboMemberClass->setCurrentIndex(defaultPos);
        m_chkAutoNetId->hide();
    } else if (defaultPos >= 0 && defaultIsMember) {
        tempUser = false;
        m_cboMemberClass->setCurrentIndex(defaultPos);
    } else if (defaultPos >= 0 && temps > 0) {
        m_cboTempClass->setCurrentIndex(defaultPos);
    }
    // Runs last, since it reads the current entries of the combos through OnClassChanged.
    ApplyKind(tempUser);
}

// Switches the form between temporary user and member. m_bTempUser has to be set before
// OnClassChanged, because ReadClassChoice picks the combo to read by it. The print setting is
// taken anew from the settings of the kind, so a switch replaces what was ticked before.
void CRegisterDlg::ApplyKind(bool tempUser)
{
    m_bTempUser = tempUser;
    m_rdoTempUser->setChecked(tempUser);
    m_rdoMember->setChecked(!tempUser);
    m_cboMemberClass->setEnabled(!tempUser);
    m_cboTempClass->setEnabled(tempUser);
    m_bPrintTicket = tempUser ? ctx().Settings().GetPrintTicketOpenTemp() != 0
                              : ctx().Settings().GetPrintTicketOpenMember() != 0;
    OnClassChanged();
    m_chkPrint->setChecked(m_bPrintTicket);
}

// Copies the selected ID type and class into the fields that the opening, the records and the
// receipts use. It reads the combos only, so it may be called again at no cost to the package
// chosen.
void CRegisterDlg::ReadClassChoice()
{
    m_nIdType = m_cboIdType->currentData().toInt();
    QComboBox* combo = m_bTempUser ? m_cboTempClass : m_cboMemberClass;
    const QList<CMemberClassInfo> classes = ctx().NetBar().GetUserClasses();
    // An empty combo gives an invalid QVariant, whose toInt() would be 0 and so pass for the first
    // class; it is turned into -1 instead.
    const int index = combo->currentData().isValid() ? combo->currentData().toInt() : -1;
    // Without a class the money fields are zeroed as well, so that the deposit and fee of the
    // class chosen before are not charged.
    if (index < 0 || index >= classes.size()) {
        m_nUserClassId = 0;
        m_strUserClassName.clear();
        m_nCostExpense = 0;
        m_nDeposit = 0;
        return;
    }
    m_strUserClassName = classes[index].className;
    m_nUserClassId = classes[index].classId;
    m_nCostExpense = classes[index].costExpense;
    m_nDeposit = classes[index].deposit;
}

void CRegisterDlg::OnClassChanged()
{
    ReadClassChoice();
    // The money the class takes besides the credit: the deposit and the
    // card fee, each with two decimals as every amount the desk shows.
    QStringList taken;
    if (m_nDeposit != 0) {
        // The text from the string container and the built-in one are both changed, as either may
        // be used. A deposit of 2055 cents then shows as 20.55, where one decimal would round it.
        nomi::util::TextFormat deposit = LoadFormat(287, QStringLiteral("押金：%.1f"));
        deposit.text.replace(QStringLiteral("%.1f"), QStringLiteral("%.2f"));
        deposit.builtIn.replace(QStringLiteral("%.1f"), QStringLiteral("%.2f"));
        taken << nomi::util::formatText(deposit, nomi::core::Money::FromCents(m_nDeposit));
    }
    if (m_nCostExpense != 0)
        taken << nomi::util::formatText(LoadFormat(9881, QStringLiteral("工本费：%.2f")),
                                        nomi::core::Money::FromCents(m_nCostExpense));
    // One amount a line: the label grows down by a line for the second.
    m_lblDeposit->setText(taken.join(u'\n'));
    // qMax lets the label grow but not shrink: at a line spacing of 18, two amounts need 36, and
    // no amount at all (0 lines) keeps the present height.
    m_lblDeposit->resize(m_lblDeposit->width(),
                         qMax(m_lblDeposit->height(), m_lblDeposit->fontMetrics().lineSpacing() * int(taken.size())));
    // Comes after ReadClassChoice, as the packages are filtered by the m_nUserClassId it has just
    // set.
    FillBundleCombo();
}

// ---- time packages --------------------------------------------------------------------

void CRegisterDlg::FillBundleCombo()
{
    m_cboBundleTime->clear();
    // The entry for no package must stay first and carry 0: ChooseNoBundle selects index 0, and
    // OnBundleChanged takes id 0 for no package.
    m_cboBundleTime->addItem(LoadTextOr(184, QStringLiteral("无")), 0);
    // The combo shows no package now: a package of the class chosen before
    // is not sent with the account.
    ChooseNoBundle();
    const bool custom = mayCustomBundle();
    // The emergency form sells no package: its notice stands where the
    // package's link would.
    GetDlgItem(IDC_CUSTOM_BUNDLE)->setVisible(custom && GetDlgItem(IDC_EMERGENCY)->isHidden());
    if (custom)
        m_cboBundleTime->addItem(LoadTextOr(305, QStringLiteral("自定义包时...")), kCustomBundleId);
    const auto format = LoadFormat(223, QStringLiteral("编号:%d，%s - %s，时长:%d，价格:%.2f  (%s)"));
    for (const CBundleTimeItem& offer : CNetbarBundleTime::GetInstance()->GetOffers()) {
        // Packages belong to a class. The bundleId kept as item data is what OnBundleChanged later
        // hands to FindOffer together with the same class.
        if (offer.classId != m_nUserClassId)
            continue;
        m_cboBundleTime->addItem(nomi::util::formatText(format, offer.bundleId, offer.GetStartTimeText(true).left(5),
                                                        offer.GetEndTimeText(true).left(5), offer.timePass,
                                                        nomi::core::Money::FromCents(offer.price), offer.GetBundleTypeText()),
                                 offer.bundleId);
    }
}

// Resets the combo together with the id and the price, because RegisterOnline sends m_nTimeId and
// not the combo's entry. The amount box and the start and end texts are left to the caller.
void CRegisterDlg::ChooseNoBundle()
{
    m_cboBundleTime->setCurrentIndex(0);
    m_nTimeId = 0;
    m_nBundleAmount = 0;
}

// Brings the fields in line with the combo's entry. There are three ways out: the custom entry
// goes to its dialog, a package found for the class fills times and price, and the rest is treated
// as no package.
void CRegisterDlg::OnBundleChanged()
{
    m_nTimeId = m_cboBundleTime->currentData().toInt();
    if (m_nTimeId == kCustomBundleId && mayCustomBundle()) {
        OnCustomBundle();
        return;
    }
    CBundleTimeItem offer;
    // The ids 0 and kCustomBundleId stand for no offer and are not looked up. An id that FindOffer
    // does not know for this class falls through to the reset below.
    if (m_nTimeId != 0 && m_nTimeId != kCustomBundleId
        && CNetbarBundleTime::GetInstance()->FindOffer(m_nUserClassId, m_nTimeId, offer)) {
        m_strBundleStart = offer.GetStartTimeText(true).left(5);
        m_strBundleEnd = offer.GetEndTimeText(true).left(5);
        m_nBundleAmount = offer.price;
        // The amount to take covers the deposit too: a deposit of 2000 and a price of 3000 put
        // 5000 cents in the box.
        m_edtAmount->setText(nomi::core::MoneyText(m_nDeposit + offer.price));
        // A custom package defined earlier lapses once another entry is chosen.
        if (m_CustomBundleDlg)
            m_CustomBundleDlg->m_bDefined = false;
        return;
    }
    if (m_CustomBundleDlg)
        m_CustomBundleDlg->m_bDefined = false;
    m_edtAmount->clear();
    ChooseNoBundle();
    m_strBundleStart.clear();
    m_strBundleEnd.clear();
    m_strPCClassName.clear();
    m_strTotalMoney.clear();
}

void CRegisterDlg::OnCustomBundle()
{
    // The dialog is created once and kept by the form, since RegisterOnline reads the package's
    // fields from it long after it has closed.
    if (!m_CustomBundleDlg) {
        m_CustomBundleDlg = std::make_unique<CDefineBundleTimeDlg>(this);
        m_CustomBundleDlg->SetClock(ctx().Clock());
    }
    const bool ok = m_CustomBundleDlg->DoModal() == IDOK;
    if (ok && m_CustomBundleDlg->m_bDefined) {
        m_nBundleAmount = m_CustomBundleDlg->bundleAmount;
        m_edtAmount->setText(nomi::core::MoneyText(m_nDeposit + m_nBundleAmount));
    }
    // The entry is missing when the combo was filled without the right; an OK then ends as no
    // package, like a cancel.
    const int entry = m_cboBundleTime->findData(kCustomBundleId);
    if (ok && entry >= 0) {
        m_cboBundleTime->setCurrentIndex(entry);
        m_nTimeId = kCustomBundleId;
        return;
    }
    // Cancelled: no package, as the combo shows.
    ChooseNoBundle();
}

// Selecting the entry is not enough: the dialog must exist and have a package defined.
// RegisterOnline reads its fields through m_CustomBundleDlg only after this test.
bool CRegisterDlg::CustomBundleChosen() const
{
    return m_nTimeId == kCustomBundleId && m_CustomBundleDlg && m_CustomBundleDlg->m_bDefined;
}

void CRegisterDlg::OnChooseBundle()
{
    // The class is read afresh so that the list dialog shows packages for the class now selected.
    ReadClassChoice();
    CDlgBundleTimeList list(this);
    list.m_nClassId = m_nUserClassId;
    list.SetClock(ctx().Clock());
    if (list.DoModal() != IDOK)
        return;
    // The combo is moved first because OnBundleChanged works from its current entry. An id the
    // combo lacks leaves the old entry, which is then simply applied again.
    const int entry = m_cboBundleTime->findData(list.m_nBundleId);
    if (entry >= 0)
        m_cboBundleTime->setCurrentIndex(entry);
    OnBundleChanged();
}

// ---- terminals ------------------------------------------------------------------------

void CRegisterDlg::FillComputerCombo()
{
    // The terminal is kept by id and address, not by its place in the list:
    // the list is re-sorted while the dialog is open.
    m_cboComputer->clear();
    // Entry 0 has no key, and CheckInOnChosenComputer takes index 0 as no terminal. With no local
    // server it remains the sole entry.
    m_cboComputer->addItem(LoadTextOr(184, QStringLiteral("无")));
    CLocalServer* server = CLocalServer::GetInstance();
    if (!server)
        return;
    CComputerList& computers = server->GetComputerList();
    QList<QPair<QString, QString>> free;
    for (int i = 0; i < computers.GetCount(); ++i) {
        const CComputerInfo& c = computers.GetAt(i);
        if (c.GetStatus() == CComputerInfo::Off || c.GetStatus() == CComputerInfo::Locked)
            free.append({c.GetTermId(), c.GetIP()});
    }
    // Pairs compare by id and then by address, as text: PC10 comes before PC2.
    std::sort(free.begin(), free.end());
    QSet<QString> inUse;
    CActiveMemberList& members = nomi::members::OnlineMemberList();
    // The lock spans the whole enumeration and is released before the combo is filled; the ids are
    // copied to a set for that.
    members.Lock();
    members.BeginEnum();
    for (CActiveMember m; members.GetNext(m);)
        inUse.insert(m.termId);
    members.Unlock();
    // A terminal whose status looks free is still left out while an online member is tied to it.
    // The id and address kept as data are the two parts CheckInOnChosenComputer expects.
    for (const auto& [termId, ip] : free)
        if (!inUse.contains(termId))
            m_cboComputer->addItem(termId, QStringList{termId, ip});
    m_cboComputer->setCurrentIndex(0);
}
