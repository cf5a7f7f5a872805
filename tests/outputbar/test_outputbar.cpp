// The output bar on the offscreen platform: records through WM_APP+5 into
// rows and list files, reloaded newest first after a restart (more than 50
// card rows included); a cashier name that cannot name a file; the files
// deleted at the end of the duty; refunds that do not refresh the
// consumption list; the flash; a worker's send handed to the GUI thread and
// given up when the worker is asked to stop; rows written in one language
// shown in the other after a restart; and the bar drawn in Chinese and
// English.

#include "shots.h"

#include "core/text/stringcontainer.h"
#include "core/util/workfolder.h"
#include "mainwnd/commandids.h"
#include "mainwnd/mainframe.h"
#include "ui/base/appservices.h"
#include "mainwnd/outputbar/outputbar.h"
#include "mainwnd/outputbar/outputlistfile.h"
#include "mainwnd/outputbar/programoutputbar.h"
#include "mainwnd/queryviews/columnfit.h"
#include "members/current/currentmember.h"
#include "center/commands/commands.h"
#include "platform/text/codepage.h"
#include "platform/toolkit/thread.h"

#include "../support/programapplication.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace nomi::mainwnd;

namespace {

int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};

// Never destroyed: the input devices go before it at exit.
QApplication& app()
{
    static QApplication* a = new testsupport::ProgramApplication(argc, argv);
    return *a;
}

class OutputBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        ASSERT_TRUE(m_dir.isValid());
        nomi::core::setWorkFolder(m_dir.path());
    }

    OutputBarServices services()
    {
        OutputBarServices s;
        s.cashierName = [this] { return m_cashier; };
        s.openShift = [this] { return m_shift; };
        s.localModeState = [this] { return m_localMode; };
        s.now = [] { return QDateTime(QDate(2024, 3, 5), QTime(8, 9, 10)); };
        s.userClassName = [](int id) { return QStringLiteral("class%1").arg(id); };
        s.log = [this](const QString& line) { m_log << line; };
        return s;
    }

    static COperationRecord record(int kind, const QString& netId)
    {
        COperationRecord r;
        r.operationType = kind;
        r.netId = netId;
        r.userName = QStringLiteral("王小明");
        r.amount = 1000;
        r.refundTotal = 1000;
        r.password = QStringLiteral("SECRETPW");
        return r;
    }

    static void send(COutputBar& bar, COperationRecord r, nomi::platform::WPARAM wParam = 0)
    {
        bar.OnOperationRecord(wParam, nomi::platform::LPARAM(&r));
    }

    QByteArray file(const QString& suffix) const
    {
        QFile f(m_dir.filePath(QStringLiteral("NomiConfig/operateInfo/") + m_cashier + suffix));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    QString m_cashier = QStringLiteral("alice");
    std::optional<ListShift> m_shift = ListShift{100, QStringLiteral("20240305070000")};
    int m_localMode = 0;
    QStringList m_log;
};

} // namespace

TEST_F(OutputBarTest, OperationsGoToRowsAndFilesAndComeBackNewestFirst)
{
    {
        COutputBar bar(nullptr, services());
        send(bar, record(1, QStringLiteral("A1000001")));
        COperationRecord checkout = record(6, QStringLiteral("A1000002"));
        checkout.remark = QStringLiteral("正常结账");
        send(bar, checkout);
        bar.AddClientMessage(QStringLiteral("2024-03-05 08:00:00"), QStringLiteral("A-01"),
                             QStringLiteral("网速|太慢\r\n请看看 C:\\x"));

        COutputListCtrl* ops = bar.List(OutputList::Operation);
        ASSERT_EQ(ops->RowCount(), 2);
        EXPECT_EQ(ops->Cell(0, 1), QStringLiteral("会员结账"));
        EXPECT_EQ(ops->Cell(1, 3), QStringLiteral("00A1000001"));
        EXPECT_TRUE(ops->IsFlashing());
        EXPECT_EQ(bar.List(OutputList::CheckOut)->RowCount(), 1);
        EXPECT_EQ(bar.Tabs()->currentIndex(), int(OutputList::Message));
    }
    const QByteArray operations = file(QStringLiteral("_operation.dat"));
    EXPECT_EQ(operations.count('\n'), 2);
    // The first row, the credit: its kind kept as a reference to its name.
    EXPECT_EQ(RenderCells(ParseListFile(operations, 6).value(0)).mid(0, 2),
              (QStringList{QStringLiteral("08:09:10"), QStringLiteral("充值")}));
    for (const char* suffix : {"_operation.dat", "_checkOut.dat", "_msg.dat"})
        EXPECT_FALSE(file(QLatin1String(suffix)).contains("SECRETPW")) << suffix;

    // A restart within the duty: the last line of each file is on top.
    COutputBar bar(nullptr, services());
    EXPECT_EQ(bar.List(OutputList::Operation)->RowCount(), 2);
    EXPECT_EQ(bar.List(OutputList::Operation)->Cell(0, 1), QStringLiteral("会员结账"));
    EXPECT_EQ(bar.List(OutputList::CheckOut)->Cell(0, 4), QStringLiteral("A1000002"));
    EXPECT_EQ(bar.List(OutputList::Message)->Cell(0, 2), QStringLiteral("网速|太慢\r\n请看看 C:\\x"));
}

