/*
 * Runs one desk as a child process and holds both ends of its line protocol. DeskProcess starts
 * the running test program again with only BooksDesk.Serve selected and hands over the database,
 * center port and desk number in environment variables. SetUp builds the desk from them, then
 * Serve reads commands from standard input and prints marked answers. The checker's answer() picks
 * those out of the test's other output. Commands go one at a time: send, read the answer, send the
 * next.
 */
#include "deskprocess.h"

#include "checkwiring.h"

#include "center/cashier/cashierops.h"
#include "center/cashier/centeradapters.h"
#include "center/cashier/pendingrows.h"
#include "center/link/centerenv.h"
#include "core/db/moneyintent.h"
#include "tests/center/centerlinktest.h"
#include "tests/db/schemaupdate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcessEnvironment>

#include <iostream>
#include <string>

#include <unistd.h>

using namespace nomi::center;

namespace bookstest {

namespace {

// The marks of the desk's answers among what the test program prints.
constexpr const char* kAnswer = "@@desk ";

// Empty in an ordinary run of the test program, where Serve then skips itself.
QString deskConnection() { return qEnvironmentVariable("NOMI_BOOKS_DESK_DB"); }

} // namespace

QString deskCashier(int desk) { return QStringLiteral("till%1").arg(desk); }

// ---- the desk's end ----

class BooksDesk : public CheckWiring {
protected:
    // The test program's own scratch database stays unused (the desk works
    // on the checker's, through its forwarder): one of its own per process.
    static void SetUpTestSuite()
    {
        if (deskConnection().isEmpty())
            return;
        // The process id in the name keeps desks running at the same time off each other's scratch
        // database.
        s_db = new dbtest::ScratchDatabase(QStringLiteral("nomi_test_books_desk_%1").arg(::getpid()), true);
        s_updateFailure = s_db->ok() ? dbtest::updateSchema(*s_db) : QString();
    }
    static void TearDownTestSuite()
    {
        delete s_db;
        s_db = nullptr;
    }
    QString DalConnectionString() const override { return deskConnection(); }
    void SetUp() override
    {
        if (deskConnection().isEmpty())
            GTEST_SKIP() << "a desk of the books checker, started by it";
        CheckWiring::SetUp();
        // A skip or a failed ASSERT in the base SetUp returns from that function only, so it has
        // to be looked for here before its members are used.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_dal->SetReconnectInterval(std::chrono::milliseconds(200));
        CPendingRows::SetUnreachablePause(std::chrono::milliseconds(0));
        // The café's one center.
        const int centerPort = qEnvironmentVariableIntValue("NOMI_BOOKS_DESK_CENTER");
        auto config = centertest::loopbackConfig(centerPort, centerPort);
        config->queryHost = config->queryHost2 = QStringLiteral("127.0.0.1:%1").arg(centerPort);
        config->adapterAddress = QStringLiteral("001A2B3C4D5E");
        CenterLink::instance().setConfig(config);
        const int desk = qEnvironmentVariableIntValue("NOMI_BOOKS_DESK");
        // Each desk has a cash register of its own: desk 0 takes kCashRegister + 1, desk 2 takes
        // kCashRegister + 3.
        m_settings->SetCashRegisterID(cashiertest::kCashRegister + 1 + desk);
        int status = 0;
        // A failure from here on ends the test before Serve says "ready", so the checker's start()
        // returns false.
        ASSERT_TRUE(login(deskCashier(desk), QStringLiteral("secret"), &status)) << "status " << status;
        ASSERT_TRUE(onDuty());
        LocalModeEnvironment env = GetLocalModeEnvironment();
        env.cashier = std::make_shared<LocalModeCashier>(m_cashier);
        env.periods.localConsume = std::chrono::milliseconds(200);
        env.periods.checkOutRow = std::chrono::milliseconds(0);
        SetLocalModeEnvironment(env);
        list->DbWorker().SetRetryPause(std::chrono::milliseconds(200));
        ASSERT_TRUE(list->LoadFromDb());
    }
    void TearDown() override
    {
        // The pause is static and outlives the fixture, so the zero of SetUp is replaced here.
        CPendingRows::SetUnreachablePause(std::chrono::seconds(20));
        CheckWiring::TearDown();
    }

