// CRegisterDlg: where the holder's identity comes from besides typing it
// (the scan menu, the national ID card, the member lookup), the photo, the
// two timers, starting over after an opening and the identity hand-over to
// the open dialog.

#include "members/register/registerdlg.h"

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/currentcashier.h"
#include "core/config/cashierconfig.h"
#include "core/log/applog.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/idnumber.h"
#include "core/util/shortdate.h"
#include "members/dialogs/memberlookup.h"
#include "members/lookup/dlgmemberinfo.h"
#include "members/register/registerdlg_common.h"
#include "members/register/registercardreader.h"
#include "realname/idcard/smartcardidreader.h"
#include "realname/photo/dlgcapture.h"
#include "terminals/views/viewhost.h"
#include "ui/base/controlid.h"
#include "ui/base/waitcursor.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>

#include <exception>

using namespace nomi::ui;
using nomi::members::reg::ctx;

namespace nomi::members::reg {

namespace {

// The PC/SC reader of the program.
class SmartCardReader final : public IIdCardReader {
public:
    bool ListReaders() override { return m_reader.ListReaders(); }
    int ReaderCount() const override { return int(m_reader.GetReaderNames().size()); }
    bool Connect(int index) override { return m_reader.Connect(index); }
    bool ReadCard() override { return m_reader.ReadCard(false); }
    QString GetIdNumber() const override { return m_reader.GetIdNumber(); }
    QString GetName() const override { return m_reader.GetName(); }
    QString GetSex() const override { return m_reader.GetSex(); }
    QString GetBirthDate() const override { return m_reader.GetBirthDate(); }
    QString GetRace() const override { return m_reader.GetRace(); }

private:
    CSmartCardIdReader m_reader;
};

// A function-local static is built on first use, so a factory can be installed even during another
// source file's static initialisation without depending on the order in which files are
// initialised.
IdCardReaderFactory& readerFactory()
{
    static IdCardReaderFactory factory;
    return factory;
}

} // namespace

// Makes a new reader for each call, owned by the caller. An installed factory takes precedence
// over the PC/SC reader and must not return null, because OnReadCard uses the result directly.
std::unique_ptr<IIdCardReader> CreateIdCardReader()
{
    if (readerFactory())
        return readerFactory()();
    return std::make_unique<SmartCardReader>();
}

// Replaces the factory for all later calls of CreateIdCardReader. An empty factory brings the
// PC/SC reader back.
void SetIdCardReaderFactory(IdCardReaderFactory factory)
{
    readerFactory() = std::move(factory);
}

} // namespace nomi::members::reg

namespace {

// The register dialog that is open; cleared when its modal loop ends or it
// is destroyed (QPointer).
QPointer<CRegisterDlg> s_openRegisterDlg;

// Runs a handler when the watched widget gets the keyboard focus.
class FocusWatcher : public QObject {
public:
    // The watcher is a child of the widget it watches, so Qt deletes the two together and callers
    // can create it with new and keep no pointer.
    FocusWatcher(QWidget* watched, std::function<void()> onFocus)
        : QObject(watched), m_onFocus(std::move(onFocus))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn)
            m_onFocus();
        // The event is passed on, so the widget still does its own focus handling. The handler has
        // already run by then, before the widget sees the event.
        return false;
    }

private:
    std::function<void()> m_onFocus;
};

void log(const QString& text)
{
    CAppLog::GetInstance()->Write(text);
}

// The holder's birth date as the dialog shows it ("YYYY-MM-DD"): the
// card's own when it gives a real date, else the one the document's number
// carries (a resident ID number's, or an other document's that starts with
// YYMMDD); empty when neither has one.
QString birthDateText(const QString& fromCard, const QString& idNumber, int idType)
{
    // The text must match the pattern and be a real day: "1990-02-30" fails here and the number is
    // tried instead.
    if (QDate::fromString(fromCard.trimmed(), QStringLiteral("yyyy-MM-dd")).isValid())
        return fromCard.trimmed();
    // Type 99 has no resident number to parse, so only its first six characters count: "900215AB"
    // is tried as "900215". Both tests must hold, otherwise the text is empty.
    if (idType == 99) {
        const CShortDate date(idNumber.trimmed().left(6));
        return date.IsValid() && date.HasAge() ? date.FormatDate() : QString();
    }
    const QDate birthday = CIdNumber(idNumber).GetBirthday();
    return birthday.isValid() ? birthday.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

void showBirthDate(QWidget* label, const QString& fromCard, const QString& idNumber, int idType)
{
    // The cast gives null for a missing widget as well as for one that is not a label, and then
    // nothing is shown. An empty result clears the date that stood there before.
    if (auto* birth = qobject_cast<QLabel*>(label))
        birth->setText(birthDateText(fromCard, idNumber, idType));
}

} // namespace