TEST_F(OutputBarTest, MoreThanFiftyCardRowsComeBackFromTheFile)
{
    QByteArray lines;
    for (int i = 0; i < 60; ++i)
        lines += ListFileLine({QStringLiteral("08:00:%1").arg(i), QStringLiteral("u%1").arg(i)}, 7);
    QDir().mkpath(m_dir.filePath(QStringLiteral("NomiConfig/operateInfo")));
    ASSERT_TRUE(AppendListLine(ListFilePath(m_cashier, OutputList::Card), lines));
    ASSERT_TRUE(WriteListShift(ShiftFilePath(m_cashier), *m_shift));

    COutputBar bar(nullptr, services());
    COutputListCtrl* cards = bar.List(OutputList::Card);
    ASSERT_EQ(cards->RowCount(), 60);
    EXPECT_EQ(cards->Cell(0, 1), QStringLiteral("u59"));
    EXPECT_EQ(cards->Cell(59, 1), QStringLiteral("u0"));
    // A swipe adds on top and drops the row at index 50 only.
    bar.OnOperationRecord(1, 0x1234);
    EXPECT_EQ(cards->RowCount(), 60);
    EXPECT_EQ(cards->Cell(1, 1), QStringLiteral("u59"));
    EXPECT_EQ(cards->Cell(50, 1), QStringLiteral("u9"));
    EXPECT_EQ(bar.Tabs()->currentIndex(), int(OutputList::Card));
    EXPECT_EQ(file(QStringLiteral("_card.dat")).count('\n'), 61);
}

TEST_F(OutputBarTest, ACashierNameThatCannotNameAFileKeepsTheRowsOnly)
{
    m_cashier = QStringLiteral("../x");
    COutputBar bar(nullptr, services());
    send(bar, record(1, QStringLiteral("1")));
    send(bar, record(5, QStringLiteral("2")));
    EXPECT_EQ(bar.List(OutputList::Operation)->RowCount(), 2);
    EXPECT_EQ(bar.List(OutputList::CheckOut)->RowCount(), 1);
    EXPECT_EQ(m_log.size(), 1);
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("NomiConfig/x_operation.dat"))));
    EXPECT_TRUE(QDir(m_dir.filePath(QStringLiteral("NomiConfig/operateInfo"))).isEmpty());
}

TEST_F(OutputBarTest, TheEndOfTheDutyDeletesTheFilesAndTheRowsStayUntilTheNextLoad)
{
    COutputBar bar(nullptr, services());
    send(bar, record(5, QStringLiteral("7")));
    bar.AddClientMessage(QStringLiteral("t"), QStringLiteral("A-01"), QStringLiteral("hi"));
    ASSERT_FALSE(file(QStringLiteral("_operation.dat")).isEmpty());
    bar.DeleteListFiles();
    for (const char* suffix : {"_operation.dat", "_card.dat", "_checkOut.dat", "_consume.dat", "_msg.dat"})
        EXPECT_TRUE(file(QLatin1String(suffix)).isEmpty()) << suffix;
    EXPECT_EQ(bar.List(OutputList::Operation)->RowCount(), 1);
    bar.LoadAllLists();
    EXPECT_EQ(bar.List(OutputList::Operation)->RowCount(), 0);
    EXPECT_EQ(bar.List(OutputList::Message)->RowCount(), 0);
}

