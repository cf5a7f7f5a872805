#pragma once
// CMsgPopupWindow: the notice that slides up in the corner of the screen to
// show a message from a terminal. Its link (text 157, a reply prompt) posts
// WM_APP+1 to the main window with the link's command id, and its context
// menu copies the message (command 33101). It closes itself after 15 s
// unless the creator switched that off, and deletes itself when closed.
// A dialog open at the desk does not lock it: its close box and link keep
// taking clicks, and once clicked, Escape closes the notice alone.

#include "ui/base/wintypes.h"

#include <QPoint>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;

// What the creator of a pop-up gives it.
struct CBCGPPopupWndParams {
    QString m_strText;          // the message
    QString m_strURL;           // the link text (set by Create)
    nomi::ui::UINT m_nURLCmdID = 0; // the link's command id
};

class CMsgPopupWindow : public QWidget {
    Q_OBJECT
public:
    enum { ID_COPY_MESSAGE = 33101, IDS_REPLY_LINK = 157 };

    CMsgPopupWindow();
    ~CMsgPopupWindow() override;

    // Milliseconds until the pop-up closes itself; 0 = never. Set before Create.
    void SetAutoCloseTime(int milliseconds) { m_autoCloseMs = milliseconds; }
    int GetAutoCloseTime() const { return m_autoCloseMs; }
    // Duration of the slide-in; 0 shows the pop-up at once.
    void SetAnimationSpeed(int milliseconds) { m_animationMs = milliseconds; }

    // Shows the pop-up. owner and menu are not used: the pop-up has its own
    // menu. Position (-1, -1) places it in the corner of the screen.
    bool Create(QWidget* owner, CBCGPPopupWndParams& params, QMenu* menu = nullptr, QPoint position = QPoint(-1, -1));

    // The link was clicked: posts WM_APP+1 (command id, 0) to the main window.
    virtual bool OnClickLinkButton(nomi::ui::UINT commandId);
    // Command 33101: the message to the clipboard.
    void OnCopyMessage();

    QString GetMessageText() const { return m_strText; }
    QPushButton* GetLinkButton() const { return m_link; }
    QAbstractButton* GetCloseButton() const { return m_close; }
    QMenu* GetMenu() const { return m_menu; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    QString m_strText;
    int m_autoCloseMs = 15000;
    int m_animationMs = 100;
    QLabel* m_textLabel = nullptr;
    QPushButton* m_link = nullptr;
    QAbstractButton* m_close = nullptr;
    QMenu* m_menu = nullptr;
    QTimer* m_closeTimer = nullptr;
};
