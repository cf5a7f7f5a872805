// The offer-choice dialog on a manual clock: the rows of one member class
// (only those available now when asked), the chosen offer with its time
// left, and OK without a selection keeping the dialog open.

#include "core/text/stringcontainer.h"
#include "members/bundletime/dlgbundletimelist.h"
#include "members/bundletime/netbarbundletime.h"

#include <QAbstractButton>
#include "../support/programapplication.h"
#include <QApplication>
#include <QTableWidget>

#include <gtest/gtest.h>

using nomi::platform::ManualClock;

namespace {

// Builds one offer for the stub loader. Times are "HH:MM:SS" text, and two empty strings mean an
// offer without a window. The price is in hundredths, so 1500 shows as "15.00", and the
// description follows from the id.
CBundleTimeItem offer(int classId, int id, const char* start, const char* end, int hours, int price, int type = 2)
{
    CBundleTimeItem item;
    item.classId = classId;
    item.bundleId = id;
    item.startTime = QString::fromLatin1(start);
    item.endTime = QString::fromLatin1(end);
    item.timePass = hours;
    item.price = price;
    item.bundleType = type;
    item.description = QStringLiteral("offer %1").arg(id);
    return item;
}

class BundleListDlgTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Widgets need exactly one application object per process, so one that already exists is
        // kept.
        if (!QApplication::instance()) {
            // Static because QApplication keeps referring to argc and argv for as long as it
            // lives, well past the end of this function.
            static int argc = 1;
            static char name[] = "bundletime_list";
            static char* argv[] = {name, nullptr};
            new testsupport::ProgramApplication(argc, argv);
        }
        CStringContainer::GetInstance().Load(QStringLiteral(TEXTBANK_LIBRARY),
                                             QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/Nomi0.grc"));
    }

    void SetUp() override
    {
        CNetbarBundleTime::Sources s;
        // Only classes 1 and 2 are loaded, so asking the dialog for class 3 gives an empty table.
        s.classIds = [] { return QList<int>{1, 2}; };
        s.fetch = [](int classId, QList<CBundleTimeItem>& out) {
            if (classId == 1) {
                // The three window shapes the tests rely on: one crossing midnight, one without a
                // window, and one within a day.
                out << offer(1, 11, "22:00:00", "06:00:00", 8, 1500, 1) << offer(1, 12, "", "", 30, 2000)
                    << offer(1, 13, "08:00:00", "12:00:00", 4, 550);
            } else {
                out << offer(2, 21, "", "", 2, 800);
            }
            return true;
        };
        s.mustSynchronize = [] { return false; };
        s.synchronize = [] { return 0; };
        s.log = [](const QString&) {};
        m_loader = std::make_unique<CNetbarBundleTime>(s);
        // Called directly instead of through Start, so the tests can read the offers without
        // WaitIdle.
        m_loader->LoadOffers();
    }

    // Opens the dialog for the class; its listed bundle ids.
    QList<int> open(CDlgBundleTimeList& dialog, int classId, bool onlyNow)
    {
        // The source, clock, class and filter are all set before show, and the rows are read only
        // after pending events have run. The loader and clock belong to the fixture and so outlive
        // each test's local dialog.
        dialog.SetOfferSource(m_loader.get());
        dialog.SetClock(m_clock);
        dialog.m_nClassId = classId;
        dialog.m_bOnlyAvailableNow = onlyNow;
        dialog.show();
        QCoreApplication::processEvents();
        QList<int> ids;
        for (int r = 0; r < dialog.List()->rowCount(); ++r)
            ids << dialog.List()->item(r, 0)->text().toInt();
        return ids;
    }

    ManualClock m_clock{QDateTime(QDate(2024, 3, 10), QTime(23, 30))};
    std::unique_ptr<CNetbarBundleTime> m_loader;
};

} // namespace