// The rows come back only into the shift they were written in: files left
// by a shift that ended elsewhere (handed over at another desk, or the
// program gone before its hand-over, as a demo that starts afresh with a new
// shift of the same number) are deleted at the load, and the new shift's
// rows are kept under its own name.
TEST_F(OutputBarTest, TheListsComeBackOnlyIntoTheShiftTheyWereWrittenIn)
{
    const ListShift written{100, QStringLiteral("20240305070000")};
    struct Case {
        const char* name;
        std::optional<ListShift> open;
        bool marked; // the files name their shift (older desks wrote none)
        bool kept;
    };
    const Case cases[] = {
        {"the same shift after a restart", written, true, true},
        {"the same shift, logged in without the center", ListShift{100, QString()}, true, true},
        {"a new shift of the same number", ListShift{100, QStringLiteral("20240305190000")}, true, false},
        {"another shift", ListShift{101, written.onDutyTime}, true, false},
        {"no shift open", std::nullopt, true, false},
        {"files that name no shift", written, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_shift = written;
        {
            COutputBar bar(nullptr, services());
            send(bar, record(6, QStringLiteral("A1000001")));
            bar.AddClientMessage(QStringLiteral("t"), QStringLiteral("A-01"), QStringLiteral("hi"));
        }
        ASSERT_TRUE(QFile::exists(ShiftFilePath(m_cashier)));
        if (!c.marked)
            QFile::remove(ShiftFilePath(m_cashier));
        m_shift = c.open;
        COutputBar bar(nullptr, services());
        EXPECT_EQ(bar.List(OutputList::Operation)->RowCount(), c.kept ? 1 : 0);
        EXPECT_EQ(bar.List(OutputList::CheckOut)->RowCount(), c.kept ? 1 : 0);
        EXPECT_EQ(bar.List(OutputList::Message)->RowCount(), c.kept ? 1 : 0);
        EXPECT_EQ(file(QStringLiteral("_operation.dat")).isEmpty(), !c.kept);
        if (c.open && !c.kept) {
            // The shift open now writes under its own name and gets its rows back.
            send(bar, record(1, QStringLiteral("A1000002")));
            const std::optional<ListShift> named = ReadListShift(ShiftFilePath(m_cashier));
            ASSERT_TRUE(named);
            EXPECT_EQ(named->dutyId, c.open->dutyId);
            EXPECT_EQ(named->onDutyTime, c.open->onDutyTime);
            COutputBar again(nullptr, services());
            ASSERT_EQ(again.List(OutputList::Operation)->RowCount(), 1);
            EXPECT_EQ(again.List(OutputList::Operation)->Cell(0, 3), QStringLiteral("00A1000002"));
            EXPECT_EQ(again.List(OutputList::CheckOut)->RowCount(), 0);
        }
        bar.DeleteListFiles();
        EXPECT_FALSE(QFile::exists(ShiftFilePath(m_cashier)));
    }
}

TEST_F(OutputBarTest, RefundsThatDoNotRefreshTheConsumptionList)
{
    COutputBar bar(nullptr, services());
    // In local mode, and with the flag set, the operation tab stays.
    m_localMode = 1;
    bar.Tabs()->setCurrentIndex(int(OutputList::Card));
    send(bar, record(2, QStringLiteral("7")));
    EXPECT_EQ(bar.Tabs()->currentIndex(), int(OutputList::Operation));
    m_localMode = 0;
    COperationRecord flagged = record(2, QStringLiteral("8"));
    flagged.noConsumeRefresh = 1;
    bar.Tabs()->setCurrentIndex(int(OutputList::Card));
    send(bar, flagged);
    EXPECT_EQ(bar.Tabs()->currentIndex(), int(OutputList::Operation));
    // Kinds 8, 12 and 14 give no check-out row.
    for (int kind : {8, 12, 14})
        send(bar, record(kind, QStringLiteral("9")));
    EXPECT_EQ(bar.List(OutputList::Operation)->RowCount(), 5);
    EXPECT_EQ(bar.List(OutputList::CheckOut)->RowCount(), 2);
}

TEST_F(OutputBarTest, TheFlashShowsTheFrameThreeTicksOffOneThreeOnThenStops)
{
    COutputBar bar(nullptr, services());
    COutputListCtrl* list = bar.List(OutputList::Operation);
    list->Flash();
    QList<bool> shown;
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(list->IsFlashing());
        list->OnFlashTimer();
        shown << list->IsFrameShown();
    }
    EXPECT_EQ(shown, (QList<bool>{true, true, true, false, true, true, true, false}));
    EXPECT_FALSE(list->IsFlashing());
}

