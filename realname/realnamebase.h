#pragma once
// CRealNameBase: the common part of every real-name implementation. It
// opens the card issuer's ID card reader, keeps the two DataX channels to
// the outside real-name programs, reads the new-user hand-off of the
// registry, scans identity documents, keeps the outside helper programs
// running, and runs the member flows once an identity is known: the lookup
// at the center, the activation, and the credit, check-out or open-account
// dialog (realnameflows.cpp).
//
// The virtual operations keep their slot order; the implementations of the
// vendors replace some of them. UI thread only.

#include "core/db/accountrecords.h"
#include "platform/datax/datax.h"
#include "realname/realnameedges.h"

#include <QString>

#include <memory>

namespace nomi::realname {

// The channel names of the outside real-name programs.
inline const QString kRealNameInChannel = QStringLiteral("FC96DB2B-5188-4419-883F-DAB7D412555B");
inline const QString kRealNameOutChannel = QStringLiteral("3EA34B24-A23C-4c78-9B68-F66545913299");
inline constexpr int kRealNameRecordSize = 314;
// The helper programs' single-instance names.
inline const QString kOstrelMutex = QStringLiteral("39F59AC6-0F51-4939-B91A-80012AC93AB6");
inline const QString kAuditProxyMutex = QStringLiteral("_CORVANNEAUDITPROXY_MUTEX_");
// The registry hand-off of a new user (a section of the program's profile).
inline const QString kNewUserSection = QStringLiteral("RealName\\Base\\NewUser");

class CRealNameBase {
public:
    CRealNameBase();
    virtual ~CRealNameBase();
    CRealNameBase(const CRealNameBase&) = delete;
    CRealNameBase& operator=(const CRealNameBase&) = delete;

    virtual bool Open();
    virtual bool Close();
    virtual bool CheckAlive();
    virtual int OnRealNameMsg(int type, const void* data, int extra);
    virtual int OnDeferredUser(int, int, int) { return 0; }
    virtual void OnCardArrived();
    virtual int InvokeRealName(int, const void*, int) { return 0; }
    virtual bool IsScanEnabled();
    virtual bool ScanIdentity(int kind, CIdentityInfo* out, bool quiet);
    virtual bool ScanAndProcess(int kind);
    virtual bool UploadIdentityPhoto(int, CIdentityInfo*, bool) { return false; }
    virtual bool ActivateMember(int memberId);
    virtual bool AllowRegister() { return true; }
    virtual bool AllowActivation() { return true; }
    virtual bool IsScanRequired() { return false; }
    virtual bool IsCardMenuEnabled() { return false; }
    virtual bool IsDeregisterEnabled() { return false; }
    virtual bool NeedsFocusClick() { return false; }
    virtual void OnCashierLogin();
    virtual bool OnOldUser(CIdentityInfo* identity);
    virtual bool OnNewUser(CIdentityInfo* identity);
    virtual bool QueryMemberByIdNumber(const QString& account);
    virtual bool QueryBalance();
    virtual bool CompareMemberInfo();
    virtual bool AutoMatchMember(CIdentityInfo* identity);
    virtual bool ReplaceCard(const QString& newAccount);
    virtual bool StartHelperPrograms();
    virtual bool OnCheckOutRequest(int type, const QString& account);
    virtual bool HandleLocalUser(int type, const void* data, int extra);
    virtual bool ReadNewUser(CIdentityInfo* target);
    virtual int OnDataMessage101(const char*) { return 0; }
    virtual int OnDataMessage102(const char*) { return 0; }
    virtual int OnDataMessage103(const char*) { return 0; }

    void RunVumo(bool open);
    // The in channel's callback.
    int OnDataArrival(int appId, int msg, int param1, int param2, const char* data, quint32 length);
    // The identity's id number is a valid resident number born on today's
    // month and day (the cashier's clock).
    bool IsBirthdayToday(const CIdentityInfo* identity) const;

    bool IsReaderOpen() const { return m_readerOpen; }
    unsigned FoundMemberId() const { return m_foundMemberId; }
    unsigned FoundCardId() const { return m_foundCardId; }
    const CIdentityInfo& Identity() const { return m_identity; }
    bool IsReceiverCreated() const { return m_receiver && m_receiver->IsCreated(); }

protected:
    void Log(const QString& text) const;
    const RealNameEdges& Edges() const { return m_edges; }
    // The program's current member (the edges'), or a balance of this
    // implementation's own when the edges have none.
    IRealNameMember& Member() const;
    // The center's text for a status in the program's message box.
    void ShowStatusText(const QString& text) const;
    QString InChannel() const;
    QString OutChannel() const;
    // After QueryMemberByIdNumber: a member found goes to the old-user flow
    // with its balance queried (true); anyone else is left to the caller's
    // new-user flow (false).
    bool OpenFoundMember(CIdentityInfo* identity);

    bool m_readerOpen = false;
    unsigned m_foundMemberId = 0;
    unsigned m_foundCardId = 0;
    CIdentityInfo m_identity;
    CDataXMSender m_sender;
    std::unique_ptr<CDataXCallbackReceiver> m_receiver;

private:
    RealNameEdges m_edges;
    mutable std::shared_ptr<IRealNameMember> m_ownMember;
};

// Real-name type 0: no outside system; the reader, the channels and the
// document scanner work, and no helper program is started.
class CNoneRealName : public CRealNameBase {
public:
    CNoneRealName();
    bool CheckAlive() override { return true; }
    bool IsScanEnabled() override;
};

// Real-name type 9: the account of a person who presents himself arrives as
// the hand-off RealName\HX\OpenUser with a notification of type 0.
class CQDHXRealName : public CRealNameBase {
public:
    CQDHXRealName();
    int OnRealNameMsg(int type, const void* data, int extra) override;
};

} // namespace nomi::realname
