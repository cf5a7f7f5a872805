#pragma once
// CDlgPhotoDetail (template 617): the member-photo panel that a member
// dialog embeds as a child. It shows the member's photo from the capture
// folder, fetching a missing one from the photo server when its dialog's
// download flag is on, and takes a new one with the capture dialog
// (1045 "拍照", 1046 "重新拍照"). It folds (only its buttons show) or
// unfolds (the photo shows too); on each change, and when it opens unfolded,
// it asks its dialog (WM_APP+9) to grow or shrink by its height less the 30
// pixels that stay visible. The fold state is kept per kind in the settings
// (Nomi.ini section UI). Enter and Esc are not the panel's.

#include "realname/photo/memberphotopanel.h"
#include "ui/dialogs/cashierdialog.h"

#include <QRect>

#include <functional>

class CSShowPic;
class QPushButton;

class CDlgPhotoDetail : public CCashierDialog, public IMemberPhotoPanel {
    Q_OBJECT
public:
    enum {
        IDD = 617,
        IDC_PICTURE = 1540,
        IDC_DETAILS = 1042,  // "照片详情": unfold
        IDC_COLLAPSE = 1043, // "缩起": fold
        IDC_TAKE = 1045,     // "拍照"
        IDC_RETAKE = 1046,   // "重新拍照"
    };
    // The part of the panel that shows while it is folded.
    static constexpr int kFoldedHeight = 30;

    // `downloadOn` reads the owning dialog's photo-download flag (none: off).
    explicit CDlgPhotoDetail(QWidget* parent, std::function<bool()> downloadOn = {});
    ~CDlgPhotoDetail() override;

    // ---- IMemberPhotoPanel ----
    void SetKind(MemberPhotoKind kind) override;
    MemberPhotoKind GetKind() const override { return m_kind; }
    bool IsExpanded() const override { return m_bExpanded; }
    void PlaceAt(const QPoint& at) override;
    void ShowPhoto(const QString& account) override;
    // A photo the center cannot give is logged once per account and run
    // (every dialog of that member shows the panel again); tests start over.
    static void ForgetLoggedFailures();
    QWidget* Window() override { return this; }

    QString GetAccount() const { return m_strAccount; }
    CSShowPic* Picture() const { return m_picture; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id) override;
    bool PreTranslateMessage(QObject* target, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    // Runs the capture dialog for the account; its result.
    int RunCapture(const QString& account);

private:
    void toggle();
    void showButtons();
    void showPicture(const QString& path);
    // WM_APP+9 to the dialog: grow (positive) or shrink by `change` pixels.
    void askParentToResize(int change);

    std::function<bool()> m_downloadOn;
    QString m_strAccount;
    MemberPhotoKind m_kind = MemberPhotoKind::Other;
    bool m_bExpanded = false;
    CSShowPic* m_picture = nullptr;
    // The place kept for the picture; a photo is shown in its proportions
    // inside it.
    QRect m_pictureArea;
    QPushButton* m_detailsButton = nullptr;
    QPushButton* m_collapseButton = nullptr;
    QPushButton* m_takeButton = nullptr;
    QPushButton* m_retakeButton = nullptr;
};