TEST_F(OutputBarTest, DoubleClicks)
{
    OutputBarServices s = services();
    QStringList calls;
    s.openCredit = [&](const QString& netId) { calls << QStringLiteral("credit:") + netId; };
    s.showConsumeList = [&](const QString& netId, int id) { calls << QStringLiteral("consume:%1:%2").arg(netId).arg(id); };
    s.sendMessageTo = [&](const QString& termId) { calls << QStringLiteral("message:") + termId; };
    COutputBar bar(nullptr, s);
    bar.AddClientMessage(QStringLiteral("t1"), QStringLiteral("A-01"), QStringLiteral("hi"));
    send(bar, record(1, QStringLiteral("A1000001")));
    send(bar, record(5, QStringLiteral("A1000002")));

    // No selected row: nothing.
    bar.OnDblClick(OutputList::Message);
    EXPECT_TRUE(calls.isEmpty());
    COutputListCtrl* messages = bar.List(OutputList::Message);
    messages->setCurrentIndex(messages->model()->index(0, 0));
    bar.OnDblClick(OutputList::Message);
    EXPECT_EQ(calls, QStringList{QStringLiteral("message:A-01")});
    // The operation list does nothing in local mode; the check-out list never.
    m_localMode = 1;
    COutputListCtrl* ops = bar.List(OutputList::Operation);
    ops->setCurrentIndex(ops->model()->index(1, 0));
    bar.OnDblClick(OutputList::Operation);
    COutputListCtrl* checkouts = bar.List(OutputList::CheckOut);
    checkouts->setCurrentIndex(checkouts->model()->index(0, 0));
    m_localMode = 0;
    bar.OnDblClick(OutputList::CheckOut);
    EXPECT_EQ(calls.size(), 1);
}

namespace {

struct NoBoxes : nomi::ui::AppServices {
    QWidget* GetMainWnd() const override { return nullptr; }
    int MsgBox(const QString&, nomi::ui::UINT, bool) override { return nomi::ui::IDCANCEL; }
    bool PostToMainWindow(nomi::ui::UINT, nomi::ui::WPARAM, nomi::ui::LPARAM) override { return false; }
    bool PostToMainTabView(nomi::ui::UINT, nomi::ui::WPARAM, nomi::ui::LPARAM) override { return false; }
};

} // namespace

// The frame docks the bar at the bottom; 32816 hides and shows it.
TEST_F(OutputBarTest, TheFrameDocksTheBarAndTheMenuTogglesIt)
{
    NoBoxes boxes;
    nomi::ui::setAppServices(&boxes);
    {
        CMainFrame frame{MainFrameServices{}};
        frame.show();
        COutputBar* bar = frame.CreateOutputBar();
        ASSERT_EQ(COutputBar::Instance(), bar);
        EXPECT_EQ(frame.dockWidgetArea(bar), Qt::BottomDockWidgetArea);
        EXPECT_TRUE(bar->isVisible());
        frame.OnCommand(ID_TOGGLE_OUTPUTBAR);
        EXPECT_FALSE(bar->isVisible());
        EXPECT_FALSE(frame.Action(ID_TOGGLE_OUTPUTBAR)->isChecked());
        frame.OnCommand(ID_TOGGLE_OUTPUTBAR);
        EXPECT_TRUE(bar->isVisible());
        EXPECT_TRUE(frame.Action(ID_TOGGLE_OUTPUTBAR)->isChecked());
    }
    EXPECT_EQ(COutputBar::Instance(), nullptr);
    nomi::ui::setAppServices(nullptr);
}

