/*
 * Sets up the surroundings in which the credit dialog runs and offers the helpers that operate it.
 * AdjustCenterFixture puts extra members and offers into the center's data; SetUp then installs
 * logging doubles that share m_log, and TearDown takes the hooks that point back to the fixture
 * away again. Message boxes are answered by a timer from m_answers, because a modal box would
 * otherwise hold up the test that caused it. A test queues its answers first, opens the dialog,
 * acts on it, and then reads events(), which also empties the log.
 */
#include "creditrefundfixture.h"

#include "terminals/cashierlinks.h"
#include "ui/base/controlid.h"
#include "ui/msgbox/msgboxdlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <tuple>

using namespace nomi::ui;

// An unknown control id gives an empty string, the same as a control without text.
QString TestCreditDlg::Shown(int id) const
{
    const QWidget* control = GetDlgItem(id);
    return control != nullptr ? GetWindowText(control) : QString();
}

bool TestCreditDlg::Enabled(int id) const
{
    const QWidget* control = GetDlgItem(id);
    // False as well when the control sits in a disabled parent, since Qt passes that state down.
    return control != nullptr && control->isEnabled();
}

bool TestCreditDlg::Visible(int id) const
{
    const QWidget* control = GetDlgItem(id);
    // Asks for the control's own hidden flag, not isVisible(), so a control that was not hidden
    // itself counts as visible even while the dialog is not on screen.
    return control != nullptr && !control->isHidden();
}