TEST_F(BundleListDlgTest, RowsOfOneClass)
{
    // At 23:30 the 22:00 to 06:00 window is open and the 08:00 to 12:00 one is not, leaving 11 and
    // 12. At 09:00 it is the reverse, leaving 12 and 13. Offer 12 has no window and passes at both
    // times.
    struct Case {
        int classId;
        bool onlyNow;
        QTime now;
        QList<int> ids;
    } cases[] = {
        {1, false, QTime(23, 30), {11, 12, 13}},
        {1, true, QTime(23, 30), {11, 12}},
        {1, true, QTime(9, 0), {12, 13}},
        {2, false, QTime(9, 0), {21}},
        {3, false, QTime(9, 0), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.classId);
        m_clock.setNow(QDateTime(QDate(2024, 3, 10), c.now));
        CDlgBundleTimeList dialog;
        EXPECT_EQ(open(dialog, c.classId, c.onlyNow), c.ids);
    }
    CDlgBundleTimeList dialog;
    open(dialog, 1, false);
    // Collects every column of the first row, so the comparison also fails if a column is added,
    // dropped or moved.
    const QStringList row = [&] {
        QStringList cells;
        for (int c = 0; c < dialog.List()->columnCount(); ++c)
            cells << dialog.List()->item(0, c)->text();
        return cells;
    }();
    EXPECT_EQ(row, (QStringList{QStringLiteral("11"), QStringLiteral("22:00:00"), QStringLiteral("06:00:00"),
                                QStringLiteral("8"), QStringLiteral("15.00"), QStringLiteral("累计封顶"),
                                QStringLiteral("offer 11")}));
}

TEST_F(BundleListDlgTest, ChosenOffer)
{
    // At 23:30 the window ending at 06:00 has 6 h 30 min left. Offer 12 runs 30 hours from 12:00
    // and so ends at 18:00 the next day; the end text carries only the time of day.
    struct Case {
        QTime now;
        int row;
        int bundleId;
        const char* start;
        const char* end;
        const char* duration;
        bool notAvailable;
        const char* price;
    } cases[] = {
        {QTime(23, 30), 0, 11, "22:00", "06:00", "06:30:00", false, "15.00"},  // inside the window
        {QTime(12, 0), 0, 11, "22:00", "06:00", "08:00:00", true, "15.00"},    // not begun: the full length
        {QTime(12, 0), 2, 13, "08:00", "12:00", "00:00:00", false, "5.50"},    // its last second
        {QTime(12, 30), 2, 13, "08:00", "12:00", "00:00:00", true, "5.50"},    // ended today
        {QTime(12, 0), 1, 12, "12:00", "18:00", "30:00:00", false, "20.00"},   // no window, 30 h
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundleId);
        m_clock.setNow(QDateTime(QDate(2024, 3, 10), c.now));
        CDlgBundleTimeList dialog;
        // Opened unfiltered, so rows 0, 1 and 2 are offers 11, 12 and 13 at any hour, and one
        // outside its window can still be chosen.
        open(dialog, 1, false);
        dialog.List()->selectRow(c.row);
        // Control 1 is the OK button. The click runs its handler before returning, so the result
        // and chosen fields can be checked at once.
        static_cast<QAbstractButton*>(dialog.GetDlgItem(1))->click();
        EXPECT_EQ(dialog.result(), 1);
        EXPECT_EQ(dialog.m_nBundleId, c.bundleId);
        EXPECT_EQ(dialog.m_strStart, QString::fromLatin1(c.start));
        EXPECT_EQ(dialog.m_strEnd, QString::fromLatin1(c.end));
        EXPECT_EQ(dialog.m_strDuration, QString::fromLatin1(c.duration));
        EXPECT_EQ(dialog.m_bNotAvailableNow, c.notAvailable);
        EXPECT_EQ(dialog.GetPriceText(), QString::fromLatin1(c.price));
    }
}

TEST_F(BundleListDlgTest, OkWithoutSelectionStaysOpen)
{
    CDlgBundleTimeList dialog;
    open(dialog, 1, false);
    // Removes any selection that opening the dialog may have made, so OK really has no row to
    // take.
    dialog.List()->clearSelection();
    static_cast<QAbstractButton*>(dialog.GetDlgItem(1))->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog.isVisible());
    // With nothing chosen, the id stays 0 and the duration stays at zero.
    EXPECT_EQ(dialog.m_nBundleId, 0);
    EXPECT_EQ(dialog.m_strDuration, QStringLiteral("00:00:00"));
}
