/*
 * Runs the cashier's login window, from its pictures and account list to the login itself.
 * OnInitDialog dresses the controls made by the constructor, and OnCommand sends OK to loginOk,
 * which logs in at the center or, in local mode, offline. A refused login leaves the window open
 * with a message; success closes it with IDOK. The settings, check-out and language commands go to
 * callbacks installed from outside and shared behind a mutex.
 */
#include "center/dialogs/nomilogindlg.h"

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/cashiertexts.h"
#include "center/cashier/currentcashier.h"
#include "center/dialogs/dlgbosspwd.h"
#include "center/link/centerenv.h"
#include "core/config/cashierconfig.h"
#include "core/db/nomidal.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/helpers.h"
#include "core/util/workfolder.h"
#include "platform/registry/keystore.h"
#include "ui/base/controlid.h"
#include "ui/base/guifont.h"
#include "core/util/textformat.h"
#include "ui/controls/bcgplinkstatic.h"
#include "ui/controls/imagebutton.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include <mutex>

using namespace nomi::ui;
using nomi::center::cashierNeighbours;
using nomi::center::cashierText;
using nomi::center::cashierFormat;

namespace nomi::center {

namespace {
// Guards the shared actions. actionsSlot does not lock by itself, so it must be called with this
// mutex held.
std::mutex g_actionsMutex;
LoginDialogActions& actionsSlot()
{
    static LoginDialogActions actions;
    return actions;
}
} // namespace

// Hands out a copy made under the lock. The caller runs an action after the lock is released, so a
// long modal dialog does not block setLoginDialogActions.
LoginDialogActions loginDialogActions()
{
    std::lock_guard lock(g_actionsMutex);
    return actionsSlot();
}

void setLoginDialogActions(const LoginDialogActions& actions)
{
    std::lock_guard lock(g_actionsMutex);
    actionsSlot() = actions;
}

} // namespace nomi::center

namespace {

// These are pixels, not the dialog units of the template-based dialogs.
constexpr int kWidth = 318;
constexpr int kHeight = 242;
constexpr int kHeaderHeight = 64;
constexpr int kMargin = 12;
const QString kNetBarInfo = QStringLiteral("NetBarInfo");
// Looked for in the center's notice after login; a notice containing it is replaced as a whole by
// the program's own text.
const QString kLongDutyMarker = QStringLiteral("您的上班时间已超过3天");

// The center knows no cash register of this desk's number: the number
// refused, where it is set, and this PC's adapter address.
constexpr int kTextRegisterRefused = 9520;
const QString kRegisterRefusedBuiltIn =
    QStringLiteral("中心没有登记本收银台（收银台ID：%d），登录被拒绝！\r\n"
                   "请点“设置”，输入老板密码，在“门店建设”中填入中心已登记的收银台ID，按“校验”核对后再登录。\r\n"
                   "本机MAC地址为%s，已经复制到剪贴板！");

// The window's background when its picture cannot be read: the header band
// in the language's colour over the body, as the pictures draw them.
QImage paintedBackground(int language)
{
    // QColor reads these numbers with red in the high byte, the reverse of the link colours set in
    // OnInitDialog.
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient header(0, 0, 0, kHeaderHeight);
    header.setColorAt(0, language == 1 ? QColor(0x5788CC) : QColor(0xD9A24F));
    header.setColorAt(1, language == 1 ? QColor(0x406496) : QColor(0x9C7338));
    painter.fillRect(0, 0, kWidth, kHeaderHeight, header);
    QLinearGradient body(0, kHeaderHeight, 0, kHeight);
    body.setColorAt(0, QColor(0xF4EBD7));
    body.setColorAt(1, QColor(0xEBE2CC));
    painter.fillRect(0, kHeaderHeight, kWidth, kHeight - kHeaderHeight, body);
    painter.setPen(QColor(0xA0825A));
    // A one-pixel outline covers one pixel more than the size given, so 317 by 241 keeps the right
    // and bottom edges inside the picture.
    painter.drawRect(0, 0, kWidth - 1, kHeight - 1);
    return image;
}

} // namespace

