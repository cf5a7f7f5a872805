#pragma once
// CDlgMemberInfo (template 268): finds member accounts and lets the
// cashier pick one. The caller presets the search members and the mode,
// runs DoModal and, on IDOK, reads the chosen row from the getters.
//
// Modes: 0 center search (MemberInfoNew, Available 3) by name and ID
// number; 1 local search of the member table by the end of the account,
// available rows only; 2 center search with Available 1; 3 no search;
// 4 local search without the availability filter. A search without a row
// cancels the dialog as it opens; one row ends it at once with that row.
//
// The local search reads on a connection of its own off the GUI thread (a
// short account end may match much of the member table): meanwhile the
// dialog says that it searches and Cancel stops the read. A read that fails
// keeps the dialog open with what went wrong (ReadFailed()), so that the
// cashier is not told the account does not exist.

#include "core/db/backgroundread.h"
#include "ui/dialogs/cashierdialog.h"

#include <QList>
#include <QStringList>

class QLabel;
class QTableWidget;
struct CMemberSearchRow;

class CDlgMemberInfo : public CCashierDialog {
    Q_OBJECT
public:
    enum { IDD = 268, IDC_LIST = 1300 };
    enum SearchMode { CenterAll = 0, LocalAvailable = 1, CenterAvailable = 2, NoSearch = 3, LocalAll = 4 };
    // The center search lists no more members than this.
    enum { kMaxCenterRows = 20 };

    explicit CDlgMemberInfo(QWidget* parent = nullptr);

    // ---- search input and result ----
    QString m_strName;       // name: center search input; column 1
    QString m_strPersonalId; // ID number: center search input; column 5
    QString m_strSex;        // column 2
    QString m_strSerialNum;  // account: local search input; column 0
    QString m_strClassText;  // column 3
    QString m_strIdType;     // column 4
    int m_nMemberId = 0;     // column 6
    int m_nSearchMode = CenterAll;

    QString GetName() const { return m_strName; }
    QString GetPersonalId() const { return m_strPersonalId; }
    QString GetSerialNum() const { return m_strSerialNum; }
    QString GetSex() const { return m_strSex; }
    QString GetClassText() const { return m_strClassText; }
    QString GetIdType() const { return m_strIdType; }
    int GetMemberId() const { return m_nMemberId; }

    QTableWidget* List() const { return m_list; }
    // The local search runs.
    bool IsSearching() const { return m_read.IsRunning(); }
    // The local search failed (the dialog says why).
    bool ReadFailed() const { return m_readFailed; }
    QLabel* Status() const { return m_status; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id) override;
    void OnOK() override;
    void OnCancel() override;

private:
    void initColumns();
    void fitColumns();
    void search();
    void searchCenter();
    void searchLocal();
    void showLocalRows(const QList<CMemberSearchRow>& rows);
    // The end of the search: none cancels, one row is the answer, more wait
    // for the cashier.
    void endSearch();
    void addRow(const QStringList& columns);
    // Copies the selected row into the members; false without a selection.
    bool takeSelectedRow();

    QTableWidget* m_list = nullptr;
    QLabel* m_status = nullptr;
    bool m_readFailed = false;
    nomi::core::BackgroundRead m_read;
};
