#pragma once
// The fixture of the check-out tests: the credit tests' fixture (the
// simulated center with a cashier on duty, the café's database, the online-
// member list as the cashier's, recording voice, output bar, view host and
// receipts as PDF files) with the refund templates, no pauses, empty
// check-out tables, and helpers to put members online (list and table) and
// to answer the modal dialogs that show.

#include "creditfixture.h"

#include "members/checkout/ndreturndlg.h"
#include "terminals/membercheck.h"

#include <QDialog>

#include <functional>

namespace checkouttest {

// Members the check-out tests add to the center.
inline constexpr int kRefundTemp = 1101; // R0000001, temporary user, 12.30 to return, deposit 5.00, online
inline constexpr int kRichMember = 1102; // M0000001, member, 40.00, online at C-01
inline constexpr int kOfflineMember = 1103; // F0000001, member, 8.00, not online
inline constexpr int kRefundTempOffline = 1104; // R0000002, as R0000001 but not online

class CheckOutTest : public credittest::CreditTest {
protected:
    void SetUp() override;
    void TearDown() override;
    void AdjustCenterFixture(QJsonObject& fixture) override;

    // Empties the online-member list and the check-out tables (with the
    // keys the check-outs of stays keep beside their rows).
    void clearCheckOutState();
    // A member online in the list and in the activemember table (and its
    // member row, for its class).
    void putOnline(int memberId, const QString& netId, int classId, const QString& termId, int balance,
                   bool isLocal = false, int advance = 0);
    // Another desk's credit of `amount` to the member, as its credit window
    // writes it, on a connection of its own: his online row raised under
    // his turn, a credit row of its own serial number. This desk's list
    // learns of it only from his row.
    void creditAtAnotherDesk(int memberId, int amount, int serialNo);
    // Runs `action`; every modal dialog that shows meanwhile is handed to
    // `answer` (which ends it), in order. Returns the class names of the
    // dialogs answered.
    static QStringList answeringModals(const std::function<void()>& action,
                                       const std::function<void(QDialog*)>& answer);
    // The text of a PDF.
    static QString pdfText(const QString& path);
};

// The program's own check-out steps, with this process's center away.
class CenterAwayCheckOps : public nomi::terminals::MemberCheckOps {
public:
    int LocalModeState() const override { return 1; }
    void SetLocalModeState(int) override {}
};

// The check-out window, with the member it shows set by the test.
class MemberReturnDlg : public CNDReturnDlg {
public:
    using CNDReturnDlg::m_nMemberId;
};

} // namespace checkouttest
