// The message box: button sets, icons, focus and return codes by style,
// sizing to the text, wrapping, arrow keys, the helpers that reach it, the
// box over a modal window, and the pop-up notice with its reply link, also
// while a dialog is up.

#include "uitest.h"
#include "shots.h"

#include "ui/base/appservices.h"
#include "ui/base/controlid.h"
#include "ui/base/linebreaks.h"
#include "ui/dialogs/cashierdialog.h"
#include "ui/msgbox/msgboxdlg.h"
#include "ui/msgbox/msgpopupwindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QStyle>
#include <QScreen>
#include <QTest>
#include <QWindow>

using namespace nomi::ui;

namespace {

class MsgBoxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { uitest::ensureApp(); }
    void SetUp() override { ASSERT_TRUE(uitest::loadStagedContainer(QStringLiteral("Nomi0.grc"))); }
};

struct StyleCase {
    UINT style;
    QList<int> buttons; // visible, left to right
    QStyle::StandardPixmap icon;
    int focus; // button with the focus, 0 = not set by the box
};

const QList<StyleCase> kStyles = {
    {MB_OK, {IDOK}, QStyle::SP_MessageBoxInformation, 0},
    {MB_ICONINFORMATION, {IDOK}, QStyle::SP_MessageBoxInformation, 0},
    {MB_ICONERROR, {IDOK}, QStyle::SP_MessageBoxCritical, 0},
    {MB_ICONWARNING, {IDOK}, QStyle::SP_MessageBoxWarning, 0},
    {MB_OKCANCEL | MB_ICONQUESTION, {IDOK, IDCANCEL}, QStyle::SP_MessageBoxQuestion, 0},
    {MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2, {IDOK, IDCANCEL}, QStyle::SP_MessageBoxQuestion, IDCANCEL},
    {MB_YESNOCANCEL, {IDOK, IDCANCEL}, QStyle::SP_MessageBoxInformation, 0}, // has the OK/Cancel bit
    {MB_YESNO | MB_ICONQUESTION, {IDYES, IDNO}, QStyle::SP_MessageBoxQuestion, IDYES},
    {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, {IDYES, IDNO}, QStyle::SP_MessageBoxQuestion, IDNO},
    {MB_YESNO | MB_ICONWARNING, {IDYES, IDNO}, QStyle::SP_MessageBoxWarning, IDYES},
    {MB_ABORTRETRYIGNORE, {IDOK}, QStyle::SP_MessageBoxInformation, 0},
};

TEST_F(MsgBoxTest, ButtonSetsIconsFocusAndReturnCodesByStyle) {
    for (const StyleCase& c : kStyles) {
        SCOPED_TRACE(QStringLiteral("style 0x%1").arg(c.style, 0, 16).toStdString());
        // Every visible button ends the box with its own id; Esc with 2.
        QList<int> endings = c.buttons;
        endings.append(-1);
        for (int ending : endings) {
            CMsgBoxDlg box;
            box.SetText(QStringLiteral("确定要继续吗？"), true);
            box.m_nStyle = c.style;
            uitest::whenModalShows([&](QWidget*) {
                QList<int> visible;
                for (int id : {IDOK, IDCANCEL, IDYES, IDNO})
                    if (box.GetButton(id)->isVisible())
                        visible.append(id);
                EXPECT_EQ(visible, c.buttons);
                if (c.buttons.size() == 2) {
                    const QRect a = box.GetButton(c.buttons[0])->geometry();
                    const QRect b = box.GetButton(c.buttons[1])->geometry();
                    EXPECT_EQ(a, QRect(box.width() / 2 - 78, a.y(), 75, 23));
                    EXPECT_EQ(b, QRect(box.width() / 2 + 3, a.y(), 75, 23));
                } else {
                    EXPECT_EQ(box.GetButton(IDOK)->x(), (box.width() - 75) / 2);
                }
                EXPECT_EQ(box.GetButton(c.buttons[0])->y(), box.GetTextLabel()->geometry().bottom() + 1 + 20);
                EXPECT_EQ(box.property("nomiIcon").toInt(), static_cast<int>(c.icon));
                EXPECT_FALSE(box.GetIcon().isNull());
                if (c.focus != 0) {
                    EXPECT_EQ(box.focusWidget(), box.GetButton(c.focus));
                }
                const bool yesNo = c.buttons.contains(IDYES);
                EXPECT_EQ(box.windowFlags().testFlag(Qt::WindowCloseButtonHint), !yesNo);
                if (ending == -1)
                    QTest::keyClick(&box, Qt::Key_Escape);
                else
                    box.GetButton(ending)->click();
            });
            EXPECT_EQ(box.DoModal(), ending == -1 ? IDCANCEL : ending);
        }
    }
}

