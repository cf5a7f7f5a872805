#pragma once
// CComputerInfo: our record of one terminal as the terminal server reports
// it, with its display status (0-11) that the views colour and count.

#include <QDateTime>
#include <QString>

class CActiveMember;

namespace nomi::terminals {
struct StatusRecordFields;
}

class CComputerInfo {
public:
    // Display statuses.
    enum Status {
        Off = 0,
        UserOnline = 1,
        Suspended = 2,
        Locked = 3,
        Maintenance = 4,
        Birthday = 5,
        KeyUser = 6,
        LowRatedUser = 7,
        LowBalance = 8,
        Suspicious = 9,
        Conflict = 10,
        NoRecord = 11,
    };

    CComputerInfo();
    // From a 279-byte terminal status record.
    explicit CComputerInfo(const char* record);
    // From the fields read from such a record.
    explicit CComputerInfo(const nomi::terminals::StatusRecordFields& fields);

    void Fill(const char* record);
    void Fill(const nomi::terminals::StatusRecordFields& fields);
    void AttachMember(const CActiveMember& member);
    // A report that names its member without the member's papers (a
    // terminal that logged the member in from the desk's check-in notice
    // has not learnt them) takes the ID number the online-member list holds
    // for that member, so that the terminal list shows what the task pane
    // shows. Nothing for another member or a report with a number.
    void KeepPapersOf(const CActiveMember& member);
    // Whether KeepPapersOf would take the member's papers.
    bool WantsPapersOf(const CActiveMember& member) const;
    void ClearMember();
    void SetStatus(int code);
    void UpdateDisplayStatus();

    bool IsInUse() const;
    bool IsRunning() const;

    void SetNetId(const QString& netId);
    void SetUserName(const QString& name);

    // Display texts (empty without a member unless stated).
    QString GetStatusText() const; // always
    QString GetNetIdText() const;
    QString GetClassNameText() const;
    QString GetBalanceText() const;
    QString GetAmountText() const;
    QString GetPayTypeText() const;
    QString GetSexText() const;
    QString GetUserName(bool withSex = false) const; // always
    QString GetCheckInTimeText() const;
    QString GetUseTimeText() const;
    QString GetPCClassName() const; // always
    int GetClassId() const;
    bool IsMemberClass() const;

    // Plain fields.
    QString GetIP() const { return m_ip; }
    QString GetTermId() const { return m_termId; }
    QString GetUserClassName() const { return m_userClassName; }
    QString GetRawUserName() const { return m_userName; }
    QString GetPersonalId() const { return m_personalId; }
    QString GetClientVersion() const { return m_clientVersion; }
    QString GetLocation() const { return m_location; }
    QString GetNetId() const { return m_netId; }
    int GetPCClass() const { return m_pcClass; }
    void SetPCClass(int pcClass) { m_pcClass = pcClass; }
    int GetMemberId() const { return m_memberId; }
    int GetSex() const { return m_sex; }
    int GetIdType() const { return m_idType; }
    int GetPayType() const { return m_payType; }
    int GetAmount() const { return m_amount; }
    int GetBalance() const { return m_balance; }
    // A balance learned at the desk (not below 0, as reported ones); an
    // online or low-balance status follows it.
    void SetBalance(int cents);
    QDateTime GetCheckInTime() const { return m_checkInTime; }
    int GetUserState() const { return m_userState; }
    int GetTerminalState() const { return m_terminalState; }
    int GetSource() const { return m_source; }
    void SetSource(int source) { m_source = source; }
    int GetStatus() const { return m_status; }
    bool HasMember() const { return m_hasMember; }

private:
    bool IsBirthdayToday() const;

    QString m_ip;
    QString m_termId;
    QString m_userClassName;
    QString m_userName;
    QString m_personalId;
    QString m_clientVersion;
    QString m_location;
    QString m_netId;
    int m_pcClass = 0;
    int m_memberId = 0;
    quint8 m_sex = 0;
    int m_idType = 0;
    int m_payType = 0;
    int m_amount = 0;
    int m_balance = 0;
    QDateTime m_checkInTime;
    int m_userState = 0;
    int m_terminalState = 0;
    int m_source = 0;
    int m_status = 0;
    bool m_hasMember = false;
};
