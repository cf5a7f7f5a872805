#pragma once
// CDlgCapture (template 616): takes a member's photo with the camera. The
// preview runs in control 1539; OK (1) takes a picture into the capture
// folder as the member's photo, shows it (control 1540) and queues it for
// upload; the dialog stays open to take another. Cancel (2) ends it with 1
// (OK) when a picture was taken, else 2. No camera that opens: text 621 and
// the dialog ends with cancel at once. The camera stops whenever the dialog
// ends.

#include "realname/photo/nomicaptureimage.h"
#include "ui/dialogs/cashierdialog.h"

#include <QRect>

class CSShowPic;
class QFrame;

class CDlgCapture : public CCashierDialog {
    Q_OBJECT
public:
    enum {
        IDD = 616,
        IDC_PREVIEW = 1539,
        IDC_PICTURE = 1540,
    };

    // The account as given; the photo is named after it padded with "0" in
    // front to 10 characters.
    CDlgCapture(const QString& account, QWidget* parent = nullptr,
                std::unique_ptr<nomi::realname::ICaptureVideo> camera = nomi::realname::CreateCaptureVideo());
    ~CDlgCapture() override;

    bool IsCaptured() const { return m_bCaptured; }
    QString GetAccount() const { return m_strAccount; }
    CSShowPic* Picture() const { return m_picture; }
    const CNomiCaptureImage& Camera() const { return m_camera; }

public slots:
    void done(int result) override;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    QString m_strRawAccount;
    QString m_strAccount;
    bool m_bCaptured = false;
    CNomiCaptureImage m_camera;
    QFrame* m_preview = nullptr;
    CSShowPic* m_picture = nullptr;
    // The place kept for the picture; a photo is shown in its proportions
    // inside it.
    QRect m_pictureArea;
};