namespace {

struct WorkerSend {
    ProgramOutputBar* bar;
    COperationRecord record;
    std::atomic<bool> entered{false};
    std::atomic<bool> done{false};
    static void run(void* context)
    {
        auto* self = static_cast<WorkerSend*>(context);
        self->entered = true;
        self->bar->AddOperation(self->record);
        self->done = true;
    }
};

} // namespace

TEST_F(OutputBarTest, AWorkersSendRunsOnTheGuiThreadAndGivesUpWhenTheWorkerIsStopped)
{
    COutputBar bar(nullptr, services());
    ProgramOutputBar::Options options;
    options.wait = std::chrono::minutes(5);
    options.log = [this](const QString& line) { m_log << line; };
    ProgramOutputBar program(options);

    // Delivered: the GUI thread takes it while the worker waits.
    WorkerSend delivered{&program, record(1, QStringLiteral("A1000001"))};
    CThread first(&WorkerSend::run, &delivered);
    ASSERT_TRUE(first.Start());
    while (!delivered.done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    first.Wait();
    EXPECT_EQ(bar.List(OutputList::Operation)->RowCount(), 1);

    // Stopped: the GUI thread is busy (here: not looking at its events) and
    // the exit asks the worker to stop; it gives up, logs the record
    // without its password, and the record is never shown.
    WorkerSend stopped{&program, record(5, QStringLiteral("A1000002"))};
    CThread second(&WorkerSend::run, &stopped);
    ASSERT_TRUE(second.Start());
    while (!stopped.entered)
        std::this_thread::yield();
    second.RequestStop();
    second.Wait();
    EXPECT_TRUE(stopped.done);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.List(OutputList::Operation)->RowCount(), 1);
    ASSERT_EQ(m_log.size(), 1);
    EXPECT_TRUE(m_log[0].contains(QStringLiteral("A1000002")));
    EXPECT_FALSE(m_log[0].contains(QStringLiteral("SECRETPW")));
}

// The lists' columns: the template widths while they fit, the free width
// shared, the template surplus given back first when the list is narrow,
// and never less than the contents (the list scrolls instead).
TEST(ColumnFit, WidthsForTheListsWidth)
{
    struct Case {
        QList<int> content, templateWidths;
        int available;
        QList<int> widths;
    };
    const Case cases[] = {
        {{50, 60}, {100, 100}, 300, {150, 150}}, // room left: shared by width
        {{50, 160}, {100, 100}, 310, {119, 191}}, // content wider than its template
        {{50, 60}, {100, 100}, 150, {73, 77}},   // template surplus given back
        {{50, 60}, {100, 100}, 100, {50, 60}},   // contents only: the list scrolls
        {{50, 60}, {}, 110, {50, 60}},
        {{}, {100}, 300, {}},
    };
    for (const Case& c : cases) {
        const QList<int> widths = ColumnFitter::Share(c.content, c.templateWidths, c.available);
        EXPECT_EQ(widths, c.widths) << c.available;
    }
}

// Rows kept in English read in Chinese when the program comes back in
// Chinese (and the other way round): the bar shows what happened in the
// language it runs in.
TEST_F(OutputBarTest, RowsFollowTheLanguageAfterARestart)
{
    auto load = [](int language) {
        CStringContainer::GetInstance().Unload();
        return CStringContainer::GetInstance().Load(
            QStringLiteral(NOMI_TEXTBANK_LIBRARY),
            QStringLiteral(NOMI_SOURCE_DIR "/data/NomiConfig/Nomi%1.grc").arg(language));
    };
    ASSERT_TRUE(load(1));
    {
        COutputBar bar(nullptr, services());
        COperationRecord credit = record(1, QStringLiteral("A1000001"));
        credit.present = 500;
        send(bar, credit);
        COperationRecord refund = record(2, QStringLiteral("T0000001"));
        m_localMode = 1;
        send(bar, refund);
        EXPECT_EQ(bar.List(OutputList::Operation)->Cell(1, 1), QStringLiteral("Credit"));
        EXPECT_EQ(bar.List(OutputList::CheckOut)->Cell(0, 8), QStringLiteral("Balance: 10.00"));
    }
    ASSERT_TRUE(load(0));
    {
        COutputBar bar(nullptr, services());
        COutputListCtrl* ops = bar.List(OutputList::Operation);
        ASSERT_EQ(ops->RowCount(), 2);
        EXPECT_EQ(ops->Cell(0, 1), QStringLiteral("退款"));
        EXPECT_EQ(ops->Cell(0, 5), QStringLiteral("余额:10.00"));
        EXPECT_EQ(ops->Cell(1, 1), QStringLiteral("充值"));
        EXPECT_EQ(ops->Cell(1, 5), QStringLiteral("赠送:5.00"));
        EXPECT_EQ(bar.List(OutputList::CheckOut)->Cell(0, 8), QStringLiteral("余额:10.00"));
    }
    CStringContainer::GetInstance().Unload();
}