TEST_F(MsgBoxTest, SizesItselfToTheText) {
    CMsgBoxDlg box;
    box.SetText(QStringLiteral("OK"), true);
    box.show();
    EXPECT_EQ(box.width(), 260); // the text is narrower than 160 pixels
    const int h = QFontMetrics(box.GetTextLabel()->font()).boundingRect(QRect(0, 0, 1000, 1000), 0, QStringLiteral("OK")).height();
    EXPECT_EQ(box.height(), h + 120);
    EXPECT_EQ(box.GetTextLabel()->size(), QSize(175, h + 15));
    EXPECT_EQ(box.windowTitle(), QStringLiteral(" Mirrowen收银台"));

    CMsgBoxDlg wide;
    wide.SetText(QString(60, QChar(0x6536)) + QString(60, QChar(0x6536)), true);
    wide.m_strCaption = QStringLiteral("Caption");
    wide.show();
    EXPECT_GT(wide.width(), 260);
    EXPECT_EQ(wide.windowTitle(), QStringLiteral("Caption"));
    const QLabel* label = wide.GetTextLabel();
    EXPECT_TRUE(label->wordWrap());
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
}

// The box keeps the text as given and lays it out the same way whether or
// not wrapping was asked for: its own line breaks (CR LF or LF, as a
// record's text holds them) stay, a line wider than the box's room wraps by
// the desk's rule, never at a count of characters.
TEST_F(MsgBoxTest, KeepsTheTextAsGivenAndLooksTheSameWithOrWithoutWrapping) {
    const QString run(70, QChar(0x5546));
    const QString record = QStringLiteral("已核实：销售 单号 V0001 (账号 1001, 时间 2026-12-17 13:00:00)\r\n"
                                          "已写入网吧数据库。\r\n") + run;
    CMsgBoxDlg wrapped, asWritten;
    wrapped.SetText(record, true);
    asWritten.SetText(record, false);
    wrapped.show();
    asWritten.show();
    EXPECT_EQ(wrapped.GetText(), record);
    EXPECT_EQ(asWritten.GetText(), record);
    EXPECT_EQ(wrapped.size(), asWritten.size());
    EXPECT_EQ(wrapped.GetTextLabel()->text(), asWritten.GetTextLabel()->text());
    const QStringList lines = shots::DrawnLines(wrapped.GetTextLabel());
    ASSERT_GE(lines.size(), 4) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines.at(0), QStringLiteral("已核实：销售 单号 V0001 (账号 1001, 时间 2026-12-17 13:00:00)"));
    EXPECT_EQ(lines.at(1), QStringLiteral("已写入网吧数据库。"));
    // One clause wider than the box: it breaks between its characters.
    EXPECT_EQ(lines.mid(2).join(QString()), run);
    EXPECT_EQ(GetWindowText(wrapped.GetTextLabel()), QString(record).remove(u'\r'));
    // A text of 61 characters that fits the box stays one line.
    const QString sixtyOne(61, QLatin1Char('x'));
    CMsgBoxDlg one;
    one.SetText(sixtyOne, true);
    one.show();
    EXPECT_EQ(shots::DrawnLines(one.GetTextLabel()), QStringList{sixtyOne});
}

