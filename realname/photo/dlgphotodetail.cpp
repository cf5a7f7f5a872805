/*
 * Shows a member's photo in a foldable child panel and starts the capture dialog from it.
 * ShowPhoto looks for the file in the capture folder, then tries a download, and hands the outcome
 * to showPicture, which also picks the button to offer. SetKind loads the fold state; toggle flips
 * and stores it. The panel keeps a fixed size, so folding relies on the surrounding dialog
 * changing its own height.
 */
#include "realname/photo/dlgphotodetail.h"

#include "core/log/logmask.h"
#include "realname/photo/photofit.h"

#include "center/cashier/currentcashier.h"
#include "core/config/cashierconfig.h"
#include "core/log/applog.h"
#include "platform/winmsg/winmsg.h"
#include "realname/photo/dlgcapture.h"
#include "realname/photo/photofiles.h"
#include "ui/base/controlid.h"
#include "ui/controls/sshowpic.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QPushButton>
#include <QSet>

using namespace nomi::ui;

namespace {

// The accounts whose failed download is already in the log (GUI thread).
QSet<QString>& loggedFailures()
{
    // Holds padded accounts and is shared by all panels, so a failure logged by one is not logged
    // again by another.
    static QSet<QString> accounts;
    return accounts;
}

CCashierConfig& settings()
{
    return nomi::center::currentCashier()->Context().Settings();
}

int foldSetting(MemberPhotoKind kind)
{
    switch (kind) {
    case MemberPhotoKind::CreditAndReturn:
        return settings().GetCreditAndReturnFolderState();
    case MemberPhotoKind::Credit:
        return settings().GetCreditFolderState();
    // Other kinds share the Return setting. storeFoldSetting must keep the same mapping, or a
    // state would be saved in one setting and read from another.
    default:
        return settings().GetReturnFolderState();
    }
}

void storeFoldSetting(MemberPhotoKind kind, int expanded)
{
    switch (kind) {
    case MemberPhotoKind::CreditAndReturn:
        settings().SetCreditAndReturnFolderState(expanded);
        break;
    case MemberPhotoKind::Credit:
        settings().SetCreditFolderState(expanded);
        break;
    default:
        settings().SetReturnFolderState(expanded);
        break;
    }
}

void log(const QString& text)
{
    CAppLog::GetInstance()->Write(text);
}

bool isEnterOrEscape(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

} // namespace

CDlgPhotoDetail::CDlgPhotoDetail(QWidget* parent, std::function<bool()> downloadOn)
    : CCashierDialog(IDD, parent), m_downloadOn(std::move(downloadOn))
{
    // A child window of the member dialog, not a dialog window of its own.
    setWindowFlags(Qt::Widget);
    m_detailsButton = withId(new QPushButton(QStringLiteral("照片详情"), this), IDC_DETAILS);
    m_collapseButton = withId(new QPushButton(QStringLiteral("缩起"), this), IDC_COLLAPSE);
    m_takeButton = withId(new QPushButton(QStringLiteral("拍照"), this), IDC_TAKE);
    m_retakeButton = withId(new QPushButton(QStringLiteral("重新拍照"), this), IDC_RETAKE);
    m_picture = withId(new CSShowPic(this), IDC_PICTURE);
    for (QPushButton* button : {m_detailsButton, m_collapseButton}) {
        // An auto-default button in a Qt dialog can be pressed by Enter, a key this panel leaves
        // to its parent.
        button->setAutoDefault(false);
        placeControl(button, 2, 2, 46, 14);
    }
    // Taking a photo and taking it again share a place: the one that fits
    // whether the member has a photo shows.
    for (QPushButton* button : {m_takeButton, m_retakeButton}) {
        button->setAutoDefault(false);
        placeControl(button, 50, 2, 48, 14);
    }
    placeControl(m_picture, 2, 20, 96, 108);
    // showPicture changes the control's geometry to suit each photo, so the full area is saved
    // here, before its first call.
    m_pictureArea = m_picture->geometry();
    setFixedSize(dialogUnitsToPixels(0, 0, 100, 130).size());
    showPicture(QString());
}

CDlgPhotoDetail::~CDlgPhotoDetail() = default;

void CDlgPhotoDetail::SetKind(MemberPhotoKind kind)
{
    m_kind = kind;
    // No resize request is sent here, so the kind has to be set before OnInitDialog if the dialog
    // is to grow for an unfolded panel.
    m_bExpanded = foldSetting(kind) != 0;
}

void CDlgPhotoDetail::PlaceAt(const QPoint& at)
{
    move(at);
    show();
}

bool CDlgPhotoDetail::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    // Only an unfolded panel asks, so the dialog is expected to start at the folded size. With a
    // height of 200 the request is 200 - 30 = 170.
    if (m_bExpanded)
        askParentToResize(height() - kFoldedHeight);
    showButtons();
    return true;
}