namespace creditrefundtest {

namespace {

// Amounts are in hundredths, so -350 is a debt of 3.50. The card id is derived from the member id
// (1201 gets card 2201) and the username is the serial in lower case (R0000001 gives r0000001).
QJsonObject member(int id, const char* serial, const char* name, int classId, int cash)
{
    return QJsonObject{{QStringLiteral("memberId"), id},
                       {QStringLiteral("cardId"), id + 1000},
                       {QStringLiteral("serialNum"), QLatin1String(serial)},
                       {QStringLiteral("name"), QString::fromUtf8(name)},
                       {QStringLiteral("username"), QString::fromLatin1(serial).toLower()},
                       {QStringLiteral("classId"), classId},
                       {QStringLiteral("cash"), cash}};
}

} // namespace

void CreditRefundTest::AdjustCenterFixture(QJsonObject& fixture)
{
    // Must run first: the arrays read below are extended, and they are copies, so each is inserted
    // into the fixture again once it is complete.
    MemberDialogTest::AdjustCenterFixture(fixture);
    QJsonArray members = fixture.value(QStringLiteral("members")).toArray();
    for (const auto& [id, serial] : {std::pair{kOnlineTemp, "R0000001"}, std::pair{kOnlineTemp2, "R0000002"},
                                     std::pair{kOnlineTemp3, "R0000003"}}) {
        QJsonObject online = member(id, serial, "在线", 2, 2000);
        online.insert(QStringLiteral("online"), 1);
        online.insert(QStringLiteral("termId"), QStringLiteral("C-01"));
        online.insert(QStringLiteral("password"), QStringLiteral("4321"));
        members.append(online);
    }
    for (const auto& [id, serial] : {std::pair{kIdleTemp, "I0000001"}, std::pair{kIdleTemp2, "I0000002"}}) {
        QJsonObject idle = member(id, serial, "闲置", 2, 0);
        idle.insert(QStringLiteral("logoutTime"), QStringLiteral("20240101080000"));
        members.append(idle);
    }
    members.append(member(kDebtor, "D0000009", "欠费", 2, -350));
    members.append(member(kClosedThere, "W0000001", "王芳", 2, 4000));
    members.append(member(kClosedThere2, "W0000002", "王芳", 2, 4000));
    QJsonObject noLogoff = member(kNoLogoff, "L0000001", "禁下", 1, 900);
    noLogoff.insert(QStringLiteral("online"), 1);
    noLogoff.insert(QStringLiteral("termId"), QStringLiteral("C-02"));
    noLogoff.insert(QStringLiteral("disallowLogout"), 1);
    members.append(noLogoff);
    fixture.insert(QStringLiteral("members"), members);
    // Offers without a window: one for the temporary users, one for members.
    QJsonArray offers = fixture.value(QStringLiteral("bundles")).toArray();
    // Each tuple is id, class and price: offer 31 is for class 2 at 300, offer 33 for class 1 at
    // 500. The empty start and end leave the offer without a window.
    for (const auto& [id, classId, price] : {std::tuple{31, 2, 300}, std::tuple{33, 1, 500}})
        offers.append(QJsonObject{{QStringLiteral("id"), id},
                                  {QStringLiteral("pcClass"), 1},
                                  {QStringLiteral("classId"), classId},
                                  {QStringLiteral("type"), 1},
                                  {QStringLiteral("start"), QString()},
                                  {QStringLiteral("end"), QString()},
                                  {QStringLiteral("timePass"), 2},
                                  {QStringLiteral("price"), price},
                                  {QStringLiteral("description"), QStringLiteral("两小时")}});
    fixture.insert(QStringLiteral("bundles"), offers);
}

void CreditRefundTest::SetUp()
{
    MemberDialogTest::SetUp();
    // A skip or fatal failure in the base only returns from the base's SetUp, so it has to be
    // checked here before its objects are used.
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(onDuty());

    m_terms = std::make_shared<LoggingTerminals>();
    m_terms->log = &m_log;
    m_speech = std::make_shared<LoggingVoice>();
    m_speech->log = &m_log;
    m_bar = std::make_shared<LoggingBar>();
    m_bar->log = &m_log;
    m_peers = std::make_shared<LoggingPeers>();
    m_peers->log = &m_log;
    nomi::members::SetCreditDlgPeers(m_peers);
    // Starts from the neighbours already set, so those not replaced below stay as they are.
    nomi::center::CashierNeighbours n = nomi::center::cashierNeighbours();
    n.members = std::make_shared<nomi::terminals::ActiveMemberListLink>(*m_list);
    n.terminals = m_terms;
    n.voice = m_speech;
    n.outputBar = m_bar;
    nomi::center::setCashierNeighbours(n);

    m_sim->setRequestHook([this](const QString& wire, int, bool handled) {
        // The prefix lets events() tell requests from the other entries and filter them.
        if (!handled)
            m_log.add(QStringLiteral("center:") + wire);
        return false;
    });

    m_boxTimer = new QTimer;
    m_boxTimer->setInterval(5);
    QObject::connect(m_boxTimer, &QTimer::timeout, [this] {
        auto* box = qobject_cast<CMsgBoxDlg*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || box->result() == -1)
            return;
        // A tick that finds -1 returns above, so a box that is still closing can't be logged twice
        // or use up a second answer.
        box->setResult(-1); // answered once
        // Line breaks are dropped so that tests can compare the text without regard to its
        // wrapping.
        const QString text = box->GetText().remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
        if (m_answers.isEmpty()) {
            m_log.add(QStringLiteral("box-unexpected:") + text);
            // Cancelled instead of left open, so the test goes on and the entry shows up in its
            // events.
            box->done(IDCANCEL);
        } else {
            m_log.add(QStringLiteral("box:") + text);
            box->done(m_answers.takeFirst());
        }
    });
    m_boxTimer->start();

    // Receipts: the shipped templates, printed to PDF files.
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("NomiConfig/PrintTemplate"))));
    for (const char* name : {"Credit.txt", "CreditAndBundleTime.txt"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(NOMI_TEMPLATE_DIR "/") + QLatin1String(name),
                                m_dir.filePath(QStringLiteral("NomiConfig/PrintTemplate/") + QLatin1String(name))));
    ASSERT_TRUE(m_pdfDir.isValid());
    // The same folder that newReceipts() searches.
    qputenv("NOMI_RECEIPT_PDF_DIR", QFile::encodeName(m_pdfDir.path()));
    m_receipts = std::make_shared<TestReceiptEnvironment>();
    nomi::members::setReceiptEnvironment(m_receipts);
    m_settings->SetPopMsgBox(0);
    m_settings->SetReturnAction(0);
}

