#include "ui/dialogs/cashierformview.h"

#include "ui/base/appservices.h"
#include "ui/base/controlid.h"
#include "ui/base/guifont.h"
#include "ui/dialogs/balloontip.h"
#include "core/text/stringcontainer.h"

#include <QApplication>
#include <QCloseEvent>

using namespace nomi::ui;

CCashierFormView::CCashierFormView(UINT templateId, QWidget* parent) : CLocalizedFormView(templateId, parent) {}

CCashierFormView::~CCashierFormView() {
    // Focus changes while the widget part is torn down must not reach us.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

void CCashierFormView::OnInitialUpdate() {
    CLocalizedFormView::OnInitialUpdate();
    m_fonts[0] = CreateGuiFont(14, 500);
    m_fonts[1] = CreateGuiFont(18, 700);

    if (m_toolTip == nullptr)
        m_toolTip = new CPPToolTip(this);
    m_toolTip->UseCashierLook();

    // Every event of the view and its controls passes the tip first.
    installEventFilter(this);
    for (QWidget* control : controlsOf(this))
        control->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &CCashierFormView::onFocusChanged);
}

const QFont& CCashierFormView::GetFont(int number) const { return m_fonts[number == 2 ? 1 : 0]; }

void CCashierFormView::SetTipAnchor(UINT id) {
    if (QWidget* control = GetDlgItem(static_cast<int>(id)))
        m_tipAnchor = QRect(control->mapToGlobal(QPoint(0, 0)), control->size());
}

void CCashierFormView::ShowBalloonTip(const QString& text, bool error) {
    if (m_toolTip == nullptr)
        m_toolTip = new CPPToolTip(this);
    // Beside the control, clear of the view's other controls where the
    // screen leaves room.
    m_toolTip->ShowCashierTip(m_tipAnchor, text, error, BalloonKeepClear::Of(this));
    setFocus();
}

void CCashierFormView::ShowBalloonTipById(UINT textId, bool error) { ShowBalloonTip(LoadText(textId), error); }

bool CCashierFormView::eventFilter(QObject* watched, QEvent* event) {
    if (m_toolTip != nullptr && m_toolTip->RelayEvent(watched, event))
        return true; // Escape took the tip away
    return CLocalizedFormView::eventFilter(watched, event);
}

// The tip goes when the focus leaves the view.
void CCashierFormView::onFocusChanged(QWidget*, QWidget* now) {
    if (m_toolTip != nullptr && now != this && !isAncestorOf(now))
        m_toolTip->HideTooltip();
}

void CCashierFormView::closeEvent(QCloseEvent* event) {
    event->ignore();
    // The tab view knows the view by its window handle.
    nomi::platform::HWND hwnd = nomi::platform::WindowFromObject(this);
    if (hwnd == 0)
        hwnd = nomi::platform::RegisterWindow(this, [](UINT, WPARAM, LPARAM) -> nomi::platform::LRESULT { return 0; });
    appServices().PostToMainTabView(WM_APP_CLOSE_VIEW, static_cast<WPARAM>(controlId(this)),
                                    static_cast<LPARAM>(hwnd));
}
