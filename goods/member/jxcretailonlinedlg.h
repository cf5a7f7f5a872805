#pragma once
// CJXCRetailOnlineDlg: the online-shopping page of the goods window. It
// sells goods to a member logged in at one of the café's terminals, paid
// from the member's account: the cashier (or the terminal and member views,
// through the goods window) names the terminal and the account, the page
// queries the member, collects sale lines as the sale page does (merged by
// bar code) and books them with one RetailOnline request. Only a member
// whose online state is 1 buys; the account total must cover the goods.
// The member reads the result on the terminal's screen.
//
// Money is kept in integer cents, from the balance answer and from the
// lines; the texts shown are never read back. The member shown follows what
// the desk learns (FollowMember).

#include "center/commands/commands.h"
#include "goods/linepage.h"
#include "goods/member/memberpagelogic.h"
#include "members/dialogs/nddialogbase.h"

class QLabel;
class QLineEdit;

class CJXCRetailOnlineDlg : public CEntryPage<CNDDialogBase> {
    Q_OBJECT
public:
    enum {
        IDD = 304,
        IDC_TERM = 1095, IDC_CLASS = 1223, IDC_TOTAL = 1218, IDC_AMOUNT_DUE = IDC_DUE,
        IDC_LABEL_TERM = 1513, IDC_LABEL_ACCOUNT = 1486, IDC_LABEL_NAME = 1515, IDC_LABEL_CLASS = 1516,
        IDC_LABEL_TOTAL = 1514, IDC_LABEL_STOCK = 1512, IDC_LABEL_DUE = 1511,
    };
    // The online state before any query: neither online nor offline.
    static constexpr int kNotQueried = 2;

    explicit CJXCRetailOnlineDlg(QWidget* parent = nullptr);
    ~CJXCRetailOnlineDlg() override;

    // Fills terminal and account and queries the member.
    void SetTerminalAndAccount(const QString& termId, const QString& netId);

    unsigned MemberId() const { return m_nMemberId; }
    int OnlineState() const { return m_onlineState; }
    // Cash, used present, credit present and the online amount, in cents.
    qint64 AccountTotal() const { return m_accountTotal; }

    void OnQueryMember();
    // The member shown takes the account total the desk knows now (the
    // online-member list, the last balance answer about it); a member seen
    // online who has left (checked out), or the account filled in for one,
    // is no longer shown: terminal, account and the member's fields are
    // emptied and nothing can be checked out; the lines stay.
    void FollowMember();
    void OnCancelSale();
    void OnCheckout();

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id) override;
    bool PreTranslateMessage(QObject* target, QEvent* event) override;
    void confirmLines() override { OnCheckout(); }
    void cancelLines() override { OnCancelSale(); }

    void OnBeforeQuery() override;
    void OnCardChecked(unsigned cardId, unsigned memberId) override;
    void OnBalanceReceived(CBalanceNewMethod& balance) override;

    // Only a member online may be checked out.
    bool canConfirm() const override { return m_onlineState == 1; }

private:
    void build();
    void showMember();
    // Drops the member queried last (name, class, balance, ids, online state).
    void forgetMember();
    bool writeLocalRecords(const CRetailOnlineMethod& cmd, nomi::center::CPendingRows::Outcome* outcome);

    QLineEdit* m_term = nullptr;
    QLineEdit* m_account = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_class = nullptr;
    QLabel* m_total = nullptr;

    int m_onlineState = kNotQueried;
    qint64 m_accountTotal = 0;
    nomi::goods::MemberFollow m_follow;
};
