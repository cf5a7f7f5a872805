#pragma once
// CLocalizedPropertyPage: a settings page whose texts come from the text
// container, by the rule of CLocalizedWindow. OnInitDialog runs when the
// page is first shown; unlike a dialog, a page does not transfer its data a
// second time after its caption text.

#include "ui/dialogs/localizedwindow.h"

#include <QWidget>

class CLocalizedPropertyPage : public QWidget, public CLocalizedWindow {
    Q_OBJECT
public:
    // captionId 0 keeps the caption of the page (the program always passes 0).
    CLocalizedPropertyPage(nomi::ui::UINT templateId, nomi::ui::UINT captionId = 0, QWidget* parent = nullptr);
    ~CLocalizedPropertyPage() override;

    nomi::ui::UINT GetCaptionId() const { return m_captionId; }
    bool UpdateData(bool saveAndValidate = true);
    QWidget* GetDlgItem(int id) const;
    // True once OnInitDialog has run (a page never shown was never created).
    bool IsInitialised() const { return m_initialised; }

    // The sheet calls these: OnKillActive when the page is left or the
    // sheet's OK is pressed (the data exchange; false keeps the page
    // shown), OnOK on the sheet's OK for every page that was created.
    virtual bool OnKillActive() { return UpdateData(true); }
    virtual void OnOK() {}

protected:
    virtual bool OnInitDialog();
    virtual bool DoDataExchange(bool saveAndValidate);
    QWidget* LocalizedWidget() override { return this; }
    void showEvent(QShowEvent* event) override;

private:
    nomi::ui::UINT m_captionId;
    bool m_initialised = false;
};