bool CDlgPhotoDetail::OnCommand(int id)
{
    switch (id) {
    case IDC_DETAILS:
    case IDC_COLLAPSE:
        toggle();
        showButtons();
        return true;
    case IDC_TAKE:
    case IDC_RETAKE:
        if (RunCapture(m_strAccount) == IDOK)
            showPicture(nomi::realname::MemberPhotoPath(settings().GetCaptureImagePath(), m_strAccount));
        return true;
    default:
        return CCashierDialog::OnCommand(id);
    }
}

int CDlgPhotoDetail::RunCapture(const QString& account)
{
    CDlgCapture capture(account, this);
    return capture.DoModal();
}

// Enter and Esc are not the panel's: it neither closes nor presses a
// button; the dialog around it has them.
bool CDlgPhotoDetail::PreTranslateMessage(QObject* target, QEvent* event)
{
    if (isEnterOrEscape(event)) {
        // Ignored and not given to the base class, so the key can go on to the surrounding dialog.
        event->ignore();
        return false;
    }
    return CCashierDialog::PreTranslateMessage(target, event);
}

void CDlgPhotoDetail::keyPressEvent(QKeyEvent* event)
{
    if (isEnterOrEscape(event)) {
        // QDialog's own handler would close on Esc; an ignored key event goes on to the parent
        // widget.
        event->ignore();
        return;
    }
    CCashierDialog::keyPressEvent(event);
}

void CDlgPhotoDetail::ShowPhoto(const QString& account)
{
    // Set before any early return, because the take buttons use it even when there is no photo.
    m_strAccount = account;
    const QString path = nomi::realname::MemberPhotoPath(settings().GetCaptureImagePath(), account);
    if (path.isEmpty()) {
        if (!account.isEmpty())
            log(QStringLiteral("error: no photo for the account \"%1\" (not a file name)")
                    .arg(nomi::core::cutIdNumber(account.left(80))));
        showPicture(QString());
        return;
    }
    if (QFileInfo::exists(path)) {
        showPicture(path);
        return;
    }
    if (!m_downloadOn || !m_downloadOn()) {
        showPicture(QString());
        return;
    }
    const QString padded = account.rightJustified(10, QLatin1Char('0'));
    const auto download = nomi::realname::photoServices().download;
    // A download counts only if it reports success and the file is then at the expected path.
    if (download && download(padded) && QFileInfo::exists(path)) {
        log(QStringLiteral("download picture %1.jpg success!").arg(nomi::core::cutIdNumber(padded)));
        // Forgetting the account after a success lets a later failure be logged again.
        loggedFailures().remove(padded);
        showPicture(path);
    } else {
        if (!loggedFailures().contains(padded)) {
            loggedFailures().insert(padded);
            log(QStringLiteral("error: download picture failure! %1.jpg").arg(nomi::core::cutIdNumber(padded)));
        }
        showPicture(QString());
    }
}

void CDlgPhotoDetail::ForgetLoggedFailures()
{
    loggedFailures().clear();
}

void CDlgPhotoDetail::showPicture(const QString& path)
{
    m_picture->SetPicture(path);
    m_picture->setGeometry(nomi::realname::FitPhoto(m_picture->Picture().size(), m_pictureArea));
    // The button follows what the control holds, not whether a path was given.
    const bool has = m_picture->HasPicture();
    m_takeButton->setVisible(!has);
    m_retakeButton->setVisible(has);
}

void CDlgPhotoDetail::toggle()
{
    m_bExpanded = !m_bExpanded;
    storeFoldSetting(m_kind, m_bExpanded ? 1 : 0);
    const int h = height();
    // The panel's height is the same in both states, so the two requests cancel out: at 200
    // pixels, unfolding asks for 170 and folding for 30 - 200 = -170.
    askParentToResize(m_bExpanded ? h - kFoldedHeight : kFoldedHeight - h);
}

void CDlgPhotoDetail::showButtons()
{
    m_detailsButton->setVisible(!m_bExpanded);
    m_collapseButton->setVisible(m_bExpanded);
}

void CDlgPhotoDetail::askParentToResize(int change)
{
    // Without a parent window no request is sent. The change is widened through qintptr to keep
    // its sign, so the receiver must read the WPARAM back as a signed value.
    const nomi::platform::HWND parent = nomi::platform::WindowFromObject(parentWidget());
    // GUI thread: the panel and its dialog live there.
    if (parent != 0)
        nomi::platform::SendMessage(parent, nomi::platform::WM_APP + 9,
                                    static_cast<nomi::platform::WPARAM>(static_cast<qintptr>(change)), 0);
}
