#pragma once
// CLocalizedFormView: a view whose texts come from the text container, by
// the rule of CLocalizedWindow. OnInitialUpdate runs when the view is first
// shown (or when its owner calls it first); there is no data transfer.

#include "ui/dialogs/localizedwindow.h"

#include <QWidget>

class CLocalizedFormView : public QWidget, public CLocalizedWindow {
    Q_OBJECT
public:
    explicit CLocalizedFormView(nomi::ui::UINT templateId, QWidget* parent = nullptr);
    ~CLocalizedFormView() override;

    QWidget* GetDlgItem(int id) const;
    // Runs OnInitialUpdate once, if it has not run yet.
    void InitialUpdate();

protected:
    virtual void OnInitialUpdate();
    QWidget* LocalizedWidget() override { return this; }
    void showEvent(QShowEvent* event) override;

private:
    bool m_initialised = false;
};