CNomiLoginDlg::CNomiLoginDlg(QWidget* parent) : CCashierDialog(IDD, parent)
{
    // Topmost unless in re-login mode (SetReloginMode, before showing).
    setWindowFlag(Qt::FramelessWindowHint, true);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);

    m_btnOK = withId(new CImageButton(this), IDOK);
    m_btnOK->setText(QStringLiteral("登录"));
    m_btnOK->setDefault(true);
    m_cboAccount = withId(new QComboBox(this), IDC_COMBO_ACCOUNT);
    m_cboAccount->setEditable(true);
    m_cboAccount->setInsertPolicy(QComboBox::InsertAlphabetically);
    m_edtPassword = withId(new QLineEdit(this), IDC_EDIT_PWD);
    m_edtPassword->setEchoMode(QLineEdit::Password);
    m_btnSet = withId(new CImageButton(this), IDC_BUTTON_SET);
    m_btnSet->setText(QStringLiteral("设置"));
    m_btnCancel = withId(new CImageButton(this), IDCANCEL);
    m_btnCancel->setText(QStringLiteral("X"));
    // The words of the window are drawn over its pictures (which carry
    // none), so that they come from the text container.
    m_lblHeading = new QLabel(QStringLiteral("收银台登录"), this);
    m_lblAccount = withId(new QLabel(QStringLiteral("账号："), this), IDC_STATIC_ACCOUNT);
    m_lblPassword = withId(new QLabel(QStringLiteral("密码："), this), IDC_STATIC_PWD);
    for (QLabel* label : {m_lblAccount, m_lblPassword})
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_lblHeading->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette heading = m_lblHeading->palette();
    heading.setColor(QPalette::WindowText, Qt::white);
    m_lblHeading->setPalette(heading);
    QPalette label = m_lblAccount->palette();
    label.setColor(QPalette::WindowText, QColor(0x5A, 0x40, 0x22));
    m_lblAccount->setPalette(label);
    m_lblPassword->setPalette(label);
    m_btnOK->SetTextOverPicture(Qt::white);
    m_btnSet->SetTextOverPicture(Qt::white);
    // The image button of the template gives way to a link at its place.
    m_btnCheckOutAll = withId(new CImageButton(this), IDC_BUTTON_CHECKOUTALL);
    m_btnCheckOutAll->setText(QStringLiteral("全场结账"));
    // Hidden but still needed: OnInitDialog takes the link's text and place from it.
    m_btnCheckOutAll->hide();
    m_lnkLanguage = withId(new CBCGPLinkStatic(this), IDC_STATIC_LANGUAGE);
    m_lnkLanguage->setText(QStringLiteral("语言"));

    m_lblHeading->setGeometry(20, 16, kWidth - 20 - 40, 32);
    // The captions end at 112 - 6 = 106, six pixels before the fields at 112; being right-aligned,
    // they stay next to the fields whatever their length.
    m_lblAccount->setGeometry(kMargin, 96, 112 - 6 - kMargin, 24);
    m_lblPassword->setGeometry(kMargin, 130, 112 - 6 - kMargin, 24);
    m_cboAccount->setGeometry(112, 96, 150, 24);
    m_edtPassword->setGeometry(112, 130, 150, 24);
    m_btnOK->setGeometry(56, 178, 96, 32);
    m_btnSet->setGeometry(176, 181, 72, 26);
    m_btnCancel->setGeometry(288, 6, 24, 24);
    m_btnCheckOutAll->setGeometry(16, 214, 80, 18);
    m_lnkLanguage->setGeometry(262, 214, 40, 18);
    setFixedSize(kWidth, kHeight);
}

CNomiLoginDlg::~CNomiLoginDlg() = default;

// A value other than 0 gives up the topmost place and later puts the first focus on the account.
// Changing window flags hides a visible Qt window, so this belongs before showing.
void CNomiLoginDlg::SetReloginMode(int relogin)
{
    m_nRelogin = relogin;
    setWindowFlag(Qt::WindowStaysOnTopHint, relogin == 0);
}

