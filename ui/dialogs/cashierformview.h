#pragma once
// CCashierFormView: the base of the program's query views. Beyond the
// localized texts it gives its views two fonts and a balloon tip. Closing a
// view does not destroy it: it asks the main tab view to remove its tab
// (message 0x8003, wParam = the view's control id, lParam = the view's
// window handle).

#include "ui/dialogs/localizedformview.h"

#include <QFont>
#include <QRect>

#include <array>

class CPPToolTip;

class CCashierFormView : public CLocalizedFormView {
    Q_OBJECT
public:
    explicit CCashierFormView(nomi::ui::UINT templateId, QWidget* parent = nullptr);
    ~CCashierFormView() override;

    // The balloon points at that control; an id without a control leaves
    // the anchor where it was.
    void SetTipAnchor(nomi::ui::UINT controlId);
    void ShowBalloonTip(const QString& text, bool error = true);
    void ShowBalloonTipById(nomi::ui::UINT textId, bool error = true);

    // Fonts 1 and 2 (created by OnInitialUpdate).
    const QFont& GetFont(int number) const;
    CPPToolTip* GetToolTip() const { return m_toolTip; }

protected:
    void OnInitialUpdate() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void onFocusChanged(QWidget* old, QWidget* now);

    std::array<QFont, 2> m_fonts;
    CPPToolTip* m_toolTip = nullptr;
    QRect m_tipAnchor;
};
