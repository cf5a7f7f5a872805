#pragma once
// CNDTermConsumeView: the center's billed uses of one terminal in a period,
// with the member of each use (names from the local member table) and the
// total spent.

#include "mainwnd/queryviews/queryformview.h"

class QComboBox;
class QPushButton;

class CNDTermConsumeView : public CQueryFormView {
    Q_OBJECT
public:
    enum { IDD = 229, IDC_LIST = 1192, IDC_TERMINAL = 1198, IDC_QUERY = 1067 };

    // The terminal ids offered in the terminal box (default: the terminal
    // list of the local server).
    using TerminalSource = std::function<QStringList()>;

    explicit CNDTermConsumeView(QWidget* parent = nullptr, TerminalSource terminals = {});

    // Puts the terminal into the box and queries.
    void QueryTerminal(const QString& termId);
    void OnQuery();

    QComboBox* TerminalBox() const { return m_cbTerminal; }

protected:
    void OnInitialUpdate() override;
    QRect ListRect(int cx, int cy) const override;
    void OnSized() override;
    QDateTime TimerEnd(const QDateTime& now) const override { return now.addSecs(60); }

private:
    QComboBox* m_cbTerminal = nullptr;
    QPushButton* m_btnQuery = nullptr;
    TerminalSource m_terminals;
};
