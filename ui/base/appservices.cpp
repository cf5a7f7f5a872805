#include "ui/base/appservices.h"

#include "ui/msgbox/msgboxdlg.h"
#include "core/text/stringcontainer.h"

#include <QApplication>

namespace nomi::ui {
namespace {
AppServices* g_services = nullptr;
}

AppServices::~AppServices() {
    if (g_services == this)
        g_services = nullptr;
}

int AppServices::MsgBox(const QString& text, UINT style, bool wrap) {
    // A box asked for while a modal window is up (the login window before
    // the main window shows, a dialog over it) belongs to that window, so
    // that it shows above it and takes the cashier's clicks and keys.
    QWidget* owner = GetMainWnd();
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal->isVisible())
        owner = modal;
    CMsgBoxDlg dlg(owner);
    dlg.SetText(text, wrap);
    dlg.m_nStyle = style;
    return dlg.DoModal();
}

int AppServices::MsgBoxById(UINT textId, UINT style, bool wrap) {
    return MsgBox(CStringContainer::GetInstance().GetText(textId), style, wrap);
}

AppServices& appServices() { return g_services ? *g_services : DefaultAppServices::instance(); }

void setAppServices(AppServices* services) { g_services = services; }

namespace {
bool postTo(const QObject* window, UINT msg, WPARAM wParam, LPARAM lParam) {
    const HWND hwnd = window ? nomi::platform::WindowFromObject(window) : 0;
    return hwnd != 0 && nomi::platform::PostMessage(hwnd, msg, wParam, lParam);
}
} // namespace

bool DefaultAppServices::PostToMainWindow(UINT msg, WPARAM wParam, LPARAM lParam) {
    return postTo(m_mainWnd, msg, wParam, lParam);
}

bool DefaultAppServices::PostToMainTabView(UINT msg, WPARAM wParam, LPARAM lParam) {
    return postTo(m_mainTabView, msg, wParam, lParam);
}

DefaultAppServices& DefaultAppServices::instance() {
    static DefaultAppServices services;
    return services;
}

} // namespace nomi::ui