// Every box's text wraps between clauses and words: no Chinese word is
// split where its clause fits a line, a date, an account, an amount or a
// path stays whole, no line is punctuation alone and no paragraph ends in a
// lone short word; a Chinese clause wider than the box breaks between its
// characters while the other clauses stay whole.
TEST_F(MsgBoxTest, WrapsBetweenClausesAndWordsWithNoLoneLastLine) {
    const QString clause = QStringLiteral("请与顾客确认金额后再操作");
    const struct {
        const char* what;
        QString text;
        shots::Language language;
        QString kept; // on one line
    } cases[] = {
        {"Chinese clauses", QStringLiteral("会员卡余额不足，本次消费需要另外支付现金。是否继续为该会员办理结账并打印小票？") +
                                clause.repeated(2) + QStringLiteral("，谢谢合作，祝您上网愉快。"),
         shots::Chinese, QStringLiteral("祝您上网愉快。")},
        {"an account of ten characters before a full stop",
         QStringLiteral("1234567890 的预付金额在全场结账后已有变动，本次不按全场结账时的金额退款，请勿付款。请在在线用户列表中为其结账。"),
         shots::Chinese, QStringLiteral("1234567890")},
        {"a Chinese row's account",
         QStringLiteral("已核实：断网结账记录（账号中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中A1000001，"
                        "2026-12-17 10:00:00）已写入网吧数据库。"),
         shots::Chinese, QStringLiteral("A1000001")},
        {"a clause wider than the box", QString(50, QChar(0x6536)) + QStringLiteral("2026-12-17 10:00:00") +
                                            QString(30, QChar(0x6536)) + QStringLiteral("，") + clause + QStringLiteral("。"),
         shots::Chinese, clause + QStringLiteral("。")},
        {"an English sale being checked",
         QStringLiteral("The sale (voucher R00000000001, 2026-12-17 09:30:00) was sent to the café database, but its answer "
                        "never came: whether it is stored is not known yet, and the desk is checking.\r\nDo not do this "
                        "again: you will be told when the check is over, and what was not stored is written automatically, once."),
         shots::English, QStringLiteral("2026-12-17 09:30:00")},
        {"an English sale's date and time",
         QStringLiteral("Checked: sale voucher (number R00000000001, 2026-12-17 10:00:00) is stored in the café database. ")
             .repeated(3),
         shots::English, QStringLiteral("2026-12-17 10:00:00")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(uitest::loadStagedContainer(shots::container(c.language)));
        CMsgBoxDlg box;
        box.SetText(c.text, true);
        box.show();
        const QStringList lines = shots::DrawnLines(box.GetTextLabel());
        EXPECT_GT(lines.size(), 1);
        shots::Options options;
        options.dataTexts = {c.text};
        const QStringList problems = shots::problems(&box, c.language, options);
        EXPECT_TRUE(problems.isEmpty()) << problems.join(QStringLiteral("; ")).toStdString() << "\n"
                                        << lines.join(u'|').toStdString() << "\n"
                                        << QString(box.GetTextLabel()->text()).replace(QChar(0x2028), u'|').toStdString()
                                        << " " << box.GetTextLabel()->contentsRect().width();
        bool whole = false;
        for (const QString& line : lines)
            whole = whole || line.contains(c.kept);
        EXPECT_TRUE(whole) << lines.join(u'|').toStdString();
        EXPECT_EQ(GetWindowText(box.GetTextLabel()), QString(c.text).remove(u'\r'));
    }
}

// The runs a line keeps whole: a short phrase in brackets with what is in
// it, a long one (a sentence of its own) only its dates and numbers.
TEST_F(MsgBoxTest, AShortPhraseInBracketsIsKeptWholeALongOneWrapsAtItsWords) {
    const QString longPhrase = QStringLiteral("（") + QString(45, QChar(0x4E2D)) + QStringLiteral("，2024-01-01 12:00:00）");
    const struct {
        const char* what;
        QString text;
        QStringList kept; // the runs found, in order
    } cases[] = {
        {"the center's status in Chinese", QStringLiteral("退款金额45.00元（中心拒绝，状态 5）。"),
         {QStringLiteral("45.00"), QStringLiteral("（中心拒绝，状态 5）")}},
        {"the center's status in English", QStringLiteral("amount 45.00 (refused by the center, status 5)."),
         {QStringLiteral("amount"), QStringLiteral("45.00"), QStringLiteral("(refused by the center, status 5)")}},
        {"a colon after a caption", QStringLiteral("入库金额统计:117.20 元"), {QStringLiteral("117.20")}},
        {"a date inside a phrase", QStringLiteral("账号A1000001（2024-01-01 12:00:00）"),
         {QStringLiteral("A1000001"), QStringLiteral("（2024-01-01 12:00:00）")}},
        {"a phrase too long to keep", longPhrase, {QStringLiteral("2024-01-01 12:00:00")}},
    };
    for (const auto& c : cases) {
        QStringList found;
        for (const auto& [start, end] : UnbreakableSpans(c.text))
            found << c.text.mid(start, end - start);
        EXPECT_EQ(found, c.kept) << c.what << ": " << found.join(u'|').toStdString();
    }
    // The marks keep the words and give them back as they were.
    for (const auto& c : cases)
        EXPECT_EQ(WithoutLineMarks(FreePathSeparators(KeepPlainWordsWhole(c.text))), c.text) << c.what;
}

TEST_F(MsgBoxTest, ArrowKeysMoveTheFocusToThePartner) {
    CMsgBoxDlg box;
    box.m_nStyle = MB_OKCANCEL;
    box.show();
    QApplication::setActiveWindow(&box);
    box.GetButton(IDOK)->setFocus();
    QTest::keyClick(box.GetButton(IDOK), Qt::Key_Left);
    EXPECT_EQ(box.focusWidget(), box.GetButton(IDCANCEL));
    QTest::keyClick(box.GetButton(IDCANCEL), Qt::Key_Right);
    EXPECT_EQ(box.focusWidget(), box.GetButton(IDOK));

    CMsgBoxDlg yesNo;
    yesNo.m_nStyle = MB_YESNO;
    yesNo.show();
    QApplication::setActiveWindow(&yesNo);
    yesNo.GetButton(IDNO)->setFocus();
    QTest::keyClick(yesNo.GetButton(IDNO), Qt::Key_Right);
    EXPECT_EQ(yesNo.focusWidget(), yesNo.GetButton(IDYES));
}

TEST_F(MsgBoxTest, ButtonsAndCaptionComeFromTheContainer) {
    ASSERT_TRUE(uitest::loadStagedContainer(QStringLiteral("Nomi1.grc")));
    CMsgBoxDlg box;
    box.m_nStyle = MB_YESNO;
    box.show();
    EXPECT_EQ(box.windowTitle(), QStringLiteral(" Mirrowen Cashier"));
    EXPECT_EQ(box.GetButton(IDOK)->text(), QStringLiteral("OK"));
    EXPECT_EQ(box.GetButton(IDYES)->text(), QStringLiteral("&Yes"));
    EXPECT_EQ(box.GetButton(IDNO)->text(), QStringLiteral("&No"));
}

TEST_F(MsgBoxTest, ApplicationAndDialogHelpers) {
    ASSERT_TRUE(uitest::loadContainer({QStringLiteral("[326] t = \"只能在上班状态进行断网恢复\""),
                                       QStringLiteral("[400] f = \"会员%s余额%d元\"")}));
    QWidget mainWnd;
    DefaultAppServices::instance().SetMainWnd(&mainWnd);

    uitest::whenModalShows([&](QWidget* modal) {
        auto* box = qobject_cast<CMsgBoxDlg*>(modal);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->parentWidget(), &mainWnd);
        EXPECT_EQ(box->GetText(), QStringLiteral("只能在上班状态进行断网恢复"));
        box->GetButton(IDOK)->click();
    });
    EXPECT_EQ(appServices().MsgBoxById(326, MB_ICONINFORMATION, true), IDOK);

    uitest::whenModalShows([&](QWidget* modal) {
        auto* box = qobject_cast<CMsgBoxDlg*>(modal);
        EXPECT_EQ(box->GetText(), QString(60, QLatin1Char('x')) + QStringLiteral("yy"));
        box->GetButton(IDNO)->click();
    });
    EXPECT_EQ(appServices().MsgBox(QString(60, QLatin1Char('x')) + QStringLiteral("yy"), MB_YESNO, true), IDNO);
    DefaultAppServices::instance().SetMainWnd(nullptr);

    CCashierDialog dlg(900);
    dlg.show();
    uitest::whenModalShows([&](QWidget* modal) {
        auto* box = qobject_cast<CMsgBoxDlg*>(modal);
        EXPECT_EQ(box->parentWidget(), &dlg);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("提示"));
        box->GetButton(IDCANCEL)->click();
    });
    EXPECT_EQ(dlg.MsgBox(QStringLiteral("text"), MB_OKCANCEL, QStringLiteral("提示")), IDCANCEL);

    uitest::whenModalShows([&](QWidget* modal) {
        auto* box = qobject_cast<CMsgBoxDlg*>(modal);
        EXPECT_EQ(box->GetText(), QStringLiteral("会员张三余额12元"));
        box->GetButton(IDOK)->click();
    });
    EXPECT_EQ(dlg.MsgBoxFormat(MB_OK, LoadFormat(400, QStringLiteral("会员%s余额%d元")), QStringLiteral("张三"), 12), IDOK);
}