void CreditRefundTest::TearDown()
{
    // The timer's callback uses this fixture, so it goes first. After an early return from SetUp
    // the pointer is still null, which delete accepts; m_sim is tested below for the same reason.
    delete m_boxTimer;
    m_boxTimer = nullptr;
    if (m_sim)
        m_sim->setRequestHook({});
    nomi::members::SetCreditDlgPeers(nullptr);
    nomi::members::setReceiptEnvironment(nullptr);
    qunsetenv("NOMI_RECEIPT_PDF_DIR");
    MemberDialogTest::TearDown();
}

// Runs the event loop in 5 ms steps for up to 10 seconds. The condition is evaluated once more at
// the end, so it must bear being called repeatedly.
bool CreditRefundTest::waitFor(const std::function<bool()>& done)
{
    // Until the event, however long the machine takes (bounded).
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000)
        QTest::qWait(5);
    return done();
}

// Returns once the query has filled in a member number or id. A timeout is a fatal failure, but it
// leaves only this helper; the calling test carries on.
void CreditRefundTest::open(TestCreditDlg& dialog, const QString& account)
{
    dialog.SetNetId(account, true);
    dialog.show();
    ASSERT_TRUE(waitFor([&] { return !dialog.m_strMemberNo.isEmpty() || dialog.m_nMemberId != 0; }))
        << account.toStdString();
    QTest::qWait(0);
}

void CreditRefundTest::type(TestCreditDlg& dialog, int id, const QString& text)
{
    auto* edit = qobject_cast<QLineEdit*>(dialog.GetDlgItem(id));
    ASSERT_NE(edit, nullptr) << id;
    // Replaces the whole text, and emits textChanged but not textEdited.
    edit->setText(text);
}

void CreditRefundTest::click(TestCreditDlg& dialog, int id)
{
    auto* button = qobject_cast<QAbstractButton*>(dialog.GetDlgItem(id));
    ASSERT_NE(button, nullptr) << id;
    // Does nothing on a disabled button, as with a real click.
    button->click();
}

void CreditRefundTest::pressEnter(TestCreditDlg& dialog, int id, Qt::KeyboardModifiers modifiers)
{
    QWidget* control = dialog.GetDlgItem(id);
    ASSERT_NE(control, nullptr) << id;
    control->setFocus();
    QTest::keyClick(control, Qt::Key_Return, modifiers);
    // The mapped button runs as a posted command.
    QTest::qWait(0);
    QCoreApplication::processEvents();
}

QString CreditRefundTest::tip(const CCashierDialog& dialog)
{
    const QString text = tipText(dialog);
    const qsizetype header = text.lastIndexOf(QLatin1String("<br>"));
    // Skips the four characters of the break tag; a text without one is returned whole.
    return header < 0 ? text : text.mid(header + 4);
}

// Gives -1 if the dialog is still visible when waitFor gives up.
int CreditRefundTest::endResult(TestCreditDlg& dialog)
{
    if (!waitFor([&] { return !dialog.isVisible(); }))
        return -1;
    return dialog.result();
}

// Entries of the doubles and boxes pass unchanged and in order. Requests are kept only if listed,
// and lose a leading ID: center:IDCredit becomes Credit, while center:Checkout2 becomes Checkout2.
QStringList CreditRefundTest::events()
{
    static const QStringList kept = {QStringLiteral("IDBalanceNew"),   QStringLiteral("Checkout2"),
                                     QStringLiteral("IDDeregister"),   QStringLiteral("IDCredit"),
                                     QStringLiteral("NewBundleTime"),  QStringLiteral("BundleTimeAction"),
                                     QStringLiteral("CancelBundleTime"), QStringLiteral("Activation")};
    QStringList out;
    for (const QString& e : m_log.take()) {
        if (!e.startsWith(QLatin1String("center:"))) {
            out << e;
            continue;
        }
        const QString wire = e.mid(7);
        if (kept.contains(wire))
            out << (wire.startsWith(QLatin1String("ID")) ? wire.mid(2) : wire);
    }
    return out;
}

QStringList CreditRefundTest::newReceipts()
{
    return memberstest::NewPdfTexts(m_pdfDir.path(), m_seenPdfs);
}

QString CreditRefundTest::rows(const QString& sql)
{
    return db().scalar(sql);
}

} // namespace creditrefundtest