CRegisterDlg* CRegisterDlg::OpenDialog()
{
    return s_openRegisterDlg.data();
}

int CRegisterDlg::DoModal()
{
    // The open-dialog pointer is set by InitDevices during the base call, not here, so OpenDialog
    // does not find this dialog until its initialisation is done.
    const int result = CNDDialogBase::DoModal();
    // The comparison keeps a different dialog that has registered itself in the meantime from
    // being forgotten when this one closes.
    if (s_openRegisterDlg == this)
        s_openRegisterDlg = nullptr;
    return result;
}

void CRegisterDlg::InitDevices()
{
    s_openRegisterDlg = this;
    // Getting the focus matters only after an opening. StartOver clears m_bRegistered, so the next
    // focus on the account edit leaves newly typed values alone.
    new FocusWatcher(m_edtNetId, [this] {
        if (m_bRegistered)
            StartOver();
    });
    // textChanged also fires when code sets the text, not only on typing, which is why
    // OnIdNumberChanged guards against running inside itself.
    connect(m_edtIdNumber, &QLineEdit::textChanged, this, [this] { OnIdNumberChanged(); });
    // The setting is read once here, so a change to it while the dialog is open neither starts nor
    // stops the locking timer.
    if (ctx().NetBar().GetGintMustScan() == 1)
        SetTimer(kMustScanTimer, 300);
    SetTimer(kFocusTimer, 400);
}

bool CRegisterDlg::OnDeviceCommand(int id)
{
    switch (id) {
    case IDC_SCAN_MENU:
        ShowRegisterScanMenu();
        return true;
    case ID_SCAN1:
    case ID_SCAN2:
    case ID_SCAN3:
        // Turns the command into document kind 1 to 3, which relies on ID_SCAN1 to ID_SCAN3 being
        // consecutive: ID_SCAN2 gives 2. ID_SCAN_OTHER lies outside that run and gets its kind 4
        // separately.
        ScanDocument(id - ID_SCAN1 + 1);
        return true;
    case ID_SCAN_OTHER:
        ScanDocument(4);
        return true;
    case IDC_READ_CARD:
        OnReadCard();
        return true;
    case IDC_PHOTO:
        OnPhoto();
        return true;
    case IDC_QUERY:
        OnQueryMember();
        return true;
    default:
        return false;
    }
}

void CRegisterDlg::OnTimer(int id)
{
    switch (id) {
    case kFocusTimer:
        KillTimer(kFocusTimer);
        if (const auto realName = nomi::center::cashierNeighbours().realName; realName && realName->NeedsFocusClick())
            ClickToFocus();
        return;
    case kMustScanTimer:
        // While scanning is required the account comes from the document
        // only, and a locked identity stays locked.
        m_edtNetId->setEnabled(false);
        // The locks are applied again at each tick, so a control enabled by other code in between
        // is soon disabled again. An editable identity of type 99 keeps its text fields but has
        // its type locked and the member class held at the first entry.
        if (!m_bIdentityEditable) {
            EnableIdentityFields(false);
        } else if (m_cboIdType->currentData().toInt() == 99) {
            m_cboIdType->setEnabled(false);
            if (m_cboMemberClass->count() > 0)
                m_cboMemberClass->setCurrentIndex(0);
            m_cboMemberClass->setEnabled(false);
        }
        return;
    default:
        CNDDialogBase::OnTimer(id);
    }
}

int CRegisterDlg::HandOverIdentity(const CIdentityInfo* info)
{
    if (info == nullptr)
        return 0;
    // What the cashier typed elsewhere in the form stays.
    UpdateData(true);
    // The order matters: the controls are read into the members first, then the identity
    // overwrites its own members, and UpdateData(false) writes everything back. Without the first
    // read, older member values would replace what is on screen.
    SetIdentityInfo(*info);
    SelectIdTypeAndSex();
    EnableIdentityFields(m_bIdentityEditable);
    UpdateData(false);
    showBirthDate(GetDlgItem(IDC_BIRTHDAY), QString(), m_strIdNumber, m_nIdType);
    return 0;
}

// ---- scanning -----------------------------------------------------------------------

QMenu* CRegisterDlg::CreateRegisterScanMenu(QWidget* parent) const
{
    auto* menu = new QMenu(parent);
    nomi::terminals::AddCommand(menu, LoadTextOr(32950, QStringLiteral("扫描一代证(&1)")), ID_SCAN1);
    nomi::terminals::AddCommand(menu, LoadTextOr(32951, QStringLiteral("扫描二代证(&2)")), ID_SCAN2);
    nomi::terminals::AddCommand(menu, LoadTextOr(32952, QStringLiteral("读取二代证(&3)")), ID_SCAN3);
    nomi::terminals::AddCommand(menu, LoadTextOr(9150, QStringLiteral("扫描其他证件(&4)")), ID_SCAN_OTHER);
    return menu;
}