// A line far wider than the screen (no wrapping asked for) wraps inside a
// box that stays on the screen and shows the whole text.
TEST_F(MsgBoxTest, ALongLineNeverRunsPastTheScreen) {
    for (const QString& word : {QStringLiteral("amount "), QStringLiteral("金额")}) {
        SCOPED_TRACE(word.toStdString());
        CMsgBoxDlg box;
        box.SetText(word.repeated(200), false);
        box.show();
        const QRect screen = box.screen()->availableGeometry();
        EXPECT_LE(box.width(), screen.width());
        const QLabel* label = box.GetTextLabel();
        EXPECT_TRUE(label->wordWrap());
        EXPECT_LE(label->heightForWidth(label->width()), label->height());
        EXPECT_LE(label->geometry().right(), box.width());
    }
}

// A box that would open over a balloon shown (a window's tip telling the
// same matter) stands beside it, on the screen; one clear of every balloon
// stays centred.
TEST_F(MsgBoxTest, ABoxStandsBesideTheBalloonItWouldCover) {
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* name;
        QPoint balloonAt; // the balloon's top-left corner
        bool moved;
    };
    const Case cases[] = {
        {"a balloon right of the centre", screen.center() + QPoint(-40, -20), true},
        {"a balloon at the screen's left edge", screen.topLeft() + QPoint(4, screen.height() / 2), true},
        {"a balloon far from the box", screen.topLeft() + QPoint(4, 4), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QLabel balloon(QStringLiteral("本地充值已核对入账：账号LOC0000001，10.00元"), nullptr, Qt::ToolTip);
        balloon.setGeometry(QRect(c.balloonAt, QSize(360, 80)));
        balloon.show();
        CMsgBoxDlg box;
        box.SetText(QStringLiteral("本地充值已核对入账：账号LOC0000001，10.00元（2026-12-17 13:08:47）。"), false);
        box.show();
        const QRect centred(screen.center() - QPoint(box.width() / 2, box.height() / 2), box.size());
        const auto text = [](const QRect& r) {
            return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
        };
        // (The platform's frame may shift the box by a pixel or two.)
        EXPECT_EQ((box.geometry().topLeft() - centred.topLeft()).manhattanLength() > 8, c.moved)
            << text(box.geometry()) << " centred " << text(centred) << " balloon " << text(balloon.geometry());
        EXPECT_FALSE(box.geometry().intersects(balloon.geometry()));
        EXPECT_TRUE(screen.contains(box.geometry()));
    }
}

