#pragma once
// The online-member list and the terminal-server link as the current
// cashier and the cashier operations see them (their online-member list and
// terminal link), and the conversion between the list's member record and
// the cashier's copy of it.
//
// The program's link installs both for the cashier when it is created
// (InstallCashierLinks) and takes them back before it goes away, so that a
// credit, an account closing or a check-out made by the cashier changes the
// list that the views and the check thread use.

#include "center/cashier/cashierneighbours.h"
#include "terminals/activemember.h"

class CActiveMemberList;
class CLocalServer;

namespace nomi::terminals {

// The cashier's copy of a member.
CActiveMemberRecord ToCashierRecord(const CActiveMember& member);
// Copies the fields the cashier's record carries into the member; the
// fields it does not carry (remark, rates, room, password ...) stay.
void ApplyCashierRecord(const CActiveMemberRecord& record, CActiveMember& member);

// The online-member list behind the cashier's interface.
class ActiveMemberListLink final : public nomi::center::IOnlineMembers {
public:
    explicit ActiveMemberListLink(CActiveMemberList& list) : m_list(list) {}
    bool FindByMemberId(int memberId, CActiveMemberRecord& out) const override;
    bool FindByNetId(const QString& netId, CActiveMemberRecord& out) const override;
    bool RemoveMember(int memberId) override;
    // The record's fields are merged into the member as the list holds it
    // at that moment; a member not in the list is added.
    void AddOrUpdate(const CActiveMemberRecord& member, bool save) override;
    bool UpdateIfPresent(int memberId, const std::function<void(CActiveMemberRecord&)>& change, bool save) override;
    bool UpdateDbRow(const CActiveMemberRecord& member) override;
    // amount = credit, present, mode = the money spent.
    void UpdateBalance(int memberId, int amount, int present, int spend) override;
    int GetLocalUserDeposit(int cashRegisterId) const override;
    bool IsCreditAllowed(int memberId) override;
    // At the member's own hourly rates (read from its activemember row when
    // the list's record has none yet).
    int CalcLocalCost(const CActiveMemberRecord& member, bool roundTo50) const override;
    void RefreshGrid() override;
    bool TakeStoredCredit(int memberId, int amount, const QString& step) override;
    bool RefreshFromStoredRow(int memberId, CActiveMemberRecord& refreshed, std::optional<int>& rowAdvance) override;

private:
    // The list's record of the member with the cashier's fields on top.
    CActiveMember Merged(const CActiveMemberRecord& record) const;

    CActiveMemberList& m_list;
};

// The terminal list and the terminal-server link behind the cashier's
// interface. The terminal list belongs to the GUI thread: a lookup from
// another thread is asked there and awaited for a bounded time; commands
// and refreshes are handed over without waiting.
class LocalServerTerminalLink final : public nomi::center::ITerminalLink {
public:
    explicit LocalServerTerminalLink(CLocalServer& server) : m_server(&server) {}
    bool FindByMemberId(int memberId, QString& termId, QString& ip) const override;
    void SendLogoff(const QString& termId, const QString& ip, int mode) override;
    void SendMessageToMember(int memberId, const QString& text) override;
    void RefreshViews() override;

private:
    CLocalServer* m_server;
};

// Makes the server's own online-member list and its terminal link the
// cashier's, and the list the local-mode workers' check for local users.
void InstallCashierLinks(CLocalServer& server);
// Gives the cashier and local mode their built-in ones back when the server
// is the one installed.
void RemoveCashierLinks(CLocalServer& server);

} // namespace nomi::terminals