bool CNomiLoginDlg::OnInitDialog()
{
    CCashierDialog::OnInitDialog();

    const auto cashier = nomi::center::currentCashier();
    const auto& ctx = cashier->Context();
    const int language = ctx.Settings().GetLanguageType();
    // The picture's name is followed by the language number: "LoginBK" in language 1 gives
    // NomiImage/LoginBK1.png in the work folder.
    auto image = [language](const char* name) {
        return nomi::core::workPath(QStringLiteral("NomiImage/%1%2.png").arg(QLatin1String(name)).arg(language));
    };
    m_imgBackground.load(image("LoginBK"));
    // The painted substitute is made just when loading failed. paintEvent relies on one of the two
    // images being filled from here on.
    m_imgPainted = m_imgBackground.isNull() ? paintedBackground(language) : QImage();
    m_btnOK->LoadImageFromFile(image("LoginBtn"));
    m_btnCancel->LoadImageFromFile(image("CancelBtn"));
    m_btnSet->LoadImageFromFile(image("SetBtn"));
    // The embedded picture is tried first, the file in the work folder second.
    if (!m_btnCheckOutAll->LoadImageFromResource(321, QStringLiteral("PNG")))
        m_btnCheckOutAll->LoadImageFromFile(nomi::core::workPath(QStringLiteral("NomiImage/CheckOutAll.png")));

    SetEditFont();
    fillAccountList();
    m_cboAccount->setFont(GetFont(1));
    m_lblHeading->setText(cashierText(nomi::center::kTextLoginHeading));
    m_lblHeading->setFont(CreateGuiFont(19, 400));
    m_lblAccount->setFont(GetFont(2));
    m_lblPassword->setFont(GetFont(2));
    m_btnOK->setFont(GetFont(5));
    m_btnSet->setFont(GetFont(3));

    setFixedSize(kWidth, kHeight);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, kWidth, kHeight), 6, 6);
    // The mask cuts the corners to a radius of 6. It is made for exactly this size and would not
    // follow a resized window.
    setMask(QRegion(rounded.toFillPolygon().toPolygon()));

    m_btnCheckOutAll->hide();
    // The link takes over the hidden button's id, and its click is passed to OnCommand, so it runs
    // the same case as the button would.
    m_lnkCheckOutAll = withId(new CBCGPLinkStatic(this, SS_NOTIFY), IDC_BUTTON_CHECKOUTALL);
    m_lnkCheckOutAll->setText(m_btnCheckOutAll->text());
    m_lnkCheckOutAll->setGeometry(m_btnCheckOutAll->geometry());
    m_lnkCheckOutAll->setFont(GetFont(4));
    // The link's colours carry blue in the high byte: 0xD8ECF5 is blue D8 (216), green EC (236)
    // and red F5 (245).
    m_lnkCheckOutAll->SetBkColor(0xD8ECF5);      // RGB 245, 236, 216
    // In the brown of the window's labels: the tan of the window's picture
    // (RGB 218, 186, 129) on this light box could hardly be read.
    m_lnkCheckOutAll->SetLinkColor(0x22405A);    // RGB 90, 64, 34
    m_lnkCheckOutAll->SetHoverColor(0x2A5A8C);   // RGB 140, 90, 42
    m_lnkCheckOutAll->SetVisitedColor(0x22405A); // RGB 90, 64, 34
    m_lnkCheckOutAll->SetTransparent(false);
    connect(m_lnkCheckOutAll, &CBCGPLinkStatic::clicked, this, [this] { OnCommand(IDC_BUTTON_CHECKOUTALL); });
    m_lnkCheckOutAll->setVisible(ctx.Settings().GetEnmergencyVisible() == 1);
    // Comes after the texts and fonts are set, because the widths are measured from them.
    placeBottomLinks();

    if (m_nRelogin)
        m_cboAccount->setFocus();
    else
        m_edtPassword->setFocus();

    CNetBarConfig& netBar = ctx.NetBar();
    // An id of 0 or a key shorter than 16 characters counts as not configured, and the
    // configuration is offered before any login. The values are read again from the database only
    // when the action reports true; without an installed action the window simply goes on.
    if (netBar.GetNetBarId() == 0 || netBar.GetNetBarPSK().size() < 16) {
        const auto actions = nomi::center::loginDialogActions();
        if (actions.netbarConfig && actions.netbarConfig(this))
            netBar.LoadFromDB();
    }
    // The focus was set above, to the account or the password, and false keeps it there.
    return false;
}

// The two links of the bottom row take the width of their texts in the
// language shown: the check-out link from the left, the language link up
// to the right edge, within the window's fixed width.
void CNomiLoginDlg::placeBottomLinks()
{
    const auto needed = [](const QWidget* link) { return link->fontMetrics().horizontalAdvance(GetWindowText(link)) + 8; };
    // The language link is sized first, since the other link gets what it leaves. A text of 50
    // pixels needs 58, so the link starts at 318 - 12 - 58 = 248 and the room is 248 - 8 - 16 =
    // 224. The check-out link takes at least 80 pixels but never more than that room.
    const int languageWidth = qMax(40, needed(m_lnkLanguage));
    m_lnkLanguage->setGeometry(kWidth - kMargin - languageWidth, 214, languageWidth, 18);
    const int room = m_lnkLanguage->x() - 8 - 16;
    m_lnkCheckOutAll->setGeometry(16, 214, qMin(room, qMax(80, needed(m_lnkCheckOutAll))), 18);
}

void CNomiLoginDlg::showEvent(QShowEvent* event)
{
    CCashierDialog::showEvent(event);
    // The template's size holds in every language: texts are fitted
    // inside it, never by growing the window.
    setFixedSize(kWidth, kHeight);
}