void CRegisterDlg::ShowRegisterScanMenu()
{
    QWidget* button = GetDlgItem(IDC_SCAN_MENU);
    if (button == nullptr)
        return;
    // The menu also has the dialog as parent, but deleting a child removes it from its parent, so
    // it is freed once, at the end of this call. It therefore outlives the command run below.
    std::unique_ptr<QMenu> menu(CreateRegisterScanMenu(this));
    const QSize size = menu->sizeHint();
    const QPoint centre = button->mapToGlobal(button->rect().center());
    // Centres the menu on the button: a 160 by 100 menu around the point (500, 300) opens at (420,
    // 250). A dismissed menu returns null and no command runs; a chosen one goes through OnCommand
    // like any other command of the dialog.
    if (QAction* chosen = menu->exec(centre - QPoint(size.width() / 2, size.height() / 2)))
        OnCommand(chosen->data().toInt());
}

void CRegisterDlg::ScanDocument(int kind)
{
    CWaitCursor wait;
    CIdentityInfo info;
    const auto realName = nomi::center::cashierNeighbours().realName;
    // A failed scan leaves before any member or control is touched, so the form and the record of
    // where the identity came from stay as they were.
    if (!realName || !realName->ScanIdentity(kind, info, 1)) {
        ShowTipAt(IDC_SCAN_MENU, LoadTextOr(220, QStringLiteral("扫描识别失败，请检查相关设备。")), false);
        return;
    }
    // What was typed is kept: the document fills empty fields only.
    UpdateData(true);
    if (m_strIdNumber.isEmpty())
        m_strIdNumber = info.GetIdNumber();
    if (m_strName.isEmpty())
        m_strName = info.GetName();
    m_strNation = info.GetNation();
    m_strIdDepart = info.GetIdDepart();
    // The account follows the number kept in the form, which is the typed one if there was one,
    // not necessarily the scanned one. A non-zero audit type replaces even an account already
    // typed.
    if (m_strNewNetId.isEmpty() || ctx().NetBar().GetAuditType() != 0)
        m_strNewNetId = m_strIdNumber;

    m_nSexIndex = info.m_nSex == 1 ? 1 : 0;
    m_cboSex->setCurrentIndex(m_nSexIndex);
    // The document's type is chosen by the names of the café's types.
    int index = -1;
    // Type 12 tries the more specific name first and falls back to the general one. If no name is
    // found, index stays -1 and the combo and m_nIdType keep their earlier choice.
    if (info.m_nIdType == 12) {
        index = m_cboIdType->findText(QStringLiteral("二代证"));
        if (index < 0)
            index = m_cboIdType->findText(QStringLiteral("身份证"));
    } else if (info.m_nIdType == 99) {
        index = m_cboIdType->findText(QStringLiteral("其他证件"));
        // From now on OnIdNumberChanged copies edits of the number into the account.
        m_bOtherDocument = true;
    } else {
        index = m_cboIdType->findText(QStringLiteral("身份证"));
    }
    if (index >= 0) {
        m_cboIdType->setCurrentIndex(index);
        m_nIdType = m_cboIdType->currentData().toInt();
    }

    m_bIdentityEditable = info.m_bEditable != 0;
    EnableIdentityFields(m_bIdentityEditable);
    UpdateData(false);
    // Uses the type reported by the scan rather than m_nIdType, so a type 99 number is read as one
    // even if the café's list had no matching entry.
    showBirthDate(GetDlgItem(IDC_BIRTHDAY), QString(), m_strIdNumber, info.m_nIdType);
    // RunScanCheck and PreparePassword use these two flags to tell where the identity came from,
    // so they change only after a successful scan.
    m_bFromScan = true;
    m_bFromRealNameCard = false;
    m_edtAmount->setFocus();
}

void CRegisterDlg::OnIdNumberChanged()
{
    // An other document's number is the account as well.
    if (!m_bOtherDocument || m_bInIdNumberChange)
        return;
    // Writing the controls back can change the number edit and fire textChanged again; the flag
    // makes that nested call return at once.
    m_bInIdNumberChange = true;
    UpdateData(true);
    m_strNewNetId = m_strIdNumber;
    UpdateData(false);
    m_bInIdNumberChange = false;
}

// ---- the national ID card -----------------------------------------------------------------

