#pragma once
// CBCGPToolbarCtrlCommon: a toolbar button that hosts a real child window:
// a label (kind 0), a push button (kind 2) or a combo box (kind 3). The
// button takes its configured width (100 when 0 is given) on the toolbar;
// the hosted window fills it less 3 pixels on each side. When the toolbar
// shows text under its buttons, the button's text is drawn under the hosted
// window.
//
// The button is put on a toolbar with OnChangeParentWnd (which creates the
// hosted window there); it owns the hosted window.

#include "ui/base/wintypes.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QDataStream;
class QToolBar;
class QWidget;

class CBCGPToolbarCtrlCommon : public QObject {
    Q_OBJECT
public:
    enum Kind { KindLabel = 0, KindButton = 2, KindCombo = 3 };
    static constexpr int kDefaultWidth = 100;

    CBCGPToolbarCtrlCommon();
    // style gets WS_CHILD and WS_VISIBLE; width 0 becomes 100.
    CBCGPToolbarCtrlCommon(nomi::ui::UINT commandId, int image, int kind, QWidget* owner, nomi::ui::DWORD style,
                           int width);
    ~CBCGPToolbarCtrlCommon() override;

    void SetText(const QString& text);
    QString GetText() const { return m_text; }

    // Replaces the hosted window with a new one of the button's kind, a
    // child of the owner with the command id as control id. False (and no
    // window) for any other kind.
    virtual bool CreateControl();

    // The button was put on a toolbar (or moved to another one).
    virtual void OnChangeParentWnd(QToolBar* toolbar);
    virtual void OnShow(bool show);
    // Lays the hosted window out over the button.
    virtual void OnMove();
    // The width the button takes on its toolbar.
    virtual int OnCalculateSize() const { return m_width; }

    // After the button's own data (command id, image, text): width, style
    // and kind as three ints.
    virtual void Serialize(QDataStream& stream, bool storing);
    virtual void CopyFrom(const CBCGPToolbarCtrlCommon& source);

    nomi::ui::UINT GetCommandId() const { return m_commandId; }
    int GetImage() const { return m_image; }
    int GetKind() const { return m_kind; }
    nomi::ui::DWORD GetStyle() const { return m_style; }
    int GetWidth() const { return m_width; }
    QWidget* GetOwner() const { return m_owner; }
    QWidget* GetHostedWindow() const { return m_window; }
    // The face of the button on the toolbar (holds the hosted window), and
    // its toolbar action.
    QWidget* GetButtonWidget() const { return m_face; }
    QAction* GetAction() const { return m_action; }
    // The rectangle of the text under the hosted window, in the button's
    // coordinates; empty when no text is shown.
    QRect TextLabelRect() const;

private:
    bool showsTextLabel() const;
    void destroyWindow();
    void removeFromToolbar();

    nomi::ui::UINT m_commandId = 0;
    int m_image = -1;
    QPointer<QWidget> m_owner;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_face;
    QPointer<QAction> m_action;
    QPointer<QToolBar> m_toolbar;
    int m_kind = KindButton;
    nomi::ui::DWORD m_style = nomi::ui::WS_CHILD | nomi::ui::WS_VISIBLE;
    int m_width = kDefaultWidth;
    QString m_text;
};
