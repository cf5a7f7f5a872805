// The query views on the offscreen platform against the simulated center
// (cashier tests' fixture: its own database, alice logged in): the
// consumption query's branches, a terminal use by a member missing
// locally, the operation query's paging, the shift cash cells, totals and
// printing, and the credit check of a double click; typing in a date picker
// stays in it, and a click on it reaches it through the window; the
// never-used accounts read off the GUI thread. Each view is drawn in both
// languages and its layout checked.

#include "cashierfixture.h"
#include "shots.h"
#include "throwawayserver.h"

#include "center/cashier/centeradapters.h"
#include "core/config/cashierconfig.h"
#include "core/db/accountrecords.h"
#include "core/rights/cashierstate.h"
#include "core/text/stringcontainer.h"
#include "core/util/workfolder.h"
#include "core/db/backgroundread.h"
#include "mainwnd/queryviews/cardopenconsumeview.h"
#include "mainwnd/queryviews/comsumelistview.h"
#include "mainwnd/queryviews/operationview.h"
#include "mainwnd/queryviews/queryrules.h"
#include "mainwnd/queryviews/shiftcashview.h"
#include "mainwnd/queryviews/termconsumeview.h"
#include "ui/dialogs/balloontip.h"

#include "../support/programapplication.h"
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <thread>