void CNomiLoginDlg::fillAccountList()
{
    const auto& ctx = nomi::center::currentCashier()->Context();
    QStringList userIds;
    // No list in the database, or one that could not be read: the list
    // the desk kept of the last one read.
    if (!ctx.Dal().GetOperatorRecord(userIds)) {
        const QString list = ctx.Profile().getProfileString(kNetBarInfo, QStringLiteral("Operators"));
        // Empty parts are dropped, so "a||b|" gives two accounts and an empty text gives none.
        userIds = list.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    }
    userIds.sort();
    m_cboAccount->addItems(userIds);
    // Set after the items: an empty combo box selects the first item it receives, which would
    // overwrite this name. The name need not be in the list.
    m_cboAccount->setEditText(ctx.Profile().getProfileString(kNetBarInfo, QStringLiteral("LastOperator")));
}

// Only the password is exchanged; loginOk reads the account straight from the combo box.
bool CNomiLoginDlg::DoDataExchange(bool saveAndValidate)
{
    if (saveAndValidate)
        m_strPwd = m_edtPassword->text();
    else
        m_edtPassword->setText(m_strPwd);
    return true;
}

bool CNomiLoginDlg::OnCommand(int id)
{
    const auto actions = nomi::center::loginDialogActions();
    switch (id) {
    case IDOK:
        loginOk();
        return true;
    case IDC_BUTTON_SET:
        onSettings();
        return true;
    case IDC_BUTTON_CHECKOUTALL:
        // With no action installed the command still counts as handled and does nothing.
        if (actions.allCheckOut)
            actions.allCheckOut(this);
        return true;
    case IDC_STATIC_LANGUAGE:
        if (actions.languageSelect)
            actions.languageSelect(this);
        return true;
    default:
        return CCashierDialog::OnCommand(id);
    }
}

// The base is not called either, so an OK arriving by another way than OnCommand cannot close the
// window. Closing with IDOK is left to loginOk.
void CNomiLoginDlg::OnOK()
{
    // Only the OK command logs in.
}

void CNomiLoginDlg::onSettings()
{
    // The settings open only after the boss password. This window is the parent, so the question
    // stays above it even while it is topmost.
    CDlgBossPwd boss(this);
    // The café's password as this cashier's configuration holds it.
    boss.SetDigestSource([] { return nomi::center::currentCashier()->Context().NetBar().GetBossPwd(); });
    if (boss.DoModal() != IDOK)
        return;
    const auto actions = nomi::center::loginDialogActions();
    if (actions.netbarConfig)
        actions.netbarConfig(this);
}

// Called for a status above 0, that is, when the center answered and said no. Statuses without a
// text of their own here show the one from the reply.
void CNomiLoginDlg::refused(int status, CCashRegisterLoginMethod& login)
{
    const auto n = cashierNeighbours();
    SetTipAnchor(IDC_COMBO_ACCOUNT);
    QString text;
    // The register refused (its number unknown, or known for another
    // machine): no cashier can log in here until it is set right, so the
    // balloon is an error and names the number and where it is set.
    bool registerRefused = false;
    if (status == 15) {
        text = cashierText(nomi::center::kTextBadPassword);
    } else if (status == 30 || status == 50) {
        // The first 12 characters of the login's key serve as the adapter address; a shorter key
        // is taken whole.
        const QString adapter = login.GetPsk().left(12);
        const auto format = status == 30 ? cashierFormat(nomi::center::kTextMacMismatch)
                                         : LoadFormat(kTextRegisterRefused, kRegisterRefusedBuiltIn);
        // Both formats receive the register number first and the address second. A changed or
        // translated text must keep that order and those types.
        text = nomi::util::formatText(format, nomi::center::currentCashier()->GetCashRegisterId(), adapter);
        // The built-in text tells the user that the address is already on the clipboard, so this
        // copy must stay with it.
        n.desktop->SetClipboardText(adapter);
        // The message sends the user to the settings, so their button has to be visible.
        m_btnSet->show();
        registerRefused = true;
    } else {
        text = login.GetStatusText();
    }
    // The password is emptied and written back to the edit, while the account stays for the next
    // try.
    m_strPwd.clear();
    UpdateData(false);
    ShowBalloonTip(text, registerRefused);
}

