#pragma once
// Lineset's window: the new port is typed in and 执行修改 moves the
// database server there (CPortChange). While the change runs on a worker
// thread the window takes no input but still repaints.

#include "lineset/portchange.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace nomi::lineset {

// The message boxes on the screen: title "提示", an OK button.
class CMessageBoxPrompt final : public ILinesetPrompt {
public:
    explicit CMessageBoxPrompt(QWidget* parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget* parent) { m_parent = parent; }
    void ShowMessage(const QString& text) override;

private:
    QWidget* m_parent;
};

class frmMain final : public QWidget {
    Q_OBJECT
public:
    frmMain(const LinesetPlaces& places, nomi::platform::IServiceControl& services, ILinesetPrompt& prompt,
            QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* txtPort = nullptr;
    QPushButton* cmdOK = nullptr;

    CPortChange& change() { return m_change; }
    bool running() const { return m_running; }

public slots:
    void cmdOK_Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CPortChange m_change;
    ILinesetPrompt& m_prompt;
    bool m_running = false;
};

} // namespace nomi::lineset