// The bar with rows in both languages, drawn and checked.
TEST_F(OutputBarTest, PicturesInChineseAndEnglish)
{
    shots::Options options;
    options.dataTexts = {QStringLiteral("王小明"), QStringLiteral("张伟"), QStringLiteral("包间一: 上机人数:2"),
                         QStringLiteral("请帮我换一台机器")};
    const QString work = nomi::core::workFolder();
    shots::UseProgramLook();
    nomi::core::setWorkFolder(work);
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        CStringContainer::GetInstance().Unload();
        ASSERT_TRUE(shots::LoadLanguage(language));
        m_cashier = QStringLiteral("shot") + shots::tag(language);
        COutputBar bar(nullptr, services());
        COperationRecord credit = record(1, QStringLiteral("A1000001"));
        credit.present = 500;
        credit.deposit = 2000;
        credit.remark = QStringLiteral("Zantle");
        send(bar, credit);
        COperationRecord refund = record(2, QStringLiteral("T0000001"));
        refund.deposit = 500;
        refund.refundTotal = 1500;
        refund.userClassId = 2;
        refund.termId = QStringLiteral("B-07");
        refund.checkinTime = QDateTime(QDate(2024, 3, 5), QTime(6, 30));
        refund.idNumber = QStringLiteral("110101199001011234");
        refund.checkOutAmount = 850;
        m_localMode = 1;
        send(bar, refund);
        m_localMode = 0;
        COperationRecord room = record(16, QStringLiteral("A1000003"));
        room.remark = QStringLiteral("包间一: 上机人数:2");
        room.userClassId = 1;
        room.termId = QStringLiteral("R-01");
        room.checkinTime = QDateTime(QDate(2024, 3, 5), QTime(7, 0));
        send(bar, room);
        // A card swipe: the name with the sex in the language shown.
        CBalanceNewMethod& swiped = CCurrentMember::GetInstance()->BalanceMethod();
        swiped.Fields().SetValue(QStringLiteral("username"), QStringLiteral("张伟"));
        swiped.Fields().SetValue(QStringLiteral("sex"), QStringLiteral("0"));
        swiped.Fields().SetValue(QStringLiteral("serailNum"), QStringLiteral("A1000004"));
        swiped.Fields().SetValue(QStringLiteral("userClass"), QStringLiteral("1"));
        swiped.Fields().SetValue(QStringLiteral("cashBalance"), QStringLiteral("1250"));
        bar.OnOperationRecord(1, 0);
        bar.resize(900, 220);
        bar.show();
        bar.AddClientMessage(QStringLiteral("2024-03-05 08:00:00"), QStringLiteral("A-01"),
                             QStringLiteral("请帮我换一台机器"));
        const std::pair<OutputList, const char*> tabs[] = {
            {OutputList::Operation, "operations"}, {OutputList::Card, "cards"}, {OutputList::CheckOut, "checkout"},
            {OutputList::Consume, "consume"},      {OutputList::Message, "messages"},
        };
        for (const auto& [list, name] : tabs) {
            bar.Tabs()->setCurrentIndex(int(list));
            shots::Check(&bar, QStringLiteral("mainwnd"), QStringLiteral("outputbar-") + QLatin1String(name), language,
                         options);
        }
        EXPECT_EQ(bar.List(OutputList::Card)->Cell(0, 1),
                  language == shots::Chinese ? QStringLiteral("张伟(男)") : QStringLiteral("张伟(Male)"));
    }
    CCurrentMember::DestroyInstance();
    CStringContainer::GetInstance().Unload();
}
