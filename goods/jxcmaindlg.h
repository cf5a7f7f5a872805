#pragma once
// CJXCMainDlg: the goods window, one modeless top-level window with the
// seven goods pages on tabs. At most one exists; the four free functions
// below are the only way the rest of the program reaches it. Closing it
// destroys it with everything typed on its pages. While it is open, its
// member pages follow what the desk learns of the members they show, every
// half second (FollowMembers).

#include "ui/dialogs/cashierdialog.h"

#include <QStringList>

class CJXCSellDlg;
class CJXCQueryDlg;
class QTabWidget;
class QTimer;

class CJXCMainDlg : public CCashierDialog {
    Q_OBJECT
public:
    enum { IDD = 236, IDC_TAB = 1 };
    enum Tab { TabSell = 0, TabRetailOnline, TabReturn, TabPresent, TabExchange, TabStore, TabQuery, TabCount };

    explicit CJXCMainDlg(QWidget* parent = nullptr);
    ~CJXCMainDlg() override;

    // The tab labels of text 525, or the built-in seven.
    static QStringList TabLabels();

    QTabWidget* Tabs() const { return m_tabs; }
    CJXCSellDlg* SellPage() const { return m_sell; }
    CJXCQueryDlg* QueryPage() const { return m_query; }
    QWidget* Page(int tab) const;
    // The online-shopping page's member, as handed over.
    void SetRetailOnlineMember(const QString& termId, const QString& netId);
    QString RetailOnlineTermId() const { return m_onlineTermId; }
    QString RetailOnlineNetId() const { return m_onlineNetId; }
    // The sale page's account field, the online-shopping, present and
    // point-exchange pages follow the members they show: their balances,
    // and their leaving (FollowMember of each page).
    void FollowMembers();
    QTimer* FollowTimer() const { return m_followTimer; }

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override;
    void closeEvent(QCloseEvent* event) override;

private:
    QTabWidget* m_tabs = nullptr;
    CJXCSellDlg* m_sell = nullptr;
    CJXCQueryDlg* m_query = nullptr;
    QList<QWidget*> m_pages;
    QString m_onlineTermId;
    QString m_onlineNetId;
    QTimer* m_followTimer = nullptr;
};

// The goods window: created on first use (centred on the desktop), then
// brought to the front, shown and redrawn.
void ShowJXCMainDlg();
// The same on the online-shopping tab, with the member of that terminal.
void ShowJXCRetailOnline(const QString& termId, const QString& netId);
// Destroys the goods window when there is one.
void CloseJXCMainDlg();
// Redraws the goods window when there is one.
void RedrawJXCMainDlg();
// The goods window, or null (tests).
CJXCMainDlg* JXCMainDlg();
