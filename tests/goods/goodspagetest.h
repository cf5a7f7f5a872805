#pragma once
// What the tests of the goods window's pages share: reading and typing into
// a page's controls by id, a cashier on duty, an online-member list that
// records balance changes, and a fixture that fills the goods tables and
// opens the goods window.

#include "memberdialogfixture.h"
#include "shots.h"

#include "center/cashier/cashierneighbours.h"
#include "core/rights/cashierstate.h"
#include "core/util/workfolder.h"
#include "goods/jxcmaindlg.h"
#include "ui/base/controlid.h"

#include <QAbstractButton>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include <functional>
#include <initializer_list>
#include <memory>

namespace goodstest {

// Processes events until done holds (at most ten seconds); done's value.
inline bool waitFor(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000)
        QTest::qWait(5);
    return done();
}

// The text of a page's control; empty when the page has no such control.
inline QString shown(const QWidget* page, int id)
{
    const QWidget* control = nomi::ui::GetDlgItem(page, id);
    return control ? nomi::ui::GetWindowText(control) : QString();
}

inline void type(QWidget* page, int id, const QString& text)
{
    static_cast<QLineEdit*>(nomi::ui::GetDlgItem(page, id))->setText(text);
}

inline void click(QWidget* page, int id)
{
    static_cast<QAbstractButton*>(nomi::ui::GetDlgItem(page, id))->click();
}

inline bool enabled(const QWidget* page, int id)
{
    return nomi::ui::GetDlgItem(page, id)->isEnabled();
}

// The test data that may stand in Chinese in an English window: the goods,
// their groups and units, the members and their classes.
inline QStringList goodsNames()
{
    QStringList names;
    for (const char* name : {"大可乐", "可乐", "橙汁", "薯片", "口香糖", "充值卡乙", "充值卡", "新品", "饮料", "零食",
                             "瓶", "箱", "王小明", "临时卡", "临时", "会员", "星光网吧"})
        names << QString::fromUtf8(name);
    return names;
}

// The rights' view of the cashier: alice, on duty.
struct OnDuty : nomi::core::ICashierState {
    QString GetUserId() const override { return QStringLiteral("alice"); }
    bool IsLoggedInAndOnDuty() const override { return true; }
    int GetLocalModeState() const override { return 0; }
};

// The online-member list, recording each balance change.
struct RecordingMembers : nomi::center::MemoryOnlineMembers {
    QStringList changes;
    void UpdateBalance(int memberId, int amount, int present, int spend) override
    {
        changes << QStringLiteral("%1:%2:%3:%4").arg(memberId).arg(amount).arg(present).arg(spend);
    }
};

// The goods window over the test's own database and the simulated center.
class GoodsPageTest : public memberstest::MemberDialogTest {
protected:
    // Empties the goods tables and the sales, then runs the given inserts
    // (call under ASSERT_NO_FATAL_FAILURE).
    void loadGoods(std::initializer_list<const char*> inserts)
    {
        for (const char* sql : {"delete from commodity", "delete from commoditygroup", "delete from commodityunit",
                                "delete from retailprice", "delete from storetotal", "delete from retailvoucher",
                                "delete from retaildetail"})
            ASSERT_EQ(db().exec(QString::fromUtf8(sql)), QString()) << sql;
        for (const char* sql : inserts)
            ASSERT_EQ(db().exec(QString::fromUtf8(sql)), QString()) << sql;
    }

    // The base's set-up, Alice on duty and the goods of loadGoods; the
    // caller stops when the test is skipped or has failed.
    void startWithGoods(std::initializer_list<const char*> inserts)
    {
        MemberDialogTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(onDuty());
        ASSERT_NO_FATAL_FAILURE(loadGoods(inserts));
    }

    // Chewing gum (1.45, 100 in store 1) among the center's goods.
    static void addGumAtCenter(QJsonObject& fixture)
    {
        QJsonArray goods = fixture.value(QStringLiteral("goods")).toArray();
        goods.append(QJsonObject{{QStringLiteral("code"), QStringLiteral("GUM")},
                                 {QStringLiteral("name"), QStringLiteral("口香糖")},
                                 {QStringLiteral("price"), 145},
                                 {QStringLiteral("stores"), QJsonObject{{QStringLiteral("1"), 100}}}});
        fixture.insert(QStringLiteral("goods"), goods);
    }

    // The goods window shown and exposed; null when it did not show.
    CJXCMainDlg* openWindow()
    {
        ShowJXCMainDlg();
        CJXCMainDlg* window = JXCMainDlg();
        return window && QTest::qWaitForWindowExposed(window) ? window : nullptr;
    }

    // The window's page at tab, as T; null when it is not one.
    template <class T>
    T* openTab(int tab)
    {
        CJXCMainDlg* window = openWindow();
        if (!window)
            return nullptr;
        window->Tabs()->setCurrentIndex(tab);
        return qobject_cast<T*>(window->Page(tab));
    }

    // Looks the code up on a page with the Enter pause (the sale or the
    // online page) and adds the quantity of the one commodity found.
    template <class Page>
    static void addByCode(Page* page, const QString& code, int quantity)
    {
        page->OnEnterTimer();
        type(page, Page::IDC_CODE, code);
        page->OnLookup();
        type(page, Page::IDC_QUANTITY, QString::number(quantity));
        page->OnAdd();
    }

    QString cell(const QString& sql) { return db().scalar(sql); }
    // The balloon shows the text (after the balloon's own heading).
    static bool tipShows(const CCashierDialog& dialog, const QString& text)
    {
        return !text.isEmpty() && tipText(dialog).endsWith(text);
    }
    int retails() const { return m_sim->requestCount(QStringLiteral("IDRetail")); }
    // Draws the window as the program does (its skin and the staged work
    // folder) into the area's pictures and runs the layout check over it;
    // the test's own work folder is kept for the rest of the test.
    static void picture(QWidget* window, const QString& area, const QString& name, shots::Language language,
                        const shots::Options& options = {})
    {
        const QString own = nomi::core::workFolder();
        shots::UseProgramLook();
        shots::Check(window, area, name, language, options);
        nomi::core::setWorkFolder(own);
    }
};

} // namespace goodstest