namespace {

// Runs the GUI thread's events until `done` or the time (five seconds unless
// given) has passed.
bool processUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
{
    QDeadlineTimer deadline(limit);
    while (!done() && !deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// Waits for the view's read of the database to come back.
bool waitForRead(const CQueryFormView& view)
{
    return processUntil([&view] { return !view.IsReading(); }) &&
           processUntil([] { return nomi::core::RunningBackgroundReads() == 0; });
}

QJsonArray operations()
{
    QJsonArray ops;
    // 25 credits of alice (a full page and a bit), one of a class the
    // configuration lacks.
    for (int i = 0; i < 25; ++i)
        ops.append(QJsonObject{{QStringLiteral("tranType"), 2},
                               {QStringLiteral("time"), QStringLiteral("202401011%1").arg(i % 10) + QStringLiteral("0000")},
                               {QStringLiteral("memberId"), 1001},
                               {QStringLiteral("classId"), i == 0 ? 42 : 1},
                               {QStringLiteral("operator"), QStringLiteral("alice")},
                               {QStringLiteral("fields"), QJsonArray{100, 10, QStringLiteral("alice")}}});
    // A refund in the last second of 18:59.
    ops.append(QJsonObject{{QStringLiteral("tranType"), 3}, {QStringLiteral("time"), QStringLiteral("20240101185959")},
                           {QStringLiteral("memberId"), 1001}, {QStringLiteral("classId"), 1},
                           {QStringLiteral("operator"), QStringLiteral("alice")},
                           {QStringLiteral("fields"), QJsonArray{800, 0, QStringLiteral("alice")}}});
    return ops;
}

class QueryViewsTest : public cashiertest::CashierTest {
protected:
    void AdjustCenterFixture(QJsonObject& f) override
    {
        QJsonArray members = f.value(QStringLiteral("members")).toArray();
        // A second member of the same name: the name alone finds two.
        members.append(QJsonObject{{QStringLiteral("memberId"), 1010}, {QStringLiteral("serialNum"), QStringLiteral("A1000010")},
                                   {QStringLiteral("name"), QStringLiteral("王小明")}, {QStringLiteral("username"), QStringLiteral("wangxm")},
                                   {QStringLiteral("personalId"), QStringLiteral("110101199001019999")},
                                   {QStringLiteral("classId"), 1}});
        f.insert(QStringLiteral("members"), members);
        QJsonArray consumption = f.value(QStringLiteral("consumption")).toArray();
        consumption.append(QJsonObject{{QStringLiteral("memberId"), 1001}, {QStringLiteral("consumeType"), 2},
                                       {QStringLiteral("begin"), QStringLiteral("20240101110000")},
                                       {QStringLiteral("end"), QStringLiteral("20240101110000")},
                                       {QStringLiteral("amount"), 5000}, {QStringLiteral("termId"), QStringLiteral("A-01")}});
        consumption.append(QJsonObject{{QStringLiteral("memberId"), 7777}, {QStringLiteral("consumeType"), 1},
                                       {QStringLiteral("begin"), QStringLiteral("20240101090000")},
                                       {QStringLiteral("end"), QStringLiteral("20240101093000")},
                                       {QStringLiteral("amount"), 150}, {QStringLiteral("termId"), QStringLiteral("A-02")}});
        // The center gives consumption as a negative amount.
        QJsonObject first = consumption.at(0).toObject();
        first.insert(QStringLiteral("amount"), -300);
        consumption.replace(0, first);
        f.insert(QStringLiteral("consumption"), consumption);
        f.insert(QStringLiteral("operations"), operations());
        QJsonArray shifts;
        shifts.append(QJsonObject{{QStringLiteral("operator"), QStringLiteral("alice")}, {QStringLiteral("shiftType"), 1},
                                  {QStringLiteral("onDutyTime"), QStringLiteral("20231231080000")},
                                  {QStringLiteral("offDutyTime"), QStringLiteral("20231231160000")},
                                  {QStringLiteral("creditAmount"), 0}, {QStringLiteral("returnAmount"), 1234},
                                  {QStringLiteral("fetchAmount"), 0}, {QStringLiteral("thirdPartCash"), 300}});
        shifts.append(QJsonObject{{QStringLiteral("operator"), QStringLiteral("alice")}, {QStringLiteral("shiftType"), 2},
                                  {QStringLiteral("onDutyTime"), QStringLiteral("20231231160000")},
                                  {QStringLiteral("offDutyTime"), QStringLiteral("20240101000000")},
                                  {QStringLiteral("creditAmount"), 10000}, {QStringLiteral("fetchAmount"), 9000},
                                  {QStringLiteral("deposit"), 1000}, {QStringLiteral("costExpense"), 200},
                                  {QStringLiteral("description"), QStringLiteral("夜班")}});
        shifts.append(QJsonObject{{QStringLiteral("operator"), QStringLiteral("bob")}, {QStringLiteral("shiftType"), 3},
                                  {QStringLiteral("creditAmount"), 1}});
        f.insert(QStringLiteral("pastShifts"), shifts);
    }

    void SetUp() override
    {
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "queryviews_test";
            static char* argv[] = {name, nullptr};
            new testsupport::ProgramApplication(argc, argv);
        }
        ASSERT_TRUE(CStringContainer::GetInstance().Load(QStringLiteral(TEXTBANK_LIBRARY),
                                                         QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/Nomi0.grc")));
        CashierTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
        ASSERT_EQ(db().exec(QStringLiteral("insert into member (memberId, serialNum, name, idNumber, classId) values "
                                           "(1001, 'A1000001', '王小明', '110101199001011234', 1)")),
                  QString());
    }

    template <typename View>
    void show(View& view)
    {
        view.SetClock(m_clock.get());
        view.resize(1000, 600);
        view.show();
        view.InitialUpdate();
    }

    static QString tip(const CCashierFormView& view)
    {
        // The balloon's text after its title.
        const QString text =
            view.GetToolTip() && view.GetToolTip()->IsVisible() ? view.GetToolTip()->Text() : QString();
        return text.mid(text.lastIndexOf(QStringLiteral("<br>")) + 4);
    }

    static QString cell(const QTableWidget* list, int row, int col)
    {
        const QTableWidgetItem* item = list->item(row, col);
        return item ? item->text() : QString();
    }

    // The view in both languages, drawn and checked. The members' names,
    // classes, the café's name and remarks are the data of the test.
    // (`width`: the view's width; 780 is what a desk 1024 px wide leaves
    // it beside the side bar.)
    template <typename View>
    void shoot(const QString& name, const std::function<void(View&)>& fill, int width = 1000)
    {
        shots::Options options;
        options.dataTexts = QStringList{QStringLiteral("王小明"), QStringLiteral("夜班")} + m_dataTexts;
        const QString work = nomi::core::workFolder();
        shots::UseProgramLook();
        nomi::core::setWorkFolder(work);
        for (const shots::Language language : {shots::Chinese, shots::English}) {
            ASSERT_TRUE(shots::LoadLanguage(language));
            View view;
            show(view);
            view.resize(width, view.height());
            fill(view);
            shots::Check(&view, QStringLiteral("mainwnd"), QStringLiteral("query-") + name, language, options);
        }
        ASSERT_TRUE(shots::LoadLanguage(shots::Chinese));
    }

    QStringList m_dataTexts;
};

TEST_F(QueryViewsTest, ConsumeListBranches)
{
    CComsumeListView view;
    QStringList chooser;
    std::optional<CComsumeListView::ChosenMember> choice;
    view.SetMemberChooser([&](int kind, const QString& name, const QString&, const QString& netId) {
        chooser << QStringLiteral("%1:%2%3").arg(kind).arg(name, netId);
        return choice;
    });
    show(view);
    view.StartControl()->setDateTime(QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
    view.EndControl()->setDateTime(QDateTime(QDate(2024, 1, 2), QTime(0, 0)));

    // Nothing to look for: text 224, no request.
    const int before = m_sim->requestCount();
    view.OnQuery();
    EXPECT_EQ(tip(view), QStringLiteral("请先输入查询条件。"));
    EXPECT_EQ(m_sim->requestCount(), before);

    // An account the center knows: its records and totals.
    view.NetIdEdit()->setText(QStringLiteral("A1000001"));
    view.OnQuery();
    ASSERT_EQ(view.List()->rowCount(), 2);
    EXPECT_EQ(cell(view.List(), 0, 0), QStringLiteral("A1000001"));
    EXPECT_EQ(cell(view.List(), 0, 3), QStringLiteral("01-01 10:00:00 - 01-01 12:00:00"));
    EXPECT_EQ(cell(view.List(), 0, 5), QStringLiteral("3.00"));
    EXPECT_EQ(cell(view.List(), 1, 4), QStringLiteral("50.00"));
    EXPECT_EQ(view.ResultText(), QStringLiteral("总查询到2条记录，其中充值：50.00，消费：3.00，退款：0.00"));

    // Only a credit kind asked: kind 2 goes to the center.
    view.KindBox()->setCurrentIndex(2);
    view.OnQuery();
    EXPECT_EQ(view.List()->rowCount(), 1);
    view.KindBox()->setCurrentIndex(0);

    // Name and ID number of one member: account and name from the answer.
    view.NetIdEdit()->clear();
    view.IdNumberEdit()->setText(QStringLiteral("110101199001011234"));
    view.OnQuery();
    EXPECT_EQ(view.NetIdEdit()->text(), QStringLiteral("A1000001"));
    EXPECT_EQ(view.NameEdit()->text(), QStringLiteral("wangxm"));
    EXPECT_EQ(view.List()->rowCount(), 2);

    // A name two members share: the member dialog (center search) chooses.
    view.NetIdEdit()->clear();
    view.IdNumberEdit()->clear();
    view.NameEdit()->setText(QStringLiteral("wangxm"));
    choice = CComsumeListView::ChosenMember{QStringLiteral("A1000010"), QStringLiteral("王小明"), 1010};
    view.OnQuery();
    EXPECT_EQ(chooser, QStringList{QStringLiteral("2:wangxm")});
    EXPECT_EQ(view.NetIdEdit()->text(), QStringLiteral("A1000010"));
    EXPECT_EQ(view.List()->rowCount(), 0);

    // An unknown account: the preset member id, else the local search,
    // else text 170.
    chooser.clear();
    view.QueryAccount(QStringLiteral("NOPE"), 1001);
    EXPECT_EQ(view.List()->rowCount(), 2);
    EXPECT_TRUE(chooser.isEmpty());
    choice.reset();
    view.QueryAccount(QStringLiteral("NOPE"), 0);
    EXPECT_EQ(chooser, QStringList{QStringLiteral("4:NOPE")});
    EXPECT_EQ(tip(view), QStringLiteral("NOPE此账号未注册！"));
}

TEST_F(QueryViewsTest, DoubleClickChecksTheCreditRight)
{
    CComsumeListView view;
    QStringList opened;
    view.SetCreditOpener([&](const QString& netId) { opened << netId; });
    show(view);
    view.StartControl()->setDateTime(QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
    view.QueryAccount(QStringLiteral("A1000001"), 0);
    ASSERT_GT(view.List()->rowCount(), 0);
    view.List()->selectRow(0);
    // Off duty: nothing opens.
    view.OnListDblClick();
    EXPECT_TRUE(opened.isEmpty());
    // On duty with the right: the credit dialog of the row's account, once.
    nomi::core::setCashierState(std::make_shared<nomi::center::CurrentCashierState>(m_cashier));
    ASSERT_TRUE(onDuty());
    m_rights->SetRights(QStringLiteral("NOMIP_CREDIT"), 0);
    view.OnListDblClick();
    EXPECT_EQ(opened, QStringList{QStringLiteral("A1000001")});
    nomi::core::setCashierState(nullptr);
}

TEST_F(QueryViewsTest, TerminalUseByAMemberMissingLocally)
{
    int fills = 0;
    CNDTermConsumeView view(nullptr, [&fills] {
        ++fills;
        return QStringList{QStringLiteral("A-01"), QStringLiteral("A-02")};
    });
    show(view);
    EXPECT_EQ(view.TerminalBox()->count(), 2);
    view.resize(900, 500);
    QApplication::processEvents();
    EXPECT_EQ(fills, 1);
    // The timer keeps the end a minute after now.
    m_clock->advance(std::chrono::minutes(5));
    view.OnTimer(CQueryFormView::TIMER_END);
    EXPECT_EQ(view.EndControl()->dateTime(), m_clock->now().addSecs(60));

    // Empty terminal: text 166, no request.
    view.TerminalBox()->setEditText(QString());
    const int before = m_sim->requestCount();
    view.OnQuery();
    EXPECT_FALSE(view.IsReading());
    EXPECT_EQ(tip(view), QStringLiteral("输入错误，请检查！"));
    EXPECT_EQ(m_sim->requestCount(), before);

    view.StartControl()->setDateTime(QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
    view.QueryTerminal(QStringLiteral("A-02"));
    ASSERT_TRUE(waitForRead(view));
    ASSERT_EQ(view.List()->rowCount(), 1);
    EXPECT_EQ(cell(view.List(), 0, 0), QString());
    EXPECT_EQ(cell(view.List(), 0, 1), QString());
    EXPECT_EQ(cell(view.List(), 0, 5), QStringLiteral("1.50"));
    EXPECT_EQ(cell(view.List(), 0, 6), QStringLiteral("7777"));
    EXPECT_EQ(view.ResultText(), QStringLiteral("查询到 1 条记录，总共消费：1.50 元"));
    view.QueryTerminal(QStringLiteral("A-01"));
    ASSERT_TRUE(waitForRead(view));
    EXPECT_EQ(cell(view.List(), 0, 0), QStringLiteral("A1000001"));
    EXPECT_EQ(cell(view.List(), 0, 1), QStringLiteral("王小明"));
}

TEST_F(QueryViewsTest, OperationPaging)
{
    ASSERT_TRUE(onDuty());
    COperationView view;
    show(view);
    EXPECT_EQ(view.OperationBox()->currentIndex(), 1);
    EXPECT_EQ(view.CashierBox()->currentText(), QStringLiteral("alice"));
    view.StartControl()->setDateTime(QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
    view.EndControl()->setDateTime(QDateTime(QDate(2024, 1, 1), QTime(19, 0)));

    view.OnQuery();
    ASSERT_TRUE(waitForRead(view));
    EXPECT_EQ(view.List()->rowCount(), 20);
    EXPECT_TRUE(view.NextButton()->isEnabled());
    EXPECT_FALSE(view.PrevButton()->isEnabled());
    EXPECT_EQ(cell(view.List(), 0, 0), QStringLiteral("A1000001"));
    EXPECT_TRUE(view.ResultText().startsWith(QStringLiteral("总共查询到 20 条记录，充值金额:20.00，赠送金额:2.00")))
        << view.ResultText().toStdString();
    EXPECT_TRUE(view.ResultText().endsWith(QStringLiteral("，未知:1"))) << view.ResultText().toStdString();

    view.OnNextPage();
    ASSERT_TRUE(waitForRead(view));
    EXPECT_EQ(view.List()->rowCount(), 5);
    EXPECT_FALSE(view.NextButton()->isEnabled());
    EXPECT_TRUE(view.PrevButton()->isEnabled());
    view.OnPrevPage();
    ASSERT_TRUE(waitForRead(view));
    EXPECT_EQ(view.Page(), 1);
    EXPECT_FALSE(view.PrevButton()->isEnabled());

    // Another kind clears the list and both page buttons.
    view.OperationBox()->setCurrentIndex(0);
    view.OnOperationChange();
    EXPECT_EQ(view.List()->rowCount(), 0);
    EXPECT_EQ(view.List()->columnCount(), 10);
    EXPECT_EQ(view.ResultText(), QString());
    EXPECT_FALSE(view.NextButton()->isEnabled());
    EXPECT_FALSE(view.PrevButton()->isEnabled());

    // The end counts its whole last minute: an end of 18:59 includes 18:59:59.
    view.OperationBox()->setCurrentIndex(2);
    view.OnOperationChange();
    view.StartControl()->setDateTime(QDateTime(QDate(2024, 1, 1), QTime(18, 0)));
    view.EndControl()->setDateTime(QDateTime(QDate(2024, 1, 1), QTime(18, 59)));
    view.OnQuery();
    ASSERT_TRUE(waitForRead(view));
    EXPECT_EQ(view.List()->rowCount(), 1);
    view.EndControl()->setDateTime(QDateTime(QDate(2024, 1, 1), QTime(18, 58)));
    view.OnQuery();
    ASSERT_TRUE(waitForRead(view));
    EXPECT_EQ(view.List()->rowCount(), 0);
}

TEST_F(QueryViewsTest, ShiftCashCellsTotalsAndPrinting)
{
    CShiftCashView view;
    QStringList printed;
    view.SetShiftPrinter([&](const nomi::mainwnd::query::ShiftListRecord& r) { printed << r.onDutyTime; });
    show(view);
    view.OnQuery();
    ASSERT_EQ(view.List()->rowCount(), 2); // alice's shifts only
    EXPECT_EQ(cell(view.List(), 0, 0), QStringLiteral("2023-12-31 08:00:00"));
    EXPECT_EQ(cell(view.List(), 0, 4), QStringLiteral("0.00"));
    EXPECT_EQ(cell(view.List(), 0, 6), QString());
    EXPECT_EQ(cell(view.List(), 0, 11), QStringLiteral("3.00"));
    EXPECT_EQ(cell(view.List(), 1, 14), QStringLiteral("夜班"));
    // The deposits and, in a column of their own, the card fees.
    EXPECT_EQ(view.List()->horizontalHeaderItem(16)->text(), QStringLiteral("工本费"));
    EXPECT_EQ(cell(view.List(), 1, 15), QStringLiteral("10.00"));
    EXPECT_EQ(cell(view.List(), 1, 16), QStringLiteral("2.00"));
    EXPECT_EQ(cell(view.List(), 0, 16), QString());
    EXPECT_EQ(view.ResultText(),
              QStringLiteral("充值：100.00，退款：12.34，现金购物：0.00，点卡销售：3.00，其他支出：0.00，上交金额：90.00"));

    view.OnPrintShiftReport();
    EXPECT_TRUE(printed.isEmpty());
    view.SelectAllBox()->setChecked(true);
    view.OnSelectAll();
    view.OnPrintShiftReport();
    EXPECT_EQ(printed, (QStringList{QStringLiteral("20231231080000"), QStringLiteral("20231231160000")}));
}

TEST_F(QueryViewsTest, Pictures)
{
    ASSERT_TRUE(onDuty());
    // The classes and the café of the center's configuration are data.
    for (const CMemberClassInfo& c : m_cashier->Context().NetBar().GetUserClasses())
        m_dataTexts << c.className;
    m_dataTexts << m_cashier->Context().NetBar().GetNetBarName();
    // So are the shift names of the settings.
    const CCashierConfig& settings = m_cashier->Context().Settings();
    m_dataTexts << settings.GetShiftName1() << settings.GetShiftName2() << settings.GetShiftName3();
    shoot<CComsumeListView>(QStringLiteral("consumelist"), [](CComsumeListView& v) {
        v.StartControl()->setDateTime(QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
        v.QueryAccount(QStringLiteral("A1000001"), 0);
    });
    shoot<CNDTermConsumeView>(QStringLiteral("termconsume"), [](CNDTermConsumeView& v) {
        v.StartControl()->setDateTime(QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
        v.QueryTerminal(QStringLiteral("A-01"));
        EXPECT_TRUE(waitForRead(v));
    });
    shoot<COperationView>(QStringLiteral("operation"), [](COperationView& v) {
        v.StartControl()->setDateTime(QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
        v.OnQuery();
        EXPECT_TRUE(waitForRead(v));
    });
    shoot<CShiftCashView>(QStringLiteral("shiftcash"), [](CShiftCashView& v) { v.OnQuery(); });
    shoot<CCardopenConsumeView>(QStringLiteral("cardopenconsume"), [](CCardopenConsumeView& v) {
        v.OnQuery();
        EXPECT_TRUE(waitForRead(v));
    });
    // A read under way: the query button stops it.
    std::atomic<bool> release{false};
    shoot<CCardopenConsumeView>(QStringLiteral("cardopenconsume-reading"), [&release](CCardopenConsumeView& v) {
        v.SetReader([&release](const QString&, const QDateTime&, const QDateTime&, const QList<int>&,
                               QList<CCardOpenInfo>&, const std::atomic<bool>&, nomi::core::ReadFailure&) {
            for (int i = 0; i < 500 && !release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return true;
        });
        v.OnQuery();
        EXPECT_TRUE(v.IsReading());
    });
    release = true;
    EXPECT_TRUE(processUntil([] { return nomi::core::RunningBackgroundReads() == 0; }));
    // A read that failed: the result line says why, in red, the server's
    // words whole on the lines they need (the box and the list below make
    // room), also where a desk 1024 px wide leaves the view narrow.
    const QString refusal = QStringLiteral("Access denied for user 'nomi'@'localhost' (using password: YES)");
    const auto wrapsWhole = [](const CQueryFormView& v, const QString& words) {
        const auto* line = qobject_cast<const QLabel*>(v.GetDlgItem(CQueryFormView::IDC_RESULT));
        ASSERT_TRUE(line);
        EXPECT_TRUE(v.ResultText().contains(words)) << v.ResultText().toStdString();
        EXPECT_GE(line->height(), line->heightForWidth(line->width())) << v.ResultText().toStdString();
        EXPECT_LT(line->geometry().bottom(), v.List()->geometry().top());
    };
    for (const int width : {1000, 780}) {
        shoot<CCardopenConsumeView>(
            QStringLiteral("cardopenconsume-failed%1").arg(width == 1000 ? QString() : QStringLiteral("-narrow")),
            [&](CCardopenConsumeView& v) {
                v.SetReader([refusal](const QString&, const QDateTime&, const QDateTime&, const QList<int>&,
                                      QList<CCardOpenInfo>&, const std::atomic<bool>&, nomi::core::ReadFailure& failure) {
                    failure = {CNomiDAL::MisSet, refusal};
                    return false;
                });
                v.OnQuery();
                EXPECT_TRUE(waitForRead(v));
                EXPECT_NE(v.ResultText(), nomi::mainwnd::query::NeverUsedResultText(0));
                wrapsWhole(v, refusal);
            },
            width);
    }
    // The operations listed, their members' accounts, names and ID numbers
    // not read: the line names those three columns.
    shoot<COperationView>(
        QStringLiteral("operation-namesfailed"),
        [&](COperationView& v) {
            v.SetIdentityReader([refusal](const QString&, const QList<int>&, const std::atomic<bool>&,
                                          nomi::core::ReadFailure& failure) {
                failure = {CNomiDAL::PermanentFailure, refusal};
                return QHash<int, nomi::mainwnd::query::MemberIdentity>();
            });
            v.StartControl()->setDateTime(QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
            v.OnQuery();
            EXPECT_TRUE(waitForRead(v));
            EXPECT_GT(v.List()->rowCount(), 0);
            for (int column = 0; column < 3; ++column)
                EXPECT_EQ(cell(v.List(), 0, column), QString());
            const bool chinese = v.List()->model()->headerData(0, Qt::Horizontal).toString() == QStringLiteral("上网账号");
            EXPECT_TRUE(v.ResultText().contains(chinese ? QStringLiteral("上网账号、姓名和证件号码未能读出")
                                                        : QStringLiteral("The accounts, names and ID numbers")))
                << v.ResultText().toStdString();
            wrapsWhole(v, refusal);
        },
        780);
}

// A click on the start control or its arrow, given to the window where the
// control shows, reaches the control (no box made later lies over it): the
// calendar opens, and a date typed after a click on the field is taken.
template <typename View>
void expectDateControlTakesClicks(View& view, const char* name)
{
    SCOPED_TRACE(name);
    view.SetClock(nullptr);
    view.resize(1000, 600);
    view.show();
    view.InitialUpdate();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QDateTimeEdit* start = view.StartControl();
    const auto clickAt = [&view](QPoint inControl, QWidget* control) {
        const QPoint inWindow = control->mapTo(&view, inControl);
        QWidget* hit = view.childAt(inWindow);
        EXPECT_TRUE(hit == control || control->isAncestorOf(hit))
            << "the click lands on " << (hit ? hit->metaObject()->className() : "nothing");
        if (hit != nullptr)
            QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&view, inWindow));
    };
    // The arrow: the calendar opens.
    clickAt(QPoint(start->width() - 6, start->height() / 2), start);
    ASSERT_TRUE(processUntil([start] { return start->calendarWidget()->isVisible(); }));
    start->calendarWidget()->window()->close();
    // The field: a double click on the year marks it, and the year typed
    // then is taken.
    const QDateTime before = start->dateTime();
    const QPoint year = start->mapTo(&view, QPoint(12, start->height() / 2));
    QWidget* hit = view.childAt(year);
    ASSERT_TRUE(hit == start || start->isAncestorOf(hit));
    QTest::mouseDClick(hit, Qt::LeftButton, {}, hit->mapFrom(&view, year));
    ASSERT_TRUE(start->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("2019"));
    EXPECT_EQ(start->dateTime(), QDateTime(QDate(2019, before.date().month(), before.date().day()), before.time()))
        << start->text().toStdString();
}

TEST_F(QueryViewsTest, DateControlsTakeClicks)
{

    ASSERT_TRUE(onDuty());
    {
        COperationView view;
        expectDateControlTakesClicks(view, "operation");
    }
    {
        CCardopenConsumeView view;
        expectDateControlTakesClicks(view, "cardopenconsume");
    }
    {
        CComsumeListView view;
        expectDateControlTakesClicks(view, "consumelist");
    }
    {
        CNDTermConsumeView view;
        expectDateControlTakesClicks(view, "termconsume");
    }
}

// The never-used accounts are read on a worker with a connection of its own:
// the same rows as the database gives (the private MariaDB here).
TEST_F(QueryViewsTest, NeverUsedAccountsReadOffTheGuiThread)
{
    ASSERT_EQ(db().exec(QStringLiteral("insert into member (memberId, serialNum, name, idNumber, classId) values "
                                       "(2001, 'T2001', 'tmp', 'ID2001', 2)")),
              QString());
    ASSERT_EQ(db().exec(QStringLiteral("insert into cardopen (operationDateTime, memberId, classId, operator, refNo, "
                                       "serialNo) values ('2024-01-01 10:00:00', 2001, 2, 'alice', 501, 7)")),
              QString());
    CCardopenConsumeView view;
    show(view);
    view.StartControl()->setDateTime(QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
    view.EndControl()->setDateTime(QDateTime(QDate(2024, 1, 2), QTime(0, 0)));
    view.OnQuery();
    ASSERT_TRUE(waitForRead(view));
    ASSERT_EQ(view.List()->rowCount(), 1);
    EXPECT_EQ(cell(view.List(), 0, 0), QStringLiteral("T2001"));
    EXPECT_EQ(cell(view.List(), 0, 3), QStringLiteral("ID2001"));
    EXPECT_EQ(cell(view.List(), 0, 4), QStringLiteral("2001"));
}

// A slow read leaves the desk free and shows that the view searches; Stop
// ends the wait and drops the late result; the next query works; a view
// that goes during a read is left alone by it.
TEST_F(QueryViewsTest, SlowReadCanBeStopped)
{
    std::atomic<bool> release{false};
    std::atomic<int> reads{0};
    const auto reader = [&](const QString&, const QDateTime&, const QDateTime&, const QList<int>& classes,
                            QList<CCardOpenInfo>& rows, const std::atomic<bool>&, nomi::core::ReadFailure&) {
        ++reads;
        // A statement that hangs until the test lets it go (at most 5 s).
        for (int i = 0; i < 500 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        CCardOpenInfo row;
        row.serialNum = QStringLiteral("T%1").arg(reads.load());
        row.memberId = classes.value(0);
        rows << row;
        return true;
    };
    CCardopenConsumeView view;
    view.SetReader(reader);
    show(view);
    const QString queryText = view.QueryButton()->text();

    view.OnQuery();
    ASSERT_TRUE(view.IsReading());
    EXPECT_EQ(view.QueryButton()->text(), QStringLiteral("停止(&S)"));
    EXPECT_TRUE(view.QueryButton()->isEnabled());
    EXPECT_EQ(view.ResultText(), QStringLiteral("查询中…"));
    EXPECT_EQ(view.cursor().shape(), Qt::BusyCursor);
    // The GUI thread goes on meanwhile.
    bool ticked = false;
    QTimer::singleShot(10, [&ticked] { ticked = true; });
    EXPECT_TRUE(processUntil([&ticked] { return ticked; }));
    EXPECT_TRUE(view.IsReading());

    // Stop: the button stops the wait at once; the late rows never show.
    QTest::mouseClick(view.QueryButton(), Qt::LeftButton);
    EXPECT_FALSE(view.IsReading());
    EXPECT_EQ(view.QueryButton()->text(), queryText);
    EXPECT_EQ(view.ResultText(), QStringLiteral("查询已停止。")); // not an empty line, as if nothing was found
    EXPECT_NE(view.cursor().shape(), Qt::BusyCursor);
    release = true;
    ASSERT_TRUE(waitForRead(view));
    QApplication::processEvents();
    EXPECT_EQ(view.List()->rowCount(), 0);

    // The next query works, with the same button.
    QTest::mouseClick(view.QueryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForRead(view));
    ASSERT_EQ(view.List()->rowCount(), 1);
    EXPECT_EQ(cell(view.List(), 0, 0), QStringLiteral("T2"));
    EXPECT_EQ(cell(view.List(), 0, 4), QStringLiteral("2")); // the temporary class of the center's list
    EXPECT_EQ(view.ResultText(), nomi::mainwnd::query::NeverUsedResultText(1));
    EXPECT_EQ(view.QueryButton()->text(), queryText);

    // The operations' identities: another kind chosen during the read
    // drops the rows of the kind before.
    {
        ASSERT_TRUE(onDuty());
        release = false;
        COperationView operations;
        operations.SetIdentityReader([&release](const QString&, const QList<int>&, const std::atomic<bool>&,
                                                nomi::core::ReadFailure&) {
            for (int i = 0; i < 500 && !release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return QHash<int, nomi::mainwnd::query::MemberIdentity>();
        });
        show(operations);
        operations.StartControl()->setDateTime(QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
        operations.OnQuery();
        ASSERT_TRUE(operations.IsReading());
        EXPECT_FALSE(operations.NextButton()->isEnabled());
        operations.OperationBox()->setCurrentIndex(0);
        operations.OnOperationChange();
        EXPECT_FALSE(operations.IsReading());
        release = true;
        ASSERT_TRUE(waitForRead(operations));
        QApplication::processEvents();
        EXPECT_EQ(operations.List()->rowCount(), 0);
        EXPECT_EQ(operations.List()->columnCount(), 10);
    }

    // A view closed during a read.
    release = false;
    auto* closing = new CCardopenConsumeView;
    closing->SetReader(reader);
    show(*closing);
    closing->OnQuery();
    ASSERT_TRUE(closing->IsReading());
    ASSERT_TRUE(processUntil([&reads] { return reads == 3; }));
    delete closing;
    release = true;
    ASSERT_TRUE(processUntil([] { return nomi::core::RunningBackgroundReads() == 0; }));
    QApplication::processEvents();
}

// ---- reads of a database that fails or hangs ----

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using Hung = dbtest::StoppedServer;

// The throw-away server of these tests, started once for the program.
class QueryViewsHungTest : public QueryViewsTest {
protected:
    static void SetUpTestSuite()
    {
        QueryViewsTest::SetUpTestSuite();
        s_server = new dbtest::ThrowAwayServer(QStringLiteral(NOMI_TEST_BINARY_DIR "/views-db"), QStringLiteral("qv"));
        s_prepared = s_server->prepare();
        if (s_prepared.isEmpty() && !s_server->start(true))
            s_prepared = QStringLiteral("the throw-away server did not start");
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
        QueryViewsTest::TearDownTestSuite();
    }
    void SetUp() override
    {
        QueryViewsTest::SetUp();
        ASSERT_EQ(s_prepared, QString());
    }
    static QString connection() { return s_server->connectionString(); }

    static inline dbtest::ThrowAwayServer* s_server = nullptr;
    static inline QString s_prepared;
};

// 开户未消费查询 on a server that does not answer: the view says so in the
// desk's words, never "0 条" over an empty grid; once it answers again the
// same view reads as before.
TEST_F(QueryViewsHungTest, NeverUsedQueryOnAHungServerSaysTheDatabaseDoesNotAnswer)
{
    const QString server = connection();
    CCardopenConsumeView view;
    view.SetReader([server](const QString&, const QDateTime& start, const QDateTime& end, const QList<int>& classes,
                            QList<CCardOpenInfo>& rows, const std::atomic<bool>& stopped,
                            nomi::core::ReadFailure& failure) {
        return CCardopenConsumeView::ReadNeverUsed(server, start, end, classes, rows, stopped, failure);
    });
    show(view);
    {
        Hung hung(s_server->pid());
        ASSERT_TRUE(hung.ok());
        view.OnQuery();
        ASSERT_TRUE(processUntil([&view] { return !view.IsReading(); }, 60s));
        EXPECT_EQ(view.ResultText(), QStringLiteral("本地数据库没有响应，查询未完成，请稍后再试。"));
        EXPECT_NE(view.ResultText(), nomi::mainwnd::query::NeverUsedResultText(0));
        EXPECT_EQ(view.List()->rowCount(), 0);
    }
    // The server answers, and lacks the tables (its database has none of the
    // café's): a set-up fault with the server's words, not "0 条" either.
    view.OnQuery();
    ASSERT_TRUE(processUntil([&view] { return !view.IsReading(); }, 60s));
    EXPECT_TRUE(view.ResultText().startsWith(QStringLiteral("本地数据库设置有误，查询未完成，请通知管理员：")))
        << view.ResultText().toStdString();
    EXPECT_TRUE(view.ResultText().contains(QStringLiteral("doesn't exist"))) << view.ResultText().toStdString();
    EXPECT_EQ(view.List()->rowCount(), 0);
    ASSERT_TRUE(processUntil([] { return nomi::core::RunningBackgroundReads() == 0; }));
}

// A read that hangs on its server ends at once on the view's Stop, and the
// exit's stop of every read ends one within its limit: the read's own
// connection is interrupted, the worker joined.
TEST_F(QueryViewsHungTest, StopAndTheExitEndAHungReadAtOnce)
{
    const QString server = connection();
    std::atomic<bool> connected{false};
    std::atomic<bool> hungNow{false};
    std::atomic<bool> readFailed{false};
    const auto reader = [&, server](const QString&, const QDateTime&, const QDateTime&, const QList<int>&,
                                    QList<CCardOpenInfo>&, const std::atomic<bool>&, nomi::core::ReadFailure&) {
        const std::shared_ptr<CNomiDAL> dal = nomi::core::NewReadDal(server);
        if (!dal->ExecuteSQL(QStringLiteral("select 1")))
            return false;
        connected = true;
        for (int i = 0; i < 1000 && !hungNow; ++i)
            std::this_thread::sleep_for(10ms);
        // On a hung server: waits its bound (120 s) unless interrupted.
        readFailed = !dal->ExecuteSQL(QStringLiteral("select 1"));
        return !readFailed;
    };
    // (The server checks its grant tables, as a café's: it then names each
    // connection's client port, by which the connection's socket is found.)
    for (const bool byExit : {false, true}) {
        SCOPED_TRACE(byExit ? "exit" : "stop");
        connected = false;
        hungNow = false;
        readFailed = false;
        CCardopenConsumeView view;
        view.SetReader(reader);
        show(view);
        view.OnQuery();
        ASSERT_TRUE(processUntil([&connected] { return connected.load(); }, 30s));
        Hung hung(s_server->pid());
        ASSERT_TRUE(hung.ok());
        hungNow = true;
        std::this_thread::sleep_for(300ms);
        ASSERT_EQ(nomi::core::RunningBackgroundReads(), 1);
        const auto started = Clock::now();
        if (byExit) {
            EXPECT_TRUE(nomi::core::StopAllBackgroundReads(nomi::core::kExitLimit));
        } else {
            view.StopRead();
            EXPECT_FALSE(view.IsReading());
            EXPECT_TRUE(processUntil([] { return nomi::core::RunningBackgroundReads() == 0; }));
        }
        EXPECT_LT(Clock::now() - started, 3s);
        EXPECT_TRUE(readFailed);
        QApplication::processEvents();
        EXPECT_EQ(view.List()->rowCount(), 0);
    }
}

// A long read (longer than the desk's bound on its pool) completes on the
// read's own connection while the program's DAL stays reachable and
// answers meanwhile.
TEST_F(QueryViewsHungTest, ALongReadCompletesOnItsOwnConnection)
{
    CNomiDAL program(connection());
    program.SetStatementTimeout(1);
    ASSERT_TRUE(program.ExecuteSQL(QStringLiteral("select 1")));
    nomi::core::BackgroundRead read;
    std::atomic<bool> started{false};
    bool done = false;
    bool readOk = false;
    read.onFinished = [&done] { done = true; };
    ASSERT_TRUE(read.Start([&program, &started, &readOk](const std::atomic<bool>&) {
        const std::shared_ptr<CNomiDAL> dal = nomi::core::NewReadDal(program);
        started = true;
        const bool ok = dal->ExecuteSQL(QStringLiteral("select sleep(3)"));
        return nomi::core::BackgroundRead::Deliver([ok, &readOk] { readOk = ok; });
    }));
    ASSERT_TRUE(processUntil([&started] { return started.load(); }));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(program.ExecuteSQL(QStringLiteral("select 1")));
    ASSERT_TRUE(processUntil([&done] { return done; }, 30s));
    EXPECT_TRUE(readOk);
    EXPECT_EQ(program.GetDBState(), CNomiDAL::DBReachable);
}

// The exit waits for the reads it stops no longer than its limit, also for
// one whose connection cannot be cut (here: work that ignores the stop);
// that worker is joined once it ends.
TEST_F(QueryViewsTest, TheExitWaitsNoLongerThanItsLimit)
{
    std::atomic<bool> release{false};
    std::atomic<bool> began{false};
    nomi::core::BackgroundRead read;
    ASSERT_TRUE(read.Start([&release, &began](const std::atomic<bool>&) {
        began = true;
        for (int i = 0; i < 1000 && !release; ++i)
            std::this_thread::sleep_for(10ms);
        return nomi::core::BackgroundRead::Deliver();
    }));
    ASSERT_TRUE(processUntil([&began] { return began.load(); }));
    const auto started = Clock::now();
    EXPECT_FALSE(nomi::core::StopAllBackgroundReads(300ms));
    const auto waited = Clock::now() - started;
    EXPECT_GE(waited, 250ms);
    EXPECT_LT(waited, 3s);
    release = true;
    EXPECT_TRUE(nomi::core::StopAllBackgroundReads(5s));
    EXPECT_EQ(nomi::core::RunningBackgroundReads(), 0);
}

} // namespace
