/*
 * Prepares a simulated center, a database and a work folder for credit tests, then drives dialogs
 * through their controls by id. SetUp runs the inherited setup first and adds its own state on
 * top, while the center's JSON is extended with negative credit and the prepaid cards. The control
 * helpers look a widget up and act on it the way a user would. The card helpers write and read the
 * same cards.txt, so a test can compare the list before and after a dialog's life.
 */
#include "creditmorefixture.h"

#include "core/util/workfolder.h"

#include "platform/text/codepage.h"
#include "ui/base/controlid.h"
#include "ui/dialogs/cashierdialog.h"
#include "ui/msgbox/msgboxdlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QTimer>

using namespace nomi::ui;

namespace creditmoretest {

void CreditMoreTest::AdjustCenterFixture(QJsonObject& fixture)
{
    MemberDialogTest::AdjustCenterFixture(fixture);
    fixture.insert(QStringLiteral("allowCreditNegative"), m_allowNegative ? 1 : 0);
    // value() returns a copy, so the cards appended here reach the center's data only through the
    // insert after the loop. Cards the base fixture already put in stay.
    QJsonArray cards = fixture.value(QStringLiteral("prepaidCards")).toArray();
    for (const CenterCard& c : kCenterCards)
        cards.append(QJsonObject{{QStringLiteral("category"), QLatin1String(c.category)},
                                 {QStringLiteral("serial"), QLatin1String(c.serial)},
                                 {QStringLiteral("password"), QLatin1String(c.password)},
                                 {QStringLiteral("amount"), c.amount}});
    fixture.insert(QStringLiteral("prepaidCards"), cards);
}

void CreditMoreTest::SetUp()
{
    MemberDialogTest::SetUp();
    // A skip or failed ASSERT in the base SetUp returns from that function alone, so it has to be
    // checked before the database is used.
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_EQ(db().exec(QStringLiteral("DELETE FROM cardcredited")), QString());
    ASSERT_TRUE(onDuty());
    QDir().mkpath(m_dir.filePath(QStringLiteral("NomiConfig")));
    // The program's skin; the card list stays in the test's work folder.
    shots::UseProgramLook();
    nomi::core::setWorkFolder(m_dir.path());
}

void CreditMoreTest::closeNextMessageBox()
{
    // A modal box blocks its caller, so this must be armed before the click that opens the box.
    // The timer polls from inside the box's own event loop and stops itself before closing it, so
    // one call handles one box.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [this, timer] {
        auto* box = qobject_cast<CMsgBoxDlg*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        m_boxes << box->GetText();
        box->done(IDOK);
    });
    timer->start();
}

QString CreditMoreTest::cardsPath() const
{
    return m_dir.filePath(QStringLiteral("NomiConfig/cards.txt"));
}

void CreditMoreTest::writeCards(const QStringList& cards)
{
    QFile file(cardsPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QStringList lines = QStringList{QStringLiteral("类型,级别,卡号,面值,密码,有效期")} + cards;
    // No line break follows the last card, so readCards gets back exactly the list given here.
    file.write(nomi::platform::toAnsi(lines.join(QStringLiteral("\r\n"))));
}

QStringList CreditMoreTest::readCards() const
{
    QFile file(cardsPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = nomi::platform::fromAnsi(file.readAll()).split(QStringLiteral("\r\n"));
    // Splitting gives at least one element even for an empty file, so removing the header is
    // possible there too.
    lines.removeFirst();
    return lines;
}

QString CreditMoreTest::textOf(const CCashierDialog& dialog, int id)
{
    const QWidget* control = dialog.GetDlgItem(id);
    return control ? GetWindowText(control) : QStringLiteral("<no control %1>").arg(id);
}

void CreditMoreTest::type(CCashierDialog& dialog, int id, const QString& text)
{
    auto* edit = qobject_cast<QLineEdit*>(dialog.GetDlgItem(id));
    // The ASSERT leaves this helper only; the calling test runs on, with the failure recorded.
    ASSERT_NE(edit, nullptr) << id;
    edit->setText(text);
}

void CreditMoreTest::choose(CCashierDialog& dialog, int id, int index)
{
    auto* list = qobject_cast<QComboBox*>(dialog.GetDlgItem(id));
    ASSERT_NE(list, nullptr) << id;
    list->setCurrentIndex(index);
}

void CreditMoreTest::click(CCashierDialog& dialog, int id)
{
    auto* button = qobject_cast<QAbstractButton*>(dialog.GetDlgItem(id));
    ASSERT_NE(button, nullptr) << id;
    // click() does nothing on a disabled button, so a test that depends on the click should check
    // enabled() first.
    button->click();
}

bool CreditMoreTest::enabled(const CCashierDialog& dialog, int id)
{
    const QWidget* control = dialog.GetDlgItem(id);
    return control != nullptr && control->isEnabled();
}

void CreditMoreTest::saveShot(QWidget& dialog, const QString& name, shots::Language language)
{
    shots::Options options;
    options.dataTexts = memberstest::CafeDataTexts();
    shots::Check(&dialog, QStringLiteral("members"), name, language, options);
}

QString CreditMoreTest::tipMessage(const CCashierDialog& dialog)
{
    const QString text = tipText(dialog);
    const QString header = QStringLiteral("</center><br>");
    const qsizetype at = text.indexOf(header);
    // Text without the header comes back whole, so an unexpected balloon shows up in the failed
    // comparison.
    return at < 0 ? text : text.mid(at + header.size());
}

int CreditMoreTest::requests(const char* wireName) const
{
    return m_sim->requestCount(QLatin1String(wireName));
}

} // namespace creditmoretest
