#pragma once
// CJXCExchangeDlg: the point-exchange page of the goods window. The cashier
// queries a member by account, collects goods that carry points and books
// them against the member's points: one Retail request (retailType 3, from
// the account), then the local voucher and its lines (the stock falls with
// them) and, for prepaid top-up cards among the goods ("CZK..."), a credit
// of their amount from the café's card list.
//
// CJXCPresentDlg: the present page, the same page giving goods away free of
// charge (no points, no top-up, its own texts and right); after a present
// the member stays shown with the fresh balance.
//
// The member shown follows what the desk learns (FollowMember): its account
// total and points, and its leaving.

#include "center/commands/commands.h"
#include "goods/linepage.h"
#include "goods/member/memberpagelogic.h"
#include "members/dialogs/nddialogbase.h"

class QLabel;

class CJXCExchangeDlg : public CEntryPage<CNDDialogBase> {
    Q_OBJECT
public:
    enum {
        IDD = 102,
        IDC_MEMBER_POINTS = 1219, IDC_CLASS = 1223, IDC_TOTAL = 1218, IDC_UNIT_POINTS = IDC_PRICE,
        IDC_PENDING = IDC_DUE, IDC_LABEL_ACCOUNT = 1486, IDC_LABEL_NAME = 1516, IDC_LABEL_CLASS = 1514,
        IDC_LABEL_POINTS = 1513, IDC_LABEL_TOTAL = 1515, IDC_LABEL_UNIT_POINTS = IDC_LABEL_PRICE,
        IDC_LABEL_STOCK = 1512, IDC_LABEL_PENDING = 1511, IDC_FRAME = 1510,
    };
    // Prepaid cards of this class may be used for the automatic top-up.
    static constexpr int kTopUpCardClass = 99;

    explicit CJXCExchangeDlg(QWidget* parent = nullptr);
    ~CJXCExchangeDlg() override;

    // Merges by commodity code; presents carry no points.
    void AddSellRecord(const CSellRecord& record) override;

    unsigned MemberId() const { return m_nMemberId; }
    // The pause of the lookup after Enter (1000 ms here, 500 ms on the
    // present page), under the names the callers know.
    bool IsLookupAllowed() const { return IsEnterHandlingOn(); }
    void SetLookupPause(int ms) { SetEnterPause(ms); }
    int LookupPause() const { return EnterPause(); }
    void OnLookupTimer() { OnEnterTimer(); }
    // The card list the top-up reads (empty: NomiConfig/cards.txt).
    void SetCardListPath(const QString& path) { m_cardListPath = path; }

    void OnCancelExchange();
    // The member shown takes the account total and points the desk knows
    // now (the online-member list, the last balance answer about it); a
    // member seen online who has left (checked out) is no longer shown: the
    // account and the member's fields are emptied, the lines stay.
    void FollowMember();
    // The OK button: the exchange (the present on the present page).
    virtual void OnExchange();

    // What differs between the exchange and the present page.
    struct Kind {
        nomi::goods::CommodityOwner owner;
        bool points;            // lines carry points; pending points shown
        const char16_t* right;  // the right asked for
        int okText;             // 0: built-in
        QString okDefault, quantityLabel, cancelQuestion;
        int headingsText;
        QString headingsDefault;
        int pauseMs;
        int successText, failureText;
        QString successDefault, failureDefault;
    };

protected:
    CJXCExchangeDlg(const Kind& kind, nomi::ui::UINT templateId, QWidget* parent);

    bool OnInitDialog() override;
    bool PreTranslateMessage(QObject* target, QEvent* event) override;
    void confirmLines() override { OnExchange(); }
    void cancelLines() override { OnCancelExchange(); }

    void OnBeforeQuery() override;
    void OnCardChecked(unsigned cardId, unsigned memberId) override;
    void OnBalanceReceived(CBalanceNewMethod& balance) override;

    // Points per piece and in all on the exchange page, money on the
    // present page; the figure due is the points still to book.
    QStringList cellsOf(const CSellRecord& line) const override;
    QString dueText() const override;
    bool canConfirm() const override { return m_nMemberId != 0; }

    // Sends the lines as a Retail request of retailType 3; true on status 0
    // (the request then holds the answer). False also when refused before
    // sending; the balloon then already says why.
    bool book(CRetailMethod& cmd, int payType, bool withCard);
    bool writeLocalRecords(const CRetailMethod& cmd, nomi::center::CPendingRows::Outcome* outcome);
    void resetPage();
    void showMember();
    void topUp();

    Kind m_kind;
    QLabel* m_name = nullptr;
    QLabel* m_class = nullptr;
    QLabel* m_total = nullptr;
    QLabel* m_points = nullptr;
    QString m_cardListPath;
    nomi::goods::MemberFollow m_follow;

private:
    void build();
};

class CJXCPresentDlg : public CJXCExchangeDlg {
    Q_OBJECT
public:
    enum { IDD = 271 };
    explicit CJXCPresentDlg(QWidget* parent = nullptr);

    void OnExchange() override;
};
