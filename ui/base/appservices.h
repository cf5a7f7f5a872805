#pragma once
// What the toolkit needs of the application object: the main window, the
// program's message box owned by it, and posting messages to the main
// window and its tab view.
//
// The application object derives from AppServices and installs itself with
// setAppServices(); until one is installed, a DefaultAppServices serves
// (the tests use it too).

#include "ui/base/wintypes.h"

#include <QPointer>
#include <QString>
#include <QWidget>


namespace nomi::ui {

class AppServices {
public:
    virtual ~AppServices();

    // The main window (parent of the application's message boxes); may be null.
    virtual QWidget* GetMainWnd() const = 0;

    // Shows the program's message box modally, owned by the main window
    // (by the modal window that is up, when there is one): the text (wrapped by the desk's one rule, CMsgBoxDlg::SetText) and the
    // MB_* style flags; returns the id of the button that ended it.
    virtual int MsgBox(const QString& text, UINT style = MB_OK, bool wrap = true);
    // MsgBox with the text of that number.
    virtual int MsgBoxById(UINT textId, UINT style = MB_OK, bool wrap = true);

    // Queue a message to the main window / the main tab view. False when
    // there is nobody to take it.
    virtual bool PostToMainWindow(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
    virtual bool PostToMainTabView(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};

// The installed services (a DefaultAppServices until one is installed).
AppServices& appServices();
// Installs services (not owned); nullptr restores the default.
void setAppServices(AppServices* services);

// The services before the application object exists, and in tests: a main
// window and a main tab view that can be set; messages are posted to their
// window handles (they must be registered with the message layer).
class DefaultAppServices : public AppServices {
public:
    QWidget* GetMainWnd() const override { return m_mainWnd; }
    void SetMainWnd(QWidget* window) { m_mainWnd = window; }
    void SetMainTabView(QObject* view) { m_mainTabView = view; }

    bool PostToMainWindow(UINT msg, WPARAM wParam, LPARAM lParam) override;
    bool PostToMainTabView(UINT msg, WPARAM wParam, LPARAM lParam) override;

    static DefaultAppServices& instance();

private:
    QPointer<QWidget> m_mainWnd;
    QPointer<QObject> m_mainTabView;
};

} // namespace nomi::ui
