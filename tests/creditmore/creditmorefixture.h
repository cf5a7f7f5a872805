#pragma once
// The fixture of the direct credit and card credit tests: the member
// dialogs' fixture (simulated center, database, cashier logged in) with the
// cashier on duty, prepaid cards at the center, negative credit allowed or
// not, a cards.txt of the test's own, and small helpers to drive a dialog
// through its controls.

#include "memberdialogfixture.h"
#include "shots.h"

#include <QStringList>

class CCashierDialog;
class QWidget;

namespace creditmoretest {

// Prepaid cards of the simulated center: category, serial, password, cents.
struct CenterCard {
    const char* category;
    const char* serial;
    const char* password;
    int amount;
};
inline constexpr CenterCard kCenterCards[] = {
    {"XN", "10000001", "11111111", 5000},
    {"ZS", "20000001", "33333333", 2000},
    {"XN", "10000002", "22222222", 1000},
    {"XN", "10000003", "55555555", 1230},
};

class CreditMoreTest : public memberstest::MemberDialogTest {
protected:
    void SetUp() override;
    void AdjustCenterFixture(QJsonObject& fixture) override;

    // Closes the next message box that shows and keeps its text.
    void closeNextMessageBox();

    // cards.txt in the work folder: a header and the lines (GBK, CRLF).
    QString cardsPath() const;
    void writeCards(const QStringList& cards);
    QStringList readCards() const; // without the header

    // The text of a control; typing into an edit; choosing in a list;
    // clicking a button.
    static QString textOf(const CCashierDialog& dialog, int id);
    static void type(CCashierDialog& dialog, int id, const QString& text);
    static void choose(CCashierDialog& dialog, int id, int index);
    static void click(CCashierDialog& dialog, int id);
    static bool enabled(const CCashierDialog& dialog, int id);

    // Draws the dialog through the shared layout check (screenshots/members).
    static void saveShot(QWidget& dialog, const QString& name, shots::Language language);

    int requests(const char* wireName) const;
    // The balloon's message without its header (empty when none shows).
    static QString tipMessage(const CCashierDialog& dialog);

    bool m_allowNegative = true;
    QStringList m_boxes; // texts of the message boxes closed
};

} // namespace creditmoretest
