#pragma once
// CActiveMember: the record of one member who is checked in at the café
// (a plain value, copied in and out of the online-member list).
//
// This holds the fields and the operations the terminal-server link uses;
// the online-member list adds the grid texts and the check rules.

#include <QDateTime>
#include <QString>

class CActiveMember {
public:
    int memberId = 0;
    QString netId;
    QString idNumber;
    int idType = 0;
    int netBarId = 0;
    int lastNetBarId = 0;
    int refNo = 0;
    int sex = 0;
    QString creditProcess;
    int advancePayment = 0; // cents
    QString remark;
    int registerBT = 0;
    int payType = 0;
    int isOnline = 0;
    int pcClass = 0;
    int amount = 0; // cents
    QDateTime checkinTime;
    QDateTime updateTime;
    QDateTime activationTime;
    quint32 nextCheckinTime = 0;
    int dynamicMaxAmount = 0;
    int isLocal = 0;
    QString password;
    int lastRemainAmount = 0; // cents
    QString netIdAlias;
    QString policyInfo;
    QString termId;
    QString name;
    int userClassId = 0;
    QString userClassName;
    int roomMemberId = 0;
    int status = 0;
    int isActive = 0;

    // Stores the terminal; an empty one also clears the online flag.
    void SetTermId(const QString& terminal);
    // Stores the class and its name from the net-bar configuration.
    void SetUserClassId(int classId);
    // Fills the member from a 279-byte terminal status record; then
    // updateTime = now, status = 1, isOnline = 1.
    void LoadFromTerminalRecord(const char* record);
};

#include <QHash>
#include <mutex>

#include "terminals/neighbours.h"

namespace nomi::terminals {

// A minimal online-member list in memory: serves until the full list with
// its table and check thread is installed, and in tests.
class SimpleActiveMemberList final : public IActiveMemberList {
public:
    bool FindByMemberId(int memberId, CActiveMember& out) const override;
    bool FindByTermId(const QString& termId, CActiveMember& out, bool exact) const override;
    void AddOrUpdate(const CActiveMember& member, bool save) override;
    bool RemoveMember(int memberId) override;
    bool GetRoomOwnerOfArea(int pcClass, int& ownerId) const override;

    int Count() const;
    int saves = 0;

private:
    mutable std::mutex m_mutex;
    QHash<int, CActiveMember> m_members;
    QList<int> m_order;
};

} // namespace nomi::terminals
