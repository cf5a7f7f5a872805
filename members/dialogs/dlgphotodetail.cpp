/*
 * Shows a member's photo in a panel inside a member dialog and folds or unfolds it. Folding leaves
 * the panel's own size alone: it swaps the two buttons and sends the surrounding dialog a height
 * change, so the dialog covers or uncovers the picture. The fold state is read from the cashier's
 * settings by kind and written back on each toggle. SetKind has to run before OnInitDialog, which
 * acts on the state it loaded.
 */
#include "members/dialogs/dlgphotodetail.h"

#include "center/cashier/currentcashier.h"
#include "core/config/cashierconfig.h"
#include "members/dialogs/memberlookup.h"
#include "platform/winmsg/winmsg.h"
#include "ui/base/controlid.h"
#include "ui/controls/sshowpic.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QPushButton>

using namespace nomi::ui;

namespace {

CCashierConfig& settings()
{
    return nomi::center::currentCashier()->Context().Settings();
}

// Kinds other than the two named share the return setting; storeFoldSetting has to map them the
// same way, or a state would be saved under one key and read from another.
int foldSetting(MemberPhotoKind kind)
{
    switch (kind) {
    case MemberPhotoKind::CreditAndReturn:
        return settings().GetCreditAndReturnFolderState();
    case MemberPhotoKind::Credit:
        return settings().GetCreditFolderState();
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

} // namespace

CDlgPhotoDetail::CDlgPhotoDetail(QWidget* parent) : CCashierDialog(IDD, parent)
{
    // A child window of the member dialog, not a dialog window of its own.
    setWindowFlags(Qt::Widget);
    m_detailsButton = withId(new QPushButton(QStringLiteral("照片详情"), this), IDC_DETAILS);
    m_collapseButton = withId(new QPushButton(QStringLiteral("缩起"), this), IDC_COLLAPSE);
    m_picture = withId(new CSShowPic(this), IDC_PICTURE);
    // Both buttons take the same rectangle, since showButtons leaves just one of them visible at a
    // time.
    for (QPushButton* button : {m_detailsButton, m_collapseButton}) {
        button->setAutoDefault(false);
        placeControl(button, 2, 2, 60, 14);
    }
    placeControl(m_picture, 2, 20, 96, 108);
    setFixedSize(dialogUnitsToPixels(0, 0, 100, 130).size());
}

CDlgPhotoDetail::~CDlgPhotoDetail() = default;

void CDlgPhotoDetail::SetKind(MemberPhotoKind kind)
{
    m_kind = kind;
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
    // A folded panel sends nothing here, so the dialog's starting height has to be the one for the
    // folded panel.
    if (m_bExpanded)
        askParentToResize(height() - kFoldedHeight);
    showButtons();
    return true;
}

bool CDlgPhotoDetail::OnCommand(int id)
{
    if (id == IDC_DETAILS || id == IDC_COLLAPSE) {
        toggle();
        showButtons();
        return true;
    }
    // Commands 1045 and 1046 (take a photo) come with the camera capture.
    return CCashierDialog::OnCommand(id);
}

// Enter and Esc are not the panel's: it neither closes nor presses a
// button; the dialog around it has them.
void CDlgPhotoDetail::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // An ignored key event is passed on by Qt to the parent widget, which is how the dialog
        // gets it.
        event->ignore();
        return;
    default:
        CCashierDialog::keyPressEvent(event);
    }
}

void CDlgPhotoDetail::ShowPhoto(const QString& account)
{
    m_strAccount = account;
    const QString path = nomi::members::MemberPhotoPath(settings().GetCaptureImagePath(), account);
    // The fetch is tried only for a usable path with no file there. In the other cases the picture
    // is set to an empty path, so the previous member's photo does not stay up under a new
    // account.
    if (!path.isEmpty() && (QFileInfo::exists(path) || FetchMissingPhoto(account, path)))
        m_picture->SetPicture(path);
    else
        m_picture->SetPicture(QString());
}

bool CDlgPhotoDetail::FetchMissingPhoto(const QString&, const QString&)
{
    return false;
}

void CDlgPhotoDetail::toggle()
{
    m_bExpanded = !m_bExpanded;
    storeFoldSetting(m_kind, m_bExpanded ? 1 : 0);
    // The height is fixed, so the two changes cancel out: at 200 pixels unfolding sends 170 and
    // folding sends -170.
    const int h = height();
    askParentToResize(m_bExpanded ? h - kFoldedHeight : kFoldedHeight - h);
}

void CDlgPhotoDetail::showButtons()
{
    m_detailsButton->setVisible(!m_bExpanded);
    m_collapseButton->setVisible(m_bExpanded);
}

void CDlgPhotoDetail::askParentToResize(int change)
{
    // The change is widened as a signed number before it becomes a WPARAM, so a negative one keeps
    // its value when the receiver casts back to signed.
    const nomi::platform::HWND parent = nomi::platform::WindowFromObject(parentWidget());
    // GUI thread: the panel and its dialog live there.
    if (parent != 0)
        nomi::platform::SendMessage(parent, nomi::platform::WM_APP + 9,
                                    static_cast<nomi::platform::WPARAM>(static_cast<qintptr>(change)), 0);
}