// The box asked for while a modal window is up (the login window, which
// stays on top) belongs to that window and stays on top with it; Escape
// closes the box alone.
TEST_F(MsgBoxTest, ABoxOverAModalWindowBelongsToItAndEscapeClosesItAlone) {
    QWidget mainWnd;
    DefaultAppServices::instance().SetMainWnd(&mainWnd);
    CCashierDialog dialog(900);
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    bool dialogStayed = false;
    int answer = 0;
    uitest::whenModalShows([&](QWidget*) {
        auto* watch = new QTimer;
        watch->setInterval(5);
        QObject::connect(watch, &QTimer::timeout, [&, watch] {
            auto* box = qobject_cast<CMsgBoxDlg*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible())
                return;
            watch->stop();
            watch->deleteLater();
            EXPECT_EQ(box->parentWidget(), &dialog);
            EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            QTest::keyClick(box->focusWidget() != nullptr ? box->focusWidget() : box, Qt::Key_Escape);
        });
        watch->start();
        answer = appServices().MsgBox(QStringLiteral("text"), MB_OKCANCEL);
        dialogStayed = dialog.isVisible();
        dialog.done(IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_TRUE(dialogStayed);
    DefaultAppServices::instance().SetMainWnd(nullptr);
}

// A click as the platform delivers it: through the window, where a modal
// window up elsewhere can lock it out.
void clickThroughWindow(QWidget* control) {
    QWindow* window = control->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    const QPoint at = control->mapTo(control->window(), control->rect().center());
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
}

// A dialog up at the desk, opened before or after the notice: the notice's
// link and close box still take clicks, Escape in it closes it alone.
TEST_F(MsgBoxTest, PopupTakesClicksWhileADialogIsUp) {
    QWidget mainWnd;
    QList<WPARAM> replies;
    nomi::platform::RegisterWindow(&mainWnd, [&](UINT, WPARAM w, LPARAM) -> nomi::platform::LRESULT {
        replies.append(w);
        return 0;
    });
    DefaultAppServices::instance().SetMainWnd(&mainWnd);
    for (const bool before : {true, false}) {
        for (const bool escape : {false, true}) {
            SCOPED_TRACE(std::string(before ? "notice first" : "dialog first") + (escape ? ", Escape" : ", close box"));
            replies.clear();
            QPointer<CMsgPopupWindow> popup;
            const auto open = [&] {
                popup = new CMsgPopupWindow;
                popup->SetAutoCloseTime(0);
                popup->SetAnimationSpeed(0);
                CBCGPPopupWndParams params;
                params.m_strText = QStringLiteral("终端 A012: 请送一瓶水");
                params.m_nURLCmdID = 10000;
                popup->Create(nullptr, params);
            };
            if (before)
                open();
            CCashierDialog dialog(900);
            bool dialogStayed = false;
            uitest::whenModalShows([&](QWidget*) {
                if (!before)
                    open();
                clickThroughWindow(popup->GetLinkButton());
                EXPECT_TRUE(uitest::waitFor([&] { return !replies.isEmpty(); }));
                if (escape)
                    QTest::keyClick(popup, Qt::Key_Escape);
                else
                    clickThroughWindow(popup->GetCloseButton());
                EXPECT_TRUE(uitest::waitFor([&] { return popup.isNull(); }));
                dialogStayed = dialog.isVisible();
                dialog.done(IDOK);
            });
            EXPECT_EQ(dialog.DoModal(), IDOK);
            EXPECT_TRUE(dialogStayed);
            EXPECT_EQ(replies, QList<WPARAM>{10000});
            delete popup.data();
        }
    }
    DefaultAppServices::instance().SetMainWnd(nullptr);
}

TEST_F(MsgBoxTest, PopupReplyLinkPostsToTheMainWindow) {
    QWidget mainWnd;
    QList<std::tuple<UINT, WPARAM, LPARAM>> received;
    nomi::platform::RegisterWindow(&mainWnd, [&](UINT msg, WPARAM w, LPARAM l) -> nomi::platform::LRESULT {
        received.append({msg, w, l});
        return 0;
    });
    DefaultAppServices::instance().SetMainWnd(&mainWnd);

    auto* popup = new CMsgPopupWindow;
    QPointer<CMsgPopupWindow> alive(popup);
    popup->SetAutoCloseTime(0);
    popup->SetAnimationSpeed(0);
    CBCGPPopupWndParams params;
    params.m_strText = QStringLiteral("终端 A012: 请送一瓶水");
    params.m_nURLCmdID = 10000;
    ASSERT_TRUE(popup->Create(nullptr, params));
    EXPECT_EQ(params.m_strURL, QStringLiteral("回复本条信息"));
    EXPECT_EQ(popup->GetLinkButton()->text(), QStringLiteral("回复本条信息"));
    ASSERT_EQ(popup->GetMenu()->actions().size(), 1);
    EXPECT_EQ(popup->GetMenu()->actions()[0]->text(), QStringLiteral("复制本条消息"));

    popup->GetLinkButton()->click();
    ASSERT_TRUE(uitest::waitFor([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received[0], std::make_tuple(UINT(0x8001), WPARAM(10000), LPARAM(0)));

    popup->GetMenu()->actions()[0]->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("终端 A012: 请送一瓶水"));

    popup->close();
    EXPECT_TRUE(uitest::waitFor([&] { return alive.isNull(); })); // deletes itself
    DefaultAppServices::instance().SetMainWnd(nullptr);
}

TEST_F(MsgBoxTest, PopupClosesItselfAfterItsTime) {
    auto* popup = new CMsgPopupWindow;
    QPointer<CMsgPopupWindow> alive(popup);
    EXPECT_EQ(popup->GetAutoCloseTime(), 15000);
    popup->SetAutoCloseTime(20); // the creator's choice; 15 s by default
    CBCGPPopupWndParams params;
    params.m_strText = QStringLiteral("hello");
    ASSERT_TRUE(popup->Create(nullptr, params));
    EXPECT_TRUE(popup->isVisible());
    EXPECT_TRUE(uitest::waitFor([&] { return alive.isNull(); }));
}

} // namespace
