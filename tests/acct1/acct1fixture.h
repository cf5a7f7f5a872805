#pragma once
// The fixture of the account maintenance tests: the member dialogs'
// fixture with more center members (passwords, ID numbers, points), the
// café's ID types, and helpers to type, press Enter and read a member back
// from the center.

#include "memberdialogfixture.h"

#include <QString>

#include <functional>

namespace acct1test {

// Members added to the center.
inline constexpr int kZhang = 1101; // M1100001, password "5678", ID 11010519491231002X (type 12)
inline constexpr int kLi = 1102;    // M1100002, password "abcd", passport (type 90)
inline constexpr int kSameNameFirst = 1200; // 22 members named "同名" (S0001200 ...)
inline constexpr int kSameNameCount = 22;

class Acct1Test : public memberstest::MemberDialogTest {
protected:
    void SetUp() override;
    void AdjustCenterFixture(QJsonObject& fixture) override;

    // Processes events until the predicate holds (a posted command, a
    // delayed end); false when it did not within a generous bound.
    static bool waitFor(const std::function<bool()>& done);
    // Types the text into the dialog's control.
    static void typeInto(QWidget* dialog, int controlId, const QString& text);
    // Enter in the dialog's control, as the keyboard sends it.
    static void pressEnter(QWidget* dialog, int controlId);
    // A field of the member's balance answer at the center, read afresh.
    QString centerField(int memberId, const QString& field);
    int requests(const char* command) const { return m_sim->requestCount(QLatin1String(command)); }
};

} // namespace acct1test
