#pragma once
// COperatorRights: what the logged-in cashier may do. At login the center's
// list of right names (upper case) is handed over, or for a local login
// the list stored at the last online login; every command that needs a
// right asks this object. Money and member commands also require the
// cashier to be on duty. When a right is missing, the boss (the café's
// administrator) can authorise that one action with the boss password.
//
// One instance for the program (GetInstance), empty until the first login
// sets the rights; each login replaces list and flag. Thread-safe.

#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <mutex>

namespace nomi::core {

// The right names: "NOMIP_" and an upper-case word.
inline constexpr char16_t kRightRegister[] = u"NOMIP_REGISTER";
inline constexpr char16_t kRightCredit[] = u"NOMIP_CREDIT";
inline constexpr char16_t kRightCreditReverse[] = u"NOMIP_CREDITREVERSE";
inline constexpr char16_t kRightModifyUser[] = u"NOMIP_MODIFYUSER";
inline constexpr char16_t kRightModifyPwd[] = u"NOMIP_MODIFYPWD";
inline constexpr char16_t kRightBundleTime[] = u"NOMIP_BUNDLETIME";
inline constexpr char16_t kRightBundleTime2[] = u"NOMIP_BUNDLETIME2";
inline constexpr char16_t kRightCustomBundle[] = u"NOMIP_CUSTOMBUNDLE";
inline constexpr char16_t kRightChangeSn[] = u"NOMIP_CHANGESN";
inline constexpr char16_t kRightUpgrade[] = u"NOMIP_UPGRADE";
inline constexpr char16_t kRightCardCredit[] = u"NOMIP_CARDCREDIT";
inline constexpr char16_t kRightCreditDirect[] = u"NOMIP_CREDITDIRECT";
inline constexpr char16_t kRightMergeMember[] = u"NOMIP_MERGEMEMBER";
inline constexpr char16_t kRightUsePoint[] = u"NOMIP_USEPOINT";
inline constexpr char16_t kRightRetail[] = u"NOMIP_RETAIL";
inline constexpr char16_t kRightRetailPoint[] = u"NOMIP_RETAILPOINT";
inline constexpr char16_t kRightRetailPresent[] = u"NOMIP_RETAILPRESENT";
inline constexpr char16_t kRightRetailReturn[] = u"NOMIP_RETAILRETURN";
inline constexpr char16_t kRightStoreIn[] = u"NOMIP_STOREIN";
inline constexpr char16_t kRightPointCard[] = u"NOMIP_POINTCARD";
inline constexpr char16_t kRightOnOffDuty[] = u"NOMIP_ONOFFDUTY";
inline constexpr char16_t kRightConfig[] = u"NOMIP_CONFIG";
inline constexpr char16_t kRightNetbarSet[] = u"NOMIP_NETBARSET";
inline constexpr char16_t kRightConsumeList[] = u"NOMIP_CONSUMELIST";
inline constexpr char16_t kRightTermConsume[] = u"NOMIP_TERMCONSUME";
inline constexpr char16_t kRightCashShiftQuery[] = u"NOMIP_CASHSHIFTQUERY";
inline constexpr char16_t kRightOperationQuery[] = u"NOMIP_OPERATIONQUERY";
inline constexpr char16_t kRightUnusual[] = u"NOMIP_UNUSUAL";

// A menu command or toolbar button whose state a check sets.
class ICmdUI {
public:
    virtual ~ICmdUI() = default;
    virtual void Enable(bool enabled) = 0;
};

// The boss-password prompt, shown modally. isCorrect tells whether a typed
// password is the boss password; after a wrong one the prompt says so
// ("密码错误") and stays open. True when it ended with a correct password,
// false when it was cancelled.
class IBossPasswordPrompt {
public:
    virtual ~IBossPasswordPrompt() = default;
    virtual bool Ask(const std::function<bool(const QString& typed)>& isCorrect) = 0;
};

} // namespace nomi::core

class COperatorRights {
public:
    static COperatorRights* GetInstance();

    // No rights, no all-rights flag, no prompt (a missing right is refused),
    // the boss password of the program's net-bar configuration. The program
    // uses GetInstance; tests may make their own.
    COperatorRights();

    // The prompt the program shows for a missing right.
    void SetBossPasswordPrompt(std::shared_ptr<nomi::core::IBossPasswordPrompt> prompt);
    // Whether a typed password is the boss password (default: the net-bar
    // configuration's digest).
    void SetBossPasswordCheck(std::function<bool(const QString& typed)> check);

    // The list becomes the text (names joined by commas) with a comma
    // appended; the flag non-zero grants every right.
    void SetRights(const QString& rights, int allRights);
    QString GetRights() const;
    int GetAllRights() const;

    // True with the all-rights flag; otherwise when the list holds exactly
    // this name as one of its entries.
    bool HasRight(QStringView name) const;

    // With requireOnDuty, false (without a prompt) unless the cashier is
    // logged in and on duty; then true when the right is held; otherwise
    // the boss-password prompt decides, for this one action.
    bool CheckRight(QStringView name, bool requireOnDuty);

