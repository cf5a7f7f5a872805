/*
 * Sets up everything the credit dialog talks to and lets a test work it as a cashier would. The
 * set-up builds on the member-dialog fixture, then installs recorders for voice, output bar and
 * view host and turns receipt printing on; the tear-down withdraws the receipt and view-host parts
 * before the base clears up. A test opens the dialog for an account, presses the credit button,
 * optionally answering a message box, and reads the outcome from the dialog's result, the receipt
 * files and the credited rows. Waiting runs the event loop, so the dialog's own work goes on
 * meanwhile.
 */
#include "creditfixture.h"

#include "core/util/workfolder.h"
#include "terminals/cashierlinks.h"
#include "ui/base/controlid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

using namespace nomi::ui;

// A control that does not exist reads as an empty text, just like one that shows nothing; a test
// that expects an empty text cannot tell the two apart.
QString TestCreditDlg::Shown(int id) const
{
    const QWidget* control = GetDlgItem(id);
    return control != nullptr ? GetWindowText(control) : QString();
}

namespace credittest {

void CreditTest::AdjustCenterFixture(QJsonObject& fixture)
{
    // The base goes first, so its members stay and the two added here follow them.
    MemberDialogTest::AdjustCenterFixture(fixture);
    QJsonArray members = fixture.value(QStringLiteral("members")).toArray();
    // Amounts are in cents: cash -5000 is a debt of 50.00 yuan, deposit 1550 is 15.50.
    members.append(QJsonObject{{QStringLiteral("memberId"), kDebtor},
                               {QStringLiteral("cardId"), 2005},
                               {QStringLiteral("serialNum"), QStringLiteral("D0000001")},
                               {QStringLiteral("name"), QStringLiteral("欠费")},
                               {QStringLiteral("username"), QStringLiteral("qianfei")},
                               {QStringLiteral("classId"), 2},
                               {QStringLiteral("password"), QStringLiteral("5678")},
                               {QStringLiteral("cash"), -5000},
                               {QStringLiteral("deposit"), 1550},
                               {QStringLiteral("online"), 1},
                               {QStringLiteral("termId"), QStringLiteral("B-07")}});
    members.append(QJsonObject{{QStringLiteral("memberId"), kOtherDoc},
                               {QStringLiteral("cardId"), 2006},
                               {QStringLiteral("serialNum"), QStringLiteral("Q0000001")},
                               {QStringLiteral("name"), QStringLiteral("钱七")},
                               {QStringLiteral("username"), QStringLiteral("qianqi")},
                               {QStringLiteral("personalId"), QStringLiteral("850315P001")},
                               {QStringLiteral("idType"), 99},
                               {QStringLiteral("job"), QStringLiteral("教师")},
                               {QStringLiteral("termId"), QStringLiteral("C-09")},
                               {QStringLiteral("classId"), 1},
                               {QStringLiteral("cash"), 800}});
    // toArray() gave a copy, so without this insert the added members would never reach the
    // center.
    fixture.insert(QStringLiteral("members"), members);
}

void CreditTest::SetUp()
{
    MemberDialogTest::SetUp();
    // A skip or a fatal failure in the base returns only from the base's SetUp; going on would use
    // a list and settings that may not be there.
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(onDuty());

    // The online-member list of the dialog is also the cashier's.
    m_voice = std::make_shared<RecordingVoice>();
    m_bar = std::make_shared<RecordingBar>();
    // Starts from the neighbours already installed, so those not replaced here keep working.
    nomi::center::CashierNeighbours n = nomi::center::cashierNeighbours();
    n.members = std::make_shared<nomi::terminals::ActiveMemberListLink>(*m_list);
    n.voice = m_voice;
    n.outputBar = m_bar;
    nomi::center::setCashierNeighbours(n);

    // These pointers lead to members of the fixture, which therefore has to outlive their use.
    nomi::terminals::Neighbours t;
    t.netBar = &m_termNetBar;
    t.data = &m_termData;
    t.desktop = &m_termDesktop;
    t.texts = &m_termTexts;
    nomi::terminals::SetNeighbours(t);
    nomi::terminals::SetViewHost(&m_host);

    // Receipts: the shipped credit template, printed to PDF files.
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("NomiConfig/PrintTemplate"))));
    // QFile::copy neither creates the folder nor overwrites a file, hence the mkpath before it.
    ASSERT_TRUE(QFile::copy(QStringLiteral(NOMI_TEMPLATE_DIR "/Credit.txt"),
                            m_dir.filePath(QStringLiteral("NomiConfig/PrintTemplate/Credit.txt"))));
    ASSERT_TRUE(m_pdfDir.isValid());
    qputenv("NOMI_RECEIPT_PDF_DIR", QFile::encodeName(m_pdfDir.path()));
    m_receipts = std::make_shared<TestReceiptEnvironment>();
    nomi::members::setReceiptEnvironment(m_receipts);
    m_settings->SetPrintTicketCreditMember(1);
    m_settings->SetPrintTicketCreditTemp(1);
}

void CreditTest::TearDown()
{
    nomi::members::setReceiptEnvironment(nullptr);
    qunsetenv("NOMI_RECEIPT_PDF_DIR");
    // The host is a member of this fixture and goes away with it, so no pointer to it may remain.
    nomi::terminals::SetViewHost(nullptr);
    MemberDialogTest::TearDown();
}

bool CreditTest::waitFor(const std::function<bool()>& done)
{
    // Until the event, however long the machine takes (bounded).
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the first wait, so one already met costs no time; it is asked
    // once more after the loop to give the verdict at the time limit.
    while (!done() && clock.elapsed() < 10000)
        QTest::qWait(5);
    return done();
}

void CreditTest::open(TestCreditDlg& dialog, const QString& account)
{
    dialog.SetNetId(account);
    dialog.show();
    // The member id is 0 until the account's data has arrived. A local user's -1 also counts as
    // arrived.
    ASSERT_TRUE(waitFor([&] { return dialog.m_nMemberId != 0; })) << account.toStdString();
}

void CreditTest::credit(TestCreditDlg& dialog, const QString& amount, int answer)
{
    static_cast<QLineEdit*>(dialog.GetDlgItem(CNDCreditDlg::IDC_AMOUNT))->setText(amount);
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        box->done(answer);
    });
    // Started before the click, because a modal box runs its own event loop inside click(); only a
    // timer already running can answer it.
    if (answer != 0)
        timer->start();
    static_cast<QAbstractButton*>(dialog.GetDlgItem(IDOK))->click();
    if (answer == 0)
        delete timer;
    else
        EXPECT_FALSE(timer->isActive()) << "no message box showed";
}

int CreditTest::endResult(TestCreditDlg& dialog)
{
    // A dialog that stays open costs the full ten seconds here; -1 cannot be mistaken for IDOK or
    // IDCANCEL.
    if (!waitFor([&] { return !dialog.isVisible(); }))
        return -1;
    return dialog.result();
}

QStringList CreditTest::newReceipts()
{
    return memberstest::NewPdfTexts(m_pdfDir.path(), m_seenPdfs);
}

QStringList CreditTest::creditedRows()
{
    const QString rows = db().scalar(QStringLiteral(
        "select group_concat(concat_ws(':', memberId, creditAmount, creditPresent, operator, CashRegisterID, classId) "
        "order by refNo separator '|') from credited"));
    // group_concat over no rows gives NULL, which arrives as this text; split would turn it into a
    // list of one bogus row.
    return rows == QLatin1String("<null>") ? QStringList() : rows.split(QLatin1Char('|'));
}

} // namespace credittest
