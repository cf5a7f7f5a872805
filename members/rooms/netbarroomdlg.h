#pragma once
// CNetbarRoomDlg: the private rooms (包房). A room is a PC class that one
// member opens for a group; the dialog lists the rooms the center knows
// with their state, owner, users online and machines, opens a free room for
// the queried member and checks a room out: the center closes the room,
// the room's terminals are logged off, the members leave the online-member
// list (temporary users are closed at the center first; what the closing
// paid out is recorded as a refund and the cashier is told to pay it) and a
// temporary owner with money left is offered the refund dialog.
//
// Callers: construct with no parent, SetNetId (account, auto-query),
// DoModal. UI thread only.

#include "members/dialogs/nddialogbase.h"
#include "terminals/activememberlist.h"

#include <QList>

class CPyxListCtrl;
struct NMCELLNOTIFY;

class CNetbarRoomDlg : public CNDDialogBase {
    Q_OBJECT
public:
    enum { IDD = 350 };
    enum {
        IDC_QUERY_ROOM = 1042, // "查询(&Q)"
        IDC_CREDIT = 1045,
        IDC_PERSONALID = 1214,
        IDC_OPENNETBAR = 1217,
        IDC_BALANCE = 1218,
        IDC_USERCLASS = 1223,
        IDC_ROOMLIST = 1532,
        IDC_NETID_CAPTION = 2094,
    };
    enum { kOpenColumn = 5, kCheckOutColumn = 6 };
    enum { kRefreshTimer = 13 };

    explicit CNetbarRoomDlg(QWidget* parent = nullptr);
    ~CNetbarRoomDlg() override;

    // The delay before the list is rebuilt after a check-out (200 ms) and
    // before the member is queried again after an opening (1000 ms).
    void SetDelays(int refreshMs, int requeryMs)
    {
        m_refreshDelay = refreshMs;
        m_requeryDelay = requeryMs;
    }

    CPyxListCtrl* RoomList() const { return m_RoomList; }
    const QList<CRoomInfo>& Rooms() const { return m_Rooms; }
    // The five headers of text 553, or the built-in ones when the text
    // does not have exactly five parts.
    static QStringList RoomHeaders(const QString& text);

protected:
    bool QueryLocalMember() override;
    void OnCardChecked(unsigned cardId, unsigned memberId) override;
    void OnCardNotRegistered(unsigned cardId) override;
    void OnBalanceReceived(CBalanceNewMethod& balance) override;
    void OnBeforeQuery() override;

    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;
    bool OnCommand(int id) override;
    void OnOK() override {}
    void OnTimer(int id) override;

    // ---- data (in addition to the base's) ----
    int m_nTotalBalance = 0; // cents
    QString m_strAccount;
    QString m_strMemberIdText;
    QString m_strOpenNetBar2;
    CPyxListCtrl* m_RoomList = nullptr;
    CNetBarRoomMethod m_RoomListRequest;
    QList<CRoomInfo> m_Rooms;

private:
    void Refresh();
    void OpenRoom();
    bool CheckOutRoom(const CRoomInfo& room);
    // Releases the room's members; the accounts whose closing the center
    // refused, with its text, are listed in one message afterwards. The
    // account of a temporary owner who stays with money left comes back in
    // refundNetId.
    bool CheckOutRoomMembers(int ownerId, QString& refundNetId);
    // The returned row of a member whose account the center closed and,
    // when money was paid out (balance + deposit of its answer), its refund
    // record; that amount, 0 when nothing was paid out.
    int RecordRoomRefund(const CActiveMember& member, CDeregisterMethod& deregister);
    void ShowOpenButton(int row, bool show, bool opened, bool enabled);
    void ShowCheckOutButton(int row, bool show);
    void OnRoomSelChanged();
    void OnListClick(const NMCELLNOTIFY& notify);
    void OnCredit();
    void setStateText(int row, const CRoomInfo& room);
    int selectedRow() const;

    int m_refreshDelay = 200;
    int m_requeryDelay = 1000;
};
