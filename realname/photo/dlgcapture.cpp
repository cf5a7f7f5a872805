/*
 * Runs the camera dialog from preview to stored photo and reports whether one was taken.
 * OnInitDialog sets the folder and opens the camera, OnOK captures and can be repeated, OnCancel
 * turns m_bCaptured into the dialog's result, and done stops the camera. The account is kept
 * twice: as given for building the path, and padded for the capture and the upload.
 */
#include "realname/photo/dlgcapture.h"

#include "core/log/logmask.h"
#include "realname/photo/photofit.h"

#include "center/cashier/currentcashier.h"
#include "core/config/cashierconfig.h"
#include "core/log/applog.h"
#include "core/text/stringcontainer.h"
#include "realname/photo/photofiles.h"
#include "ui/base/appservices.h"
#include "ui/base/controlid.h"
#include "ui/controls/sshowpic.h"

#include <QFrame>
#include <QPushButton>

using namespace nomi::ui;

namespace {

QString captureFolder()
{
    return nomi::center::currentCashier()->Context().Settings().GetCaptureImagePath();
}

} // namespace

// Padding turns "1234" into "0000001234"; an account of 10 or more characters stays as it is.
CDlgCapture::CDlgCapture(const QString& account, QWidget* parent,
                         std::unique_ptr<nomi::realname::ICaptureVideo> camera)
    : CCashierDialog(IDD, parent),
      m_strRawAccount(account),
      m_strAccount(account.rightJustified(10, QLatin1Char('0'))),
      m_camera(std::move(camera))
{
    setWindowTitle(QStringLiteral("拍照"));
    m_preview = withId(new QFrame(this), IDC_PREVIEW);
    m_preview->setFrameShape(QFrame::Box);
    m_picture = withId(new CSShowPic(this), IDC_PICTURE);
    auto* take = withId(new QPushButton(QStringLiteral("拍照"), this), IDOK);
    auto* close = withId(new QPushButton(QStringLiteral("关闭"), this), IDCANCEL);
    take->setDefault(true);
    placeControl(m_preview, 7, 7, 160, 120);
    placeControl(m_picture, 174, 7, 90, 120);
    // OnOK later gives the control the photo's fitted geometry, so fitting the next photo needs
    // this first rectangle.
    m_pictureArea = m_picture->geometry();
    placeControl(take, 271, 7, 52, 14);
    placeControl(close, 271, 25, 52, 14);
    setFixedSize(dialogUnitsToPixels(0, 0, 330, 134).size());
}

CDlgCapture::~CDlgCapture()
{
    // Runs before the child widgets are destroyed, so the preview frame still exists; after done
    // this is a second Stop.
    m_camera.Stop();
}

bool CDlgCapture::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    m_camera.SetSaveFolder(captureFolder());
    if (!m_camera.Open(m_preview))
        EndDialogLater(IDCANCEL);
    return true;
}

void CDlgCapture::OnOK()
{
    // The account becomes a file name: only what the photo server takes.
    const QString path = nomi::realname::MemberPhotoPath(captureFolder(), m_strRawAccount);
    if (path.isEmpty()) {
        CAppLog::GetInstance()->Write(QStringLiteral("CDlgCapture: no photo for the account \"%1\" (not a file name)")
                                          .arg(nomi::core::cutIdNumber(m_strRawAccount.left(80))));
        m_bCaptured = false;
        appServices().MsgBox(LoadTextOr(620, QStringLiteral("拍照失败!")), MB_OK | MB_ICONINFORMATION, true);
        return;
    }
    if (m_camera.Capture(m_strAccount)) {
        m_bCaptured = true;
        // The picture must be set before the next line, as the fit uses its size.
        m_picture->SetPicture(path);
        m_picture->setGeometry(nomi::realname::FitPhoto(m_picture->Picture().size(), m_pictureArea));
        // Without an upload function the photo is not queued, and the capture still counts.
        if (auto queue = nomi::realname::photoServices().queueUpload)
            queue(m_strAccount);
    } else {
        m_bCaptured = false;
        appServices().MsgBox(LoadTextOr(620, QStringLiteral("拍照失败!")), MB_OK | MB_ICONINFORMATION, true);
    }
}

void CDlgCapture::OnCancel()
{
    EndDialog(m_bCaptured ? IDOK : IDCANCEL);
}

void CDlgCapture::done(int result)
{
    m_camera.Stop();
    CCashierDialog::done(result);
}
