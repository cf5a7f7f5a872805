#pragma once
// CLocalizedDialog: a dialog whose texts come from the text container.
//
// Dialogs are built in code: the constructor of a derived dialog creates
// its controls with their built-in texts and control ids (withId /
// setControlId). When the dialog is first shown, OnInitDialog runs: the
// controls are collected, the data is transferred to them, the controls
// and the caption take their container texts, and after a caption text
// the data is transferred once more.
//
// Commands: every button with a control id reports a click to OnCommand,
// whose default sends id 1 to OnOK and id 2 to OnCancel (Enter clicks the
// default button; Esc and the close box go to OnCancel). Results are the
// button ids: DoModal returns 1 (OK), 2 (Cancel), 6 (Yes) or 7 (No).
//
// PreTranslateMessage sees every event of the dialog and its controls
// before they do.

#include "ui/dialogs/localizedwindow.h"

#include <QDialog>

class CLocalizedDialog : public QDialog, public CLocalizedWindow {
    Q_OBJECT
public:
    CLocalizedDialog(nomi::ui::UINT templateId, QWidget* parent);
    ~CLocalizedDialog() override;

    // Shows the dialog modally; returns the result it ended with.
    int DoModal();
    void EndDialog(int result) { done(result); }

    // Transfers data from the controls (true) or to them (false) through
    // DoDataExchange; false when validation failed.
    bool UpdateData(bool saveAndValidate = true);

    QWidget* GetDlgItem(int id) const;

protected:
    virtual bool OnInitDialog();
    virtual bool DoDataExchange(bool saveAndValidate);
    virtual void OnOK();
    virtual void OnCancel();
    // A button with that control id was clicked; true when handled.
    virtual bool OnCommand(int id);
    // True consumes the event.
    virtual bool PreTranslateMessage(QObject* target, QEvent* event);

    QWidget* LocalizedWidget() override { return this; }

    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void accept() override;
    void reject() override;

private:
    void prepare();
    bool m_initialised = false;
};