void CNomiLoginDlg::loginOk()
{
    UpdateData(true);
    const auto cashier = nomi::center::currentCashier();
    const auto n = cashierNeighbours();
    const QString account = m_cboAccount->currentText().trimmed();
    if (account.isEmpty()) {
        SetTipAnchor(IDC_COMBO_ACCOUNT);
        ShowBalloonTipById(nomi::center::kTextNeedAccount, false);
        m_cboAccount->setFocus();
        return;
    }
    // Spaces around the password are dropped as well, so one made of spaces counts as empty. That
    // case just moves the focus, without a balloon.
    const QString password = m_strPwd.trimmed();
    if (password.isEmpty()) {
        m_edtPassword->setFocus();
        return;
    }
    // Must precede both ways of logging in: LoginOffline is not passed the account or password.
    cashier->SetName(account);
    cashier->SetPassword(password);

    CCashRegisterLoginMethod login;
    // Becomes true only after the center accepted the login. It guards the reading of the reply,
    // which an offline login leaves unfilled.
    bool online = false;
    // In state 1 the center is not asked. A failed offline login shows the read failure if there
    // is one, otherwise the general text.
    if (n.localMode->GetLocalModeState() == 1) {
        QString readFailure;
        if (!cashier->LoginOffline(&readFailure)) {
            n.desktop->MsgBox(readFailure.isEmpty() ? cashierText(nomi::center::kTextLocalLoginFailed) : readFailure);
            return;
        }
        n.localMode->EnterLocalMode();
    } else {
        const bool answered = cashier->Login(login, account);
        // A login without an answer becomes -1, which leaves three cases: above 0 refused, below 0
        // not answered, 0 accepted.
        const int status = answered ? login.GetStatus() : -1;
        if (status > 0) {
            refused(status, login);
            return;
        }
        if (status < 0) {
            SetTipAnchor(IDOK);
            m_btnSet->show();
            QString readFailure;
            if (n.localMode->GetLocalModeState() == 1 && !cashier->LoginOffline(&readFailure))
                n.desktop->MsgBox(readFailure.isEmpty() ? cashierText(nomi::center::kTextLocalLoginFailed)
                                                        : readFailure);
            return;
        }
        online = true;
    }

    // The state is read again because it may have changed during the login; if it is now 1, the
    // reply's notice, address and time are passed over.
    if (online && n.localMode->GetLocalModeState() != 1) {
        const QString notice = login.GetText(QStringLiteral("noticeInfo")).trimmed();
        if (!notice.isEmpty())
            n.desktop->MsgBox(notice.contains(kLongDutyMarker) ? cashierText(nomi::center::kTextLongDuty) : notice);
        const QString popup = login.GetText(QStringLiteral("popupURL")).trimmed();
        if (!popup.isEmpty()) {
            // Only web addresses are opened: the text comes from the network.
            if (nomi::center::IsWebAddress(popup))
                n.desktop->OpenUrl(popup);
            else
                nomi::center::centerLog(QStringLiteral("CNomiLoginDlg: pop-up address refused: %1").arg(popup));
        }
        // A time that is missing or cannot be parsed leaves the clock as it is.
        const QDateTime serverTime = nomi::core::ParseCompactTime(login.GetServerTime().trimmed());
        if (serverTime.isValid())
            n.desktop->SetLocalTime(serverTime);
    }
    // Reached by online and offline logins alike, and finished before the dialog ends and its
    // caller goes on.
    n.realName->OnCashierLogin();
    EndDialog(IDOK);
}

// Before OnInitDialog both images are null and the base paints. That early return also leaves
// m_backgroundCopied unset, so the buttons' single copy is not spent on a missing picture.
void CNomiLoginDlg::paintEvent(QPaintEvent* event)
{
    const QImage& background = m_imgBackground.isNull() ? m_imgPainted : m_imgBackground;
    if (background.isNull()) { // not initialised yet
        CCashierDialog::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.drawImage(0, 0, background);
    if (!m_backgroundCopied) {
        m_backgroundCopied = true;
        // The copy has the window's size, so the buttons can find their own part by position.
        // Where a picture is smaller than the window, the rest stays transparent.
        QImage client(size(), QImage::Format_ARGB32_Premultiplied);
        client.fill(Qt::transparent);
        QPainter p(&client);
        p.drawImage(0, 0, background);
        // Painting ends before the image is handed to the buttons, so they receive it finished.
        p.end();
        for (CImageButton* button : {m_btnOK, m_btnCancel, m_btnSet, m_btnCheckOutAll})
            button->CopyParentBackground(client);
    }
}

void CNomiLoginDlg::mousePressEvent(QMouseEvent* event)
{
    // The frameless window has no title bar, so a left press that reaches the dialog moves it.
    // Without a native window there is nothing to move, and the press goes to the base.
    if (event->button() == Qt::LeftButton && windowHandle()) {
        windowHandle()->startSystemMove();
        return;
    }
    CCashierDialog::mousePressEvent(event);
}
