#pragma once
// IMemberPhotoPanel: the member-photo panel as a member dialog sees it. The
// panel is a child window placed in the dialog; it shows the photo of an
// account and folds or unfolds, asking its dialog (WM_APP+9, wParam the
// change of height in pixels, negative to shrink) to grow or shrink with it.

#include <QPoint>
#include <QString>

class QWidget;

// Which dialog the panel sits in, and so which folding setting it keeps.
enum class MemberPhotoKind {
    CreditAndReturn = 0, // CreditAndReturnFolderState
    Credit = 1,          // CreditFolderState
    Other = 2,           // ReturnFolderState
};

class IMemberPhotoPanel {
public:
    virtual ~IMemberPhotoPanel() = default;

    // Sets the kind; the fold state is then the kind's setting.
    virtual void SetKind(MemberPhotoKind kind) = 0;
    virtual MemberPhotoKind GetKind() const = 0;
    virtual bool IsExpanded() const = 0;

    // Puts the panel's top-left corner at `at` (in its parent), with its own
    // size, and shows it.
    virtual void PlaceAt(const QPoint& at) = 0;

    // Shows the account's photo; none: an empty picture.
    virtual void ShowPhoto(const QString& account) = 0;

    // The panel's window (a child of the dialog).
    virtual QWidget* Window() = 0;
};
