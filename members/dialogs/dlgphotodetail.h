#pragma once
// CDlgPhotoDetail (template 617): the member-photo panel that a member
// dialog embeds as a child. It shows the member's photo from the capture
// folder and folds (only its buttons show) or unfolds (the photo shows
// too); on each change, and when it opens unfolded, it asks its dialog to
// grow or shrink by its height less the 30 pixels that stay visible. The
// fold state is kept per kind in the settings (Nomi.ini section UI).
//
// Taking a photo with the camera and fetching a missing photo from the
// photo server come with the photo capture: FetchMissingPhoto is the seam.

#include "members/dialogs/memberphotopanel.h"
#include "ui/dialogs/cashierdialog.h"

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
    };
    // The part of the panel that shows while it is folded.
    static constexpr int kFoldedHeight = 30;

    explicit CDlgPhotoDetail(QWidget* parent);
    ~CDlgPhotoDetail() override;

    // ---- IMemberPhotoPanel ----
    void SetKind(MemberPhotoKind kind) override;
    MemberPhotoKind GetKind() const override { return m_kind; }
    bool IsExpanded() const override { return m_bExpanded; }
    void PlaceAt(const QPoint& at) override;
    void ShowPhoto(const QString& account) override;
    QWidget* Window() override { return this; }

    QString GetAccount() const { return m_strAccount; }
    CSShowPic* Picture() const { return m_picture; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id) override;
    void keyPressEvent(QKeyEvent* event) override;

    // A photo that is not in the capture folder: fetch it to `path`; true
    // when it is there now. This version has no photo server and fetches
    // nothing.
    virtual bool FetchMissingPhoto(const QString& account, const QString& path);

private:
    void toggle();
    void showButtons();
    // WM_APP+9 to the dialog: grow (positive) or shrink by `change` pixels.
    void askParentToResize(int change);

    QString m_strAccount;
    MemberPhotoKind m_kind = MemberPhotoKind::Other;
    bool m_bExpanded = false;
    CSShowPic* m_picture = nullptr;
    QPushButton* m_detailsButton = nullptr;
    QPushButton* m_collapseButton = nullptr;
};
