// The pages' own rules: the registration amount, age, ID type and password
// kinds; the refund minutes under "gintmustautoreturn"; the low-balance
// threshold and the PC classes; the shifts; the store list; the receipt
// font size.

#include "core/log/applog.h"
#include "mainwnd/settings/printsetpage.h"
#include "mainwnd/settings/setpageofcredit.h"
#include "mainwnd/settings/setpageofduty.h"
#include "mainwnd/settings/setpageofjxc.h"
#include "mainwnd/settings/setpageofmonitor.h"
#include "mainwnd/settings/setpageofregister.h"
#include "settingsfixture.h"
#include "ui/base/controlid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

namespace {

// Stores values through m_config, opens the sheet at one page, works its controls, presses OK by
// accept(), and reads the configuration back. The names here are page positions handed to sheet()
// and SetActivePage(), so their order has to match the order of the sheet's pages. One m_config
// serves a whole test, and what one sheet saves is what the next one loads. Table rows therefore
// set their starting values again before opening a sheet, and some closing checks rest on what the
// last row left.
enum { Common, Monitor, Monitor2, Duty, Register, Credit, JXC, Seat, Print, Voice };

template <typename T>
T* control(QWidget* page, int id) {
    // The cast gives null when the id belongs to a control of another class, so T has to be the
    // control's real class or a base of it.
    return qobject_cast<T*>(nomi::ui::GetDlgItem(page, id));
}

class SettingsPages : public SettingsTest {};

// The amount is stored in cents but typed in whole yuan. 5050 left untouched has to come back as
// 5050, so the page may write only when the text has changed; a typed 60 becomes 6000.
TEST_F(SettingsPages, RegistrationAmountKeepsItsCentsUnlessRetyped) {
    const struct {
        int stored;
        const char* typed;  // null: left as shown
        int saved;
    } cases[] = {{5000, nullptr, 5000}, {5050, nullptr, 5050}, {5050, "60", 6000}, {5000, "0", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        m_config->SetRegisterMoney(c.stored);
        auto s = sheet(Register);
        auto* money = control<QLineEdit>(s->RegisterPage(), CSetPageOfRegister::IDC_EDIT_MONEY);
        if (c.stored == 5000)
            EXPECT_EQ(money->text(), QStringLiteral("50"));
        if (c.typed)
            money->setText(QString::fromLatin1(c.typed));
        s->accept();
        EXPECT_EQ(m_config->GetRegisterMoney(), c.saved);
    }
    // A changed text that is no whole number of yuan is refused.
    auto s = sheet(Register);
    // The last table row saved 0, so the 0 expected below means that the refused text wrote
    // nothing. The exact message list also shows that no table row raised a message.
    control<QLineEdit>(s->RegisterPage(), CSetPageOfRegister::IDC_EDIT_MONEY)->setText(QString());
    s->accept();
    EXPECT_NE(s->result(), QDialog::Accepted);
    EXPECT_EQ(m_services.messages, QStringList{QStringLiteral("请输入一个整数。")});
    EXPECT_EQ(m_config->GetRegisterMoney(), 0);
}

TEST_F(SettingsPages, RegistrationListsAndPasswords) {
    // 99 is an ID type that is not in the list. The page falls back to the first entry, and OK
    // then writes that entry's id, 11, over the 99.
    m_config->SetDefIDTypeId(99);
    auto s = sheet(Register);
    QWidget* page = s->RegisterPage();
    auto* age = control<QComboBox>(page, CSetPageOfRegister::IDC_COMBO_AGE);
    auto* idType = control<QComboBox>(page, CSetPageOfRegister::IDC_COMBO_IDTYPE);
    auto* userClass = control<QComboBox>(page, CSetPageOfRegister::IDC_COMBO_USERCLASS);
    auto* kind = control<QComboBox>(page, CSetPageOfRegister::IDC_COMBO_PWDTYPE);
    auto* pwd = control<QLineEdit>(page, CSetPageOfRegister::IDC_EDIT_PWD);
    auto* tempPwd = control<QLineEdit>(page, CSetPageOfRegister::IDC_EDIT_TEMPPWD);
    EXPECT_EQ(age->currentText(), QStringLiteral("18"));
    // An ID type matching nothing selects the first.
    EXPECT_EQ(idType->currentIndex(), 0);
    EXPECT_EQ(idType->currentData().toInt(), 11);
    EXPECT_EQ(userClass->currentText(), QStringLiteral("普通会员"));
    // Kind 2 (fixed): the stored password, masked; the other kinds none.
    EXPECT_EQ(kind->currentIndex(), 2);
    EXPECT_TRUE(pwd->isEnabled());
    EXPECT_EQ(pwd->text(), QStringLiteral("k9Pw"));
    EXPECT_EQ(pwd->echoMode(), QLineEdit::Password);
    EXPECT_EQ(tempPwd->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(tempPwd->isEnabled());
    EXPECT_EQ(pwd->maxLength(), 8);
    // Changing the kind has to clear and disable the password field at once, before OK; the empty
    // text is then what gets saved as the default password.
    kind->setCurrentIndex(0);
    EXPECT_FALSE(pwd->isEnabled());
    EXPECT_TRUE(pwd->text().isEmpty());
    age->setCurrentIndex(0);
    // The class is saved by its id, not by its place in the list: index 1 is stored as 2.
    userClass->setCurrentIndex(1);
    s->accept();
    EXPECT_EQ(m_config->GetPasswordType(), 0);
    EXPECT_EQ(m_config->GetDefPassword(), QString());
    EXPECT_EQ(m_config->GetRegisterAge(), 0);
    EXPECT_EQ(m_config->GetDefIDTypeId(), 11);
    EXPECT_EQ(m_config->GetDefUserClassID(), 2);
}

// When automatic refund is required the field shows 0 and is locked, but that 0 is for display
// only: OK leaves the stored 30 alone. Otherwise the typed 45 replaces it.
TEST_F(SettingsPages, RefundMinutesFixedWhenAutomaticRefundIsRequired) {
    for (const bool required : {false, true}) {
        SCOPED_TRACE(required);
        m_netBar->ParseRealNameOptions(required ? QStringLiteral("gintmustautoreturn=1") : QString());
        m_config->SetRefundmentTime(30);
        auto s = sheet(Credit);
        auto* minutes = control<QLineEdit>(s->CreditPage(), CSetPageOfCredit::IDC_EDIT_REFUNDTIME);
        EXPECT_EQ(minutes->isEnabled(), !required);
        EXPECT_EQ(minutes->text(), required ? QStringLiteral("0") : QStringLiteral("30"));
        EXPECT_EQ(minutes->maxLength(), 6);
        if (!required)
            minutes->setText(QStringLiteral("45"));
        s->accept();
        EXPECT_EQ(m_config->GetRefundmentTime(), required ? 30 : 45);
    }
}

TEST_F(SettingsPages, LowBalanceThreshold) {
    const struct {
        const char* typed;  // null: left as shown
        int saved;
        bool refused;
    } cases[] = {{nullptr, 50, false}, {"0.29", 29, false}, {"", 0, false}, {"abc", 50, true}, {"1.005", 101, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed ? c.typed : "unchanged");
        // Rows save different amounts and may leave a message, so both are reset here; without
        // that, the 0.50 shown and the message count would depend on the row before.
        m_config->SetLittleMoney(50);
        m_services.messages.clear();
        auto s = sheet(Monitor2);
        QLineEdit* edit = s->Monitor2Page()->ThresholdEdit();
        EXPECT_EQ(edit->text(), QStringLiteral("0.50"));
        if (c.typed)
            edit->setText(QString::fromLatin1(c.typed));
        s->accept();
        EXPECT_EQ(s->result() == QDialog::Accepted, !c.refused);
        EXPECT_EQ(m_services.messages.size(), c.refused ? 1 : 0);
        EXPECT_EQ(m_config->GetLittleMoney(), c.saved);
    }
    // 29 cents has to be shown as 0.29, with no cent lost on the way from the stored number to the
    // text.
    m_config->SetLittleMoney(29);
    auto s = sheet(Monitor2);
    EXPECT_EQ(s->Monitor2Page()->ThresholdEdit()->text(), QStringLiteral("0.29"));
}

TEST_F(SettingsPages, PCClassesShownAndWrittenAtOk) {
    // Only class 2 gets a stored value, hidden, so the list is loaded with one written and one
    // unwritten class. Both ticks are then reversed, so that each saved value differs from what
    // was shown.
    ASSERT_TRUE(m_config->SetPCClassVisible(2, 0));
    {
        auto s = sheet(Monitor2);
        QListWidget* list = s->Monitor2Page()->PCClassList();
        ASSERT_EQ(list->count(), 2);
        // Class 1 was never written: shown.
        EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
        EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);
        list->item(0)->setCheckState(Qt::Unchecked);
        list->item(1)->setCheckState(Qt::Checked);
        s->accept();
    }
    // These are read from the file with no Save() in the test, so OK itself has to put them there.
    EXPECT_EQ(iniValues(nomiIni()).value(QStringLiteral("monitor/pcclasstype1")), QStringLiteral("0"));
    EXPECT_EQ(iniValues(nomiIni()).value(QStringLiteral("monitor/pcclasstype2")), QStringLiteral("1"));
}

// Fewer shifts disable rows but do not lose their hours: with two shifts the middle row is locked,
// yet its 9-17 is still shown and saved. Text that is not two hours, or an hour past 24, falls
// back to 8-16, and OK stores that repaired text.
TEST_F(SettingsPages, Shifts) {
    const struct {
        const char* name;
        const char* shift2;
        int count;
        int chooseCount;  // list entry chosen, -1 none
        bool middle, last;
        int middleFrom, middleTo;
        int savedCount;
    } cases[] = {
        {"three shifts", "8-16", 3, -1, true, true, 8, 16, 3},
        {"two shifts chosen", "8-16", 3, 1, false, true, 8, 16, 2},
        {"two shifts", "9-17", 2, -1, false, true, 9, 17, 2},
        {"one shift", "8-16", 1, -1, false, false, 8, 16, 1},
        {"malformed middle shift", "8to16", 3, -1, true, true, 8, 16, 3},
        {"hour out of range", "8-25", 3, -1, true, true, 8, 16, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_config->SetShift2(QString::fromLatin1(c.shift2));
        m_config->SetShiftCount(c.count);
        m_config->SetShift3(QStringLiteral("16-24"));
        auto s = sheet(Duty);
        CSetPageOfDuty* page = s->DutyPage();
        if (c.chooseCount >= 0)
            page->ShiftCountList()->setCurrentIndex(c.chooseCount);
        // The list runs from three shifts down to one, so the index is 3 minus the count: choosing
        // entry 1 saves 2 shifts.
        EXPECT_EQ(page->ShiftCountList()->currentIndex(), 3 - c.savedCount);
        EXPECT_TRUE(page->HourList(1, 0)->isEnabled());
        EXPECT_EQ(page->HourList(2, 0)->isEnabled(), c.middle);
        EXPECT_EQ(page->HourList(2, 1)->isEnabled(), c.middle);
        EXPECT_EQ(page->HourList(3, 0)->isEnabled(), c.last);
        EXPECT_EQ(page->HourList(2, 0)->currentText(), QString::number(c.middleFrom));
        EXPECT_EQ(page->HourList(2, 1)->currentText(), QString::number(c.middleTo));
        // The rows after a bad one still load.
        EXPECT_EQ(page->HourList(3, 0)->currentText(), QStringLiteral("16"));
        EXPECT_EQ(page->HourList(3, 1)->currentText(), QStringLiteral("24"));
        s->accept();
        EXPECT_EQ(m_config->GetShiftCount(), c.savedCount);
        EXPECT_EQ(m_config->GetShift2(), QStringLiteral("%1-%2").arg(c.middleFrom).arg(c.middleTo));
        EXPECT_EQ(m_config->GetShift1(), QStringLiteral("0-8"));
    }
}

TEST_F(SettingsPages, StoreList) {
    {
        auto s = sheet(JXC);
        QComboBox* stores = s->JXCPage()->StoreList();
        ASSERT_EQ(stores->count(), 3);
        EXPECT_EQ(stores->currentText(), QStringLiteral("三号仓"));
        // The third entry is saved as store 5, its id and not its index.
        stores->setCurrentIndex(2);
        s->accept();
        EXPECT_EQ(m_config->GetStoreID(), 5);
    }
    // No database: an empty list, and the store stays.
    CNomiDAL unreachable(QStringLiteral("DSN=NoSuchDataSource;"));
    // The sheet is built by hand here so that it can be given the unreachable database. That
    // object is declared first and so outlives the sheet that receives its address.
    auto s = std::make_unique<CSetOfNomiPropertySheet>(nullptr, m_config.get(), m_netBar.get(), m_tts.get(),
                                                       &unreachable);
    s->show();
    ASSERT_TRUE(s->SetActivePage(JXC));
    EXPECT_EQ(s->JXCPage()->StoreList()->count(), 0);
    // Changing another setting on the same page shows that OK still saves the page while the empty
    // list leaves store 5, saved by the block above, in place.
    s->JXCPage()->PayCashBox()->setChecked(false);
    s->accept();
    EXPECT_EQ(m_config->GetStoreID(), 5);
    EXPECT_EQ(m_config->GetJXCPayCash(), 0);
}

TEST_F(SettingsPages, ReceiptFontSize) {
    // A size has to be a whole number above zero: x fails as a number, 0 fails as a size, and
    // either leaves the stored 10.
    const struct {
        const char* typed;
        bool accepted;
        int saved;
    } cases[] = {{"14", true, 14}, {"x", false, 10}, {"0", false, 10}, {"12", true, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        m_config->SetFontSize(10);
        auto s = sheet(Print);
        EXPECT_EQ(s->PrintPage()->FontSizeList()->currentText(), QStringLiteral("10"));
        s->PrintPage()->FontSizeList()->setEditText(QString::fromLatin1(c.typed));
        // Ticking a second control shows that a refused page is refused whole: with a bad font
        // size this box is not saved either.
        s->PrintPage()->Box(7)->setChecked(true);
        s->accept();
        EXPECT_EQ(s->result() == QDialog::Accepted, c.accepted);
        EXPECT_EQ(m_config->GetFontSize(), c.saved);
        EXPECT_EQ(m_config->GetPrintTicketReturnTemp(), c.accepted ? 1 : 0);
        // The accepted 14 has just stored 1 here. Left in place, it would make the next row, x,
        // find 1 where it expects 0.
        m_config->SetPrintTicketReturnTemp(0);
    }
}

} // namespace
