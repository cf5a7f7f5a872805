#pragma once
// CNDCheckInDlg (template 322): puts a member on a terminal without asking
// the center. The cashier picks a free terminal (off or screen-locked, held
// by no online member) from the grid; the dialog writes the terminal's
// last-user row that its client reads for the automatic log-in, moves the
// member's online record to the terminal and wakes the terminal (check-in
// notice, or power-on). In change mode ("换机") the member's old terminal
// is logged off first.
//
// The last-user row holds the password encoded for the terminals: a clear
// password from the balance answer is encoded once; one taken from the
// online record or from an earlier last-user row is stored encoded already
// and is copied as it is.
//
// Callers: construct with no parent, SetNetId, m_bCheckIn = false for a
// change of terminal, DoModal.
//
// UI thread only.

#include "members/dialogs/nddialogbase.h"

class CMoneySortGridCtrl;
class QCheckBox;
namespace nomi::core {
struct ReadFailure;
}

class CNDCheckInDlg : public CNDDialogBase {
    Q_OBJECT
public:
    enum { IDD = 322 };
    enum { IDC_AUTO_POWERON = 1454, IDC_GRID_PLACE = 1472, IDC_REFRESH = 1042 };
    // A terminal whose last user was written less than this long ago is in use.
    static constexpr int kRecentUseMinutes = 10;

    explicit CNDCheckInDlg(QWidget* parent = nullptr);
    ~CNDCheckInDlg() override;

    void SetNetId(const QString& netId);

    // 1 check-in, 0 change of terminal.
    bool m_bCheckIn = true;

    CMoneySortGridCtrl* Grid() const { return m_Grid; }

protected:
    bool QueryLocalMember() override;
    void OnBalanceReceived(CBalanceNewMethod& balance) override;
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;
    bool OnCommand(int id) override;
    void OnOK() override;

    // Fills the grid with the free terminals.
    void FillTerminalGrid();
    // Whether the terminal's last-user row says someone uses it.
    // Whether the terminal's last user is there or left moments ago; a
    // read that failed sets `failure` (the answer then means nothing).
    bool IsTerminalRecentlyUsed(const QString& termId, nomi::core::ReadFailure& failure) const;

    QString m_strPassword;
    // m_strPassword is stored encoded already (online record, last-user row).
    bool m_bPasswordEncoded = false;
    bool m_bAutoPowerOn = true;

private:
    void setChangeCaption();
    void LogoffOldTerminal();

    CMoneySortGridCtrl* m_Grid = nullptr;
    QCheckBox* m_PowerOnCheck = nullptr;
};