    // Enables or disables the item (null: only the result) and returns the
    // state: in local mode only with the right and on duty; otherwise
    // on duty when requireOnDuty, else always (the right is asked when the
    // command runs).
    bool UpdateCmdUI(nomi::core::ICmdUI* item, QStringView name, bool requireOnDuty) const;

    // The café's own account: the whole user id is a decimal number (digits
    // only) equal to the café id.
    static bool IsOwnerAccount(const QString& userId, int netBarId);

    // Convenience checks of the right table.
#define NOMI_RIGHT_CHECK(name, right)                                                              \
    bool Check##name(bool requireOnDuty) { return CheckRight(right, requireOnDuty); }
#define NOMI_RIGHT_UPDATE(name, right)                                                             \
    bool Update##name##UI(nomi::core::ICmdUI* item, bool requireOnDuty) const                      \
    {                                                                                              \
        return UpdateCmdUI(item, right, requireOnDuty);                                            \
    }
#define NOMI_RIGHT_HAS(name, right)                                                                \
    bool Has##name() const { return HasRight(right); }

    NOMI_RIGHT_CHECK(Register, nomi::core::kRightRegister)
    NOMI_RIGHT_UPDATE(Register, nomi::core::kRightRegister)
    NOMI_RIGHT_CHECK(Credit, nomi::core::kRightCredit)
    NOMI_RIGHT_UPDATE(Credit, nomi::core::kRightCredit)
    NOMI_RIGHT_CHECK(CreditReverse, nomi::core::kRightCreditReverse)
    NOMI_RIGHT_UPDATE(CreditReverse, nomi::core::kRightCreditReverse)
    NOMI_RIGHT_CHECK(ModifyUser, nomi::core::kRightModifyUser)
    NOMI_RIGHT_UPDATE(ModifyUser, nomi::core::kRightModifyUser)
    NOMI_RIGHT_CHECK(ModifyPwd, nomi::core::kRightModifyPwd)
    NOMI_RIGHT_UPDATE(ModifyPwd, nomi::core::kRightModifyPwd)
    NOMI_RIGHT_CHECK(BundleTime, nomi::core::kRightBundleTime)
    NOMI_RIGHT_UPDATE(BundleTime, nomi::core::kRightBundleTime)
    NOMI_RIGHT_CHECK(BundleTime2, nomi::core::kRightBundleTime2)
    NOMI_RIGHT_UPDATE(BundleTime2, nomi::core::kRightBundleTime2)
    NOMI_RIGHT_CHECK(ChangeSn, nomi::core::kRightChangeSn)
    NOMI_RIGHT_UPDATE(ChangeSn, nomi::core::kRightChangeSn)
    NOMI_RIGHT_CHECK(Upgrade, nomi::core::kRightUpgrade)
    NOMI_RIGHT_UPDATE(Upgrade, nomi::core::kRightUpgrade)
    NOMI_RIGHT_CHECK(CardCredit, nomi::core::kRightCardCredit)
    NOMI_RIGHT_UPDATE(CardCredit, nomi::core::kRightCardCredit)
    NOMI_RIGHT_CHECK(CreditDirect, nomi::core::kRightCreditDirect)
    NOMI_RIGHT_CHECK(MergeMember, nomi::core::kRightMergeMember)
    NOMI_RIGHT_UPDATE(MergeMember, nomi::core::kRightMergeMember)
    NOMI_RIGHT_CHECK(UsePoint, nomi::core::kRightUsePoint)
    NOMI_RIGHT_UPDATE(UsePoint, nomi::core::kRightUsePoint)
    NOMI_RIGHT_CHECK(Retail, nomi::core::kRightRetail)
    NOMI_RIGHT_UPDATE(Retail, nomi::core::kRightRetail)
    NOMI_RIGHT_CHECK(RetailPoint, nomi::core::kRightRetailPoint)
    NOMI_RIGHT_CHECK(RetailPresent, nomi::core::kRightRetailPresent)
    NOMI_RIGHT_CHECK(RetailReturn, nomi::core::kRightRetailReturn)
    NOMI_RIGHT_CHECK(OnOffDuty, nomi::core::kRightOnOffDuty)
    NOMI_RIGHT_CHECK(Config, nomi::core::kRightConfig)
    NOMI_RIGHT_UPDATE(Config, nomi::core::kRightConfig)
    NOMI_RIGHT_CHECK(NetbarSet, nomi::core::kRightNetbarSet)
    NOMI_RIGHT_UPDATE(NetbarSet, nomi::core::kRightNetbarSet)
    NOMI_RIGHT_HAS(ConsumeList, nomi::core::kRightConsumeList)
    NOMI_RIGHT_HAS(TermConsume, nomi::core::kRightTermConsume)
    NOMI_RIGHT_HAS(CashShiftQuery, nomi::core::kRightCashShiftQuery)
    NOMI_RIGHT_HAS(OperationQuery, nomi::core::kRightOperationQuery)

#undef NOMI_RIGHT_CHECK
#undef NOMI_RIGHT_UPDATE
#undef NOMI_RIGHT_HAS

private:
    bool askBoss();

    mutable std::mutex m_mutex;
    QString m_rights;
    int m_allRights = 0;
    std::shared_ptr<nomi::core::IBossPasswordPrompt> m_prompt;
    std::function<bool(const QString&)> m_bossCheck;
};
