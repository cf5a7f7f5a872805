// The boxes a cashier reads when a check-out or a refund is refused against
// the member's rows as they are (another desk or the terminal checked him
// out, his money moved meanwhile, the refund could not be recorded), drawn
// as the desk shows them, in both languages, with the layout check.

#include "checkoutfixture.h"
#include "shots.h"

#include "center/cashier/cashiertexts.h"
#include "core/db/nomidal.h"
#include "core/util/textformat.h"
#include "core/util/workfolder.h"
#include "ui/msgbox/msgboxdlg.h"

#include <QCoreApplication>

#include <functional>

using namespace checkouttest;

namespace {

struct RefusedBox {
    const char* name;
    std::function<QString()> text;
};

QString fault()
{
    return nomi::center::DatabaseFaultWords(QStringLiteral("Lost connection to server during query"),
                                            CNomiDAL::TransientFailure);
}

} // namespace

TEST_F(CheckOutTest, RefusedCheckOutsAndRefundsAreToldInBoxesThatFit)
{
    using namespace nomi::center;
    using nomi::util::formatText;
    const QList<RefusedBox> boxes{
        {"allcheckout-already-out",
         [] {
             return formatText(cashierFormat(kTextAllCheckOutAlreadyOut), 3,
                               QStringLiteral("T025000001, NET0000003, L000000007"));
         }},
        {"refund-already-done", [] { return formatText(cashierFormat(kTextRefundAlreadyDone), QStringLiteral("T025000001")); }},
        {"refund-money-changed",
         [] { return formatText(cashierFormat(kTextRefundMoneyChanged), QStringLiteral("L000000007")); }},
        {"refund-not-marked",
         [] { return formatText(cashierFormat(kTextRefundNotMarked), QStringLiteral("T025000001"), fault()); }},
        {"refund-row-gone",
         [] {
             return formatText(cashierFormat(kTextRefundNotMarked), QStringLiteral("T025000001"),
                               cashierText(kTextRefundRowGone));
         }},
        {"checkout-already-done",
         [] { return formatText(cashierFormat(kTextCheckOutAlreadyDone), QStringLiteral("NET0000003")); }},
        {"checkout-money-unread",
         [] { return formatText(cashierFormat(kTextCheckOutMoneyUnread), QStringLiteral("NET0000003")); }},
        {"checkout-money-moving",
         [] { return formatText(cashierFormat(kTextCheckOutMoneyMoving), QStringLiteral("NET0000003")); }},
    };
    const QString workFolder = nomi::core::workFolder();
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        ASSERT_TRUE(shots::LoadLanguage(language));
        shots::UseProgramLook();
        for (const RefusedBox& box : boxes) {
            SCOPED_TRACE(box.name);
            const QString text = box.text();
            // Each text is its own: none falls back to another's words.
            EXPECT_FALSE(text.trimmed().isEmpty());
            CMsgBoxDlg shown;
            shown.SetText(text, false);
            shown.m_nStyle = nomi::ui::MB_OK | nomi::ui::MB_ICONINFORMATION;
            shown.show();
            QCoreApplication::processEvents();
            shots::Check(&shown, QStringLiteral("checkout"), QString::fromLatin1(box.name), language);
        }
        nomi::core::setWorkFolder(workFolder);
    }
    ASSERT_TRUE(shots::LoadLanguage(shots::Chinese));
}