    // The endl flushes: into a pipe the output is buffered, and the checker would wait for an
    // answer still held here.
    static void say(const QString& text) { std::cout << kAnswer << text.toStdString() << std::endl; }

    QString credit(int memberId, int amount)
    {
        CActiveMemberRecord m;
        if (!cashierNeighbours().members->FindByMemberId(memberId, m))
            return QStringLiteral("not-listed");
        // BeingChecked covers two cases. A new row box since this count means this credit's
        // outcome is not known; no new box means it was refused.
        const qsizetype rowBoxes = m_desktop->rowBoxes.size();
        nomi::core::db::MoneyIntent window;
        const auto key = CCashierOps::CreditKey(window, memberId, amount);
        const CCashierOps::CreditResult result = CCashierOps::ApplyCredit(m, amount, key);
        switch (result) {
        case CCashierOps::CreditResult::Booked: return QStringLiteral("booked");
        case CCashierOps::CreditResult::Failed: return QStringLiteral("failed");
        case CCashierOps::CreditResult::BeingChecked:
            if (m_desktop->rowBoxes.size() == rowBoxes)
                return QStringLiteral("refused");
            return CPendingRows::IsUnsettled(key) ? QStringLiteral("checking") : QStringLiteral("not-kept");
        }
        return QStringLiteral("?");
    }
    QString sale(int memberId, int amount)
    {
        cashierNeighbours().members->UpdateBalance(memberId, 0, 0, amount);
        return list->WaitForDbWork(std::chrono::seconds(20)) ? QStringLiteral("written") : QStringLiteral("unwritten");
    }
    QString checkOut(int memberId)
    {
        CActiveMemberRecord m;
        if (!cashierNeighbours().members->FindByMemberId(memberId, m))
            return QStringLiteral("not-listed");
        const bool done = CCashierOps::LocalCheckOutLocalUser(m) == 1;
        // Read straight after the check-out, before the waits below give pending work time to move
        // on.
        const bool checking = CPendingRows::LocalConsumeBeingChecked(memberId).has_value();
        (void)databaseAnswers();
        list->WaitForDbWork(std::chrono::seconds(20));
        return done ? QStringLiteral("done") : checking ? QStringLiteral("checking") : QStringLiteral("refused");
    }
    QString settle()
    {
        // A worker still busy after 20 s does not stop the journal's passes; it is reported at the
        // end, in place of the count.
        const bool worker = list->WaitForDbWork(std::chrono::seconds(20));
        QElapsedTimer waited;
        waited.start();
        int left = CPendingRows::Complete();
        // Passes repeat every 200 ms until no row is left or 30 s are over, counted from after the
        // worker's wait.
        while (left != 0 && waited.elapsed() < 30000) {
            QThread::msleep(200);
            left = CPendingRows::Complete();
        }
        // Rows left are told with the boxes shown, such as "2 (first || second)"; simplified()
        // takes out line breaks, which would split the answer.
        if (left != 0 && !m_desktop->boxes.isEmpty())
            return QStringLiteral("%1 (%2)").arg(left).arg(m_desktop->boxes.join(QStringLiteral(" || ")).simplified());
        return worker ? QString::number(left) : QStringLiteral("worker-busy");
    }
    QString money(int memberId)
    {
        CActiveMember m;
        if (!list->FindByMemberId(memberId, m))
            return QStringLiteral("not-listed");
        return QStringLiteral("%1|%2").arg(m.advancePayment).arg(m.lastRemainAmount);
    }
    QString told(int memberId)
    {
        int n = 0;
        // The conditional takes the whole && as its test, so a record adds 1 only when both type
        // and member match.
        for (const COperationRecord& r : m_outputBar->records)
            n += r.operationType == 12 && r.memberId == memberId ? 1 : 0;
        return QString::number(n);
    }
};

TEST_F(BooksDesk, Serve)
{
    say(QStringLiteral("ready"));
    std::string line;
    // Ends on "quit" or when the checker closes the input, so a desk does not outlive its checker
    // waiting for commands.
    while (std::getline(std::cin, line)) {
        const QStringList words = QString::fromStdString(line).split(u' ', Qt::SkipEmptyParts);
        // A blank line gets no answer, so it must not be sent through ask().
        if (words.isEmpty())
            continue;
        const QString& command = words.front();
        // "credit 1001 500" gives member 1001 and amount 500; a missing or unreadable number
        // counts as 0.
        const int member = words.size() > 1 ? words[1].toInt() : 0;
        const int amount = words.size() > 2 ? words[2].toInt() : 0;
        if (command == QLatin1String("quit"))
            break;
        if (command == QLatin1String("credit"))
            say(credit(member, amount));
        else if (command == QLatin1String("sale"))
            say(sale(member, amount));
        else if (command == QLatin1String("checkout"))
            say(checkOut(member));
        else if (command == QLatin1String("pass")) {
            list->FollowStoredMoney();
            say(QStringLiteral("done"));
        } else if (command == QLatin1String("settle"))
            say(settle());
        else if (command == QLatin1String("money"))
            say(money(member));
        else if (command == QLatin1String("told"))
            say(told(member));
        else
            say(QStringLiteral("unknown"));
    }
}

// ---- the checker's end ----

bool DeskProcess::start(const QString& connection, int centerPort, int desk)
{
    m_process = std::make_unique<QProcess>();
    // The child gets exactly this environment, so it starts from the checker's own to keep the
    // other settings.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NOMI_BOOKS_DESK_DB"), connection);
    env.insert(QStringLiteral("NOMI_BOOKS_DESK_CENTER"), QString::number(centerPort));
    env.insert(QStringLiteral("NOMI_BOOKS_DESK"), QString::number(desk));
    m_process->setProcessEnvironment(env);
    // Kept apart so that log lines cannot run into an answer's line.
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=BooksDesk.Serve")});
    if (!m_process->waitForStarted(30000))
        return false;
    return answer() == QLatin1String("ready");
}

DeskProcess::~DeskProcess()
{
    if (!m_process)
        return;
    if (m_process->state() == QProcess::Running) {
        // Asked to quit first, the desk leaves its loop and runs its tear-down; it is killed only
        // after 30 s.
        send(QStringLiteral("quit"));
        if (!m_process->waitForFinished(30000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
}

void DeskProcess::send(const QString& command)
{
    m_process->write((command + u'\n').toUtf8());
    m_process->waitForBytesWritten(5000);
}

QString DeskProcess::answer()
{
    const QByteArray mark(kAnswer);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 120000) {
        while (m_process->canReadLine()) {
            // Trimming also cuts the mark's closing space when nothing follows it, so an empty
            // answer would not be recognised: say() needs some text.
            const QByteArray line = m_process->readLine().trimmed();
            if (line.startsWith(mark))
                return QString::fromUtf8(line.mid(mark.size()));
            m_output << QString::fromUtf8(line);
            if (m_output.size() > 40)
                m_output.removeFirst();
        }
        // Looked at only once the buffered lines are used up, so an answer printed just before the
        // desk ended is still returned.
        if (m_process->state() != QProcess::Running)
            return QStringLiteral("<gone>");
        m_process->waitForReadyRead(100);
    }
    return QStringLiteral("<gone>");
}

QString DeskProcess::errors()
{
    // Takes every line left, an unread answer included, so call it when no answer is awaited.
    while (m_process->canReadLine())
        m_output << QString::fromUtf8(m_process->readLine().trimmed());
    return QString::fromUtf8(m_process->readAllStandardError()).right(4000) + u'\n' + m_output.join(u'\n');
}

} // namespace bookstest