void CRegisterDlg::OnReadCard()
{
    std::unique_ptr<nomi::members::reg::IIdCardReader> reader = nomi::members::reg::CreateIdCardReader();
    // Listing can succeed with no reader attached, so the count is tested too before reader 0 is
    // selected.
    if (!reader->ListReaders() || reader->ReaderCount() == 0) {
        MsgBox(QStringLiteral("Initializes the card reader failed!"), MB_ICONINFORMATION);
        return;
    }
    if (!reader->Connect(0)) {
        MsgBox(QStringLiteral("Selects the card reader 0 failed!"), MB_ICONINFORMATION);
        return;
    }
    try {
        CWaitCursor wait;
        if (!reader->ReadCard()) {
            // Nothing was read: what the cashier typed stays as it is.
            MsgBox(QStringLiteral("Reads card failed!"), MB_ICONINFORMATION);
            return;
        }
        UpdateData(true);
        // Unlike a scan, the card replaces a number and name that were already typed.
        m_strIdNumber = reader->GetIdNumber();
        m_strName = reader->GetName();
        m_strNation = reader->GetRace();
        if (auto* race = qobject_cast<QLabel*>(GetDlgItem(IDC_RACE)))
            race->setText(reader->GetRace());
        m_nSexIndex = reader->GetSex().compare(QLatin1String("Male"), Qt::CaseInsensitive) == 0 ? 0 : 1;
        m_cboSex->setCurrentIndex(m_nSexIndex);
        UpdateData(false);
        showBirthDate(GetDlgItem(IDC_BIRTHDAY), reader->GetBirthDate(), m_strIdNumber, m_nIdType);
    } catch (const std::exception&) {
        // Qt does not support exceptions escaping from event handlers, so a failure in the reader
        // ends here, with a log entry and no message.
        log(QStringLiteral("Reads card failed! exception!"));
    }
}

// ---- photo and member lookup ----------------------------------------------------------------

void CRegisterDlg::OnPhoto()
{
    UpdateData(true);
    if (m_strNewNetId.isEmpty()) {
        MsgBox(LoadTextOr(616, QStringLiteral("请输入上网帐号后再拍照!")), MB_ICONINFORMATION);
        return;
    }
    CDlgCapture capture(m_strNewNetId, this);
    capture.DoModal();
}

void CRegisterDlg::OnQueryMember()
{
    UpdateData(true);
    CDlgMemberInfo lookup(this);
    lookup.m_strSerialNum = m_strNewNetId;
    lookup.m_strPersonalId = m_strIdNumber;
    lookup.m_strName = m_strName;
    if (lookup.DoModal() != IDOK)
        return;
    m_strName = lookup.GetName();
    m_strIdNumber = lookup.GetPersonalId();
    // A text the combo does not contain leaves its selection unchanged, so a lookup result with an
    // unknown type or class does not blank the choice.
    const auto selectText = [](QComboBox* combo, const QString& text) {
        const int index = combo->findText(text);
        if (index >= 0)
            combo->setCurrentIndex(index);
    };
    selectText(m_cboSex, lookup.GetSex());
    // Read back from the combo rather than from the lookup, so the member matches the selection
    // even when the text was not found.
    m_nSexIndex = m_cboSex->currentIndex();
    selectText(m_cboIdType, lookup.GetIdType());
    if (m_cboIdType->currentIndex() >= 0)
        m_nIdType = m_cboIdType->currentData().toInt();
    selectText(m_cboMemberClass, lookup.GetClassText());
    // The account stays as typed; the lookup receives it as a search value but does not replace
    // it.
    UpdateData(false);
}

// ---- starting over ----------------------------------------------------------------------

void CRegisterDlg::StartOver()
{
    // Reads the controls first so that fields not cleared below, such as the amount, survive the
    // write-back.
    UpdateData(true);
    m_bRegistered = false;
    m_strName.clear();
    m_strIdNumber.clear();
    m_strNewNetId.clear();
    m_strIdDepart.clear();
    m_strNation.clear();
    m_strTel.clear();
    UpdateData(false);
    m_nIdType = ctx().Settings().GetDefIDTypeId();
    SelectIdTypeAndSex();
    if (m_cboTempClass->count() > 0)
        m_cboTempClass->setCurrentIndex(0);
    if (m_cboMemberClass->count() > 0)
        m_cboMemberClass->setCurrentIndex(0);
    if (QWidget* reprint = GetDlgItem(IDC_REPRINT))
        reprint->hide();
    // The last holder's birth date and ethnicity go with the rest.
    for (const int id : {IDC_BIRTHDAY, IDC_RACE}) {
        if (auto* label = qobject_cast<QLabel*>(GetDlgItem(id)))
            label->clear();
    }
}

