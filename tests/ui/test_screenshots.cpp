// The toolkit's own windows drawn in Chinese and in English through the
// shared layout check (pictures in build/tests/screenshots/dialogs): the
// message box in its three looks and with a text longer than the screen is
// wide, the one-field input dialog, the balloon tips of a dialog (short and
// long, normal and error) and the pop-up notice.

#include "uitest.h"
#include "shots.h"

#include "ui/base/appservices.h"
#include "ui/base/controlid.h"
#include "ui/dialogs/balloontip.h"
#include "ui/dialogs/cashierdialog.h"
#include "ui/dialogs/dlginputparam.h"
#include "ui/msgbox/msgboxdlg.h"
#include "ui/msgbox/msgpopupwindow.h"
#include "core/text/stringcontainer.h"
#include "core/util/money.h"
#include "core/util/textformat.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

using namespace nomi::ui;

namespace {

const QString kArea = QStringLiteral("dialogs");

// The test's own data, in the language of the pictures.
struct Data {
    QString message;
    QString caption;
    QString label;
    QString value;
    QString notice;
};

Data dataOf(shots::Language language) {
    if (language == shots::Chinese)
        return {QStringLiteral("会员卡余额不足，本次消费需要另外支付现金。是否继续为该会员办理结账并打印小票？请与顾客确认金额后再操作。"),
                QStringLiteral("修改备注"), QStringLiteral("请输入新的备注："), QStringLiteral("老会员"),
                QStringLiteral("终端 A012：请送一瓶水到12号机，谢谢！")};
    return {QStringLiteral("The member's balance is not enough for this purchase; the rest must be paid in cash. "
                           "Check the member out and print the receipt?"),
            QStringLiteral("Edit remark"), QStringLiteral("Enter the new remark:"), QStringLiteral("regular"),
            QStringLiteral("Terminal A012: please bring a bottle of water to seat 12, thanks!")};
}

// The check's options naming the test's own texts.
shots::Options ownTexts(const QStringList& texts) {
    shots::Options options;
    options.dataTexts = texts;
    return options;
}

class Pictures : public ::testing::TestWithParam<shots::Language> {
protected:
    static void SetUpTestSuite() {
        uitest::ensureApp();
        shots::UseProgramLook();
    }
    void SetUp() override { ASSERT_TRUE(shots::LoadLanguage(GetParam())); }
    void TearDown() override { CStringContainer::GetInstance().Unload(); }
};

TEST_P(Pictures, MessageBoxLooks) {
    const Data data = dataOf(GetParam());
    const struct {
        const char* name;
        UINT style;
        QString text;
    } looks[] = {
        {"msgbox-ok", MB_OK | MB_ICONINFORMATION, LoadText(635)},
        {"msgbox-okcancel", MB_OKCANCEL | MB_ICONQUESTION, data.message},
        {"msgbox-yesno", MB_YESNO | MB_ICONWARNING, data.message},
    };
    for (const auto& look : looks) {
        CMsgBoxDlg box;
        box.SetText(look.text, true);
        box.m_nStyle = look.style;
        box.show();
        shots::Check(&box, kArea, QLatin1String(look.name), GetParam(), ownTexts({data.message}));
    }

    // A text of one line longer than the screen is wide (no wrapping asked
    // for): the box wraps it and stays on the screen.
    CMsgBoxDlg wide;
    wide.SetText(data.message + data.message + data.message, false);
    wide.show();
    const QRect screen = wide.screen()->availableGeometry();
    EXPECT_LE(wide.width(), screen.width());
    shots::Check(&wide, kArea, QStringLiteral("msgbox-long"), GetParam(), ownTexts({data.message}));
}

TEST_P(Pictures, InputDialog) {
    const Data data = dataOf(GetParam());
    CDlgInputParam dialog;
    dialog.SetParams(data.caption, data.label, data.value);
    dialog.show();
    shots::Check(&dialog, kArea, QStringLiteral("inputparam"), GetParam(), ownTexts({data.label, data.value}));
}

// The share of a picture's pixels that are black or see-through: a tip
// window its paint leaves see-through shows as a black box on a screen
// without a compositor.
static double undrawnShare(const QImage& picture) {
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    qsizetype undrawn = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb pixel = argb.pixel(x, y);
            if (qAlpha(pixel) < 255 || qGray(pixel) < 24)
                ++undrawn;
        }
    return argb.isNull() ? 1.0 : double(undrawn) / double(qsizetype(argb.width()) * argb.height());
}

// A dialog's balloon tips: the grey one with a short text and the red one
// with a message far wider than a tip may grow. The first tip a dialog
// shows (an error, as the login's wrong password) is drawn whole at once:
// its picture and what the screen shows where it stands are its colours
// with black text, with no see-through or black area.
TEST_P(Pictures, BalloonTips) {
    const Data data = dataOf(GetParam());
    {
        CDlgInputParam first;
        first.SetParams(data.caption, data.label, data.value);
        first.show();
        first.SetTipAnchor(CDlgInputParam::IDC_EDIT_VALUE);
        first.ShowBalloonTipById(163, true);
        QWidget* window = first.GetToolTip()->Window();
        ASSERT_TRUE(window->isVisible());
        EXPECT_LT(undrawnShare(window->grab().toImage()), 0.25);
        QApplication::processEvents();
        const QRect at(window->pos(), window->size());
        const QImage onScreen = window->screen()->grabWindow(0, at.x(), at.y(), at.width(), at.height()).toImage();
        EXPECT_LT(undrawnShare(onScreen), 0.25);
    }

    CDlgInputParam dialog;
    dialog.SetParams(data.caption, data.label, data.value);
    dialog.show();
    dialog.SetTipAnchor(CDlgInputParam::IDC_EDIT_VALUE);

    dialog.ShowBalloonTipById(163, false);
    CPPToolTip* tip = dialog.GetToolTip();
    ASSERT_NE(tip, nullptr);
    EXPECT_LT(undrawnShare(tip->Window()->grab().toImage()), 0.25);
    shots::CheckBalloon(&dialog, tip, kArea, QStringLiteral("balloon"), GetParam());

    dialog.ShowBalloonTip(data.message + data.message, true);
    EXPECT_LE(tip->Window()->width(), CPPToolTip::kMaxWidth);
    shots::CheckBalloon(&dialog, tip, kArea, QStringLiteral("balloon-long"), GetParam(), ownTexts({data.message}));
}

TEST_P(Pictures, PopupNotice) {
    const Data data = dataOf(GetParam());
    auto* popup = new CMsgPopupWindow;
    QPointer<CMsgPopupWindow> alive(popup);
    popup->SetAutoCloseTime(0);
    popup->SetAnimationSpeed(0);
    CBCGPPopupWndParams params;
    params.m_strText = data.notice;
    ASSERT_TRUE(popup->Create(nullptr, params));
    shots::Check(popup, kArea, QStringLiteral("popup"), GetParam(), ownTexts({data.notice}));
    popup->close();
    EXPECT_TRUE(uitest::waitFor([&] { return alive.isNull(); }));
}

// The desk's boxes about the records it writes to the café database: one
// whose answer is being checked, one settled, one refused, and the
// all-checkout's box with the line of the users whose check-out failed too.
TEST_P(Pictures, RecordOutcomeBoxes) {
    using nomi::core::Money;
    using nomi::util::formatText;
    const QString when = QStringLiteral("2026-12-17 09:30:00");
    const QString file = QStringLiteral("/home/cashier/NomiTemp/Refused/20261217093000.dat");
    const QString refund = formatText(LoadFormat(9604, QString()), 1001, Money::FromCents(500), when);
    const QString checkOut =
        formatText(LoadFormat(9762, QString()), 1001, QStringLiteral("A1001"), Money::FromCents(500), when);
    const QString reason = QStringLiteral("[1452] Cannot add or update a child row: a foreign key constraint fails");
    const struct {
        const char* name;
        UINT style;
        QString text;
        bool asWritten = false;
    } boxes[] = {
        {"record-credit-checking", MB_OK | MB_ICONWARNING,
         formatText(LoadFormat(9730, QString()), QStringLiteral("LOC0000001"), Money::FromCents(2500))},
        {"record-credit-settled", MB_OK | MB_ICONINFORMATION,
         formatText(LoadFormat(9732, QString()), QStringLiteral("LOC0000001"), Money::FromCents(2500), when)},
        {"record-settled", MB_OK | MB_ICONINFORMATION, formatText(LoadFormat(9741, QString()), refund)},
        {"record-checkout-checking", MB_OK | MB_ICONWARNING, formatText(LoadFormat(9765, QString()), checkOut)},
        {"record-checkout-settled", MB_OK | MB_ICONINFORMATION, formatText(LoadFormat(9766, QString()), checkOut)},
        {"record-checkout-column", MB_OK | MB_ICONWARNING,
         formatText(LoadFormat(9761, QString()), QStringLiteral("checkoutinfo"), QStringLiteral("UserName"), checkOut,
                    file)},
        {"record-allcheckout-more", MB_OK | MB_ICONWARNING,
         formatText(LoadFormat(9767, QString()), checkOut, reason, file) + QStringLiteral("\r\n") +
             formatText(LoadFormat(9768, QString()), 2)},
        // A row the column's width refuses, taken back from the Retry
        // folder: the reason in the desk's language, the box as the desk
        // shows a text written in lines (at most two thirds of the screen).
        {"record-pending-column", MB_OK | MB_ICONINFORMATION,
         formatText(LoadFormat(9600, QString()), checkOut,
                    formatText(LoadFormat(9970, QString()), QStringLiteral("checkoutinfo"), QStringLiteral("terminalId"),
                               5, 4),
                    file),
         true},
    };
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.name);
        EXPECT_FALSE(b.text.isEmpty());
        CMsgBoxDlg box;
        box.SetText(b.text, !b.asWritten);
        box.m_nStyle = b.style;
        box.show();
        shots::Check(&box, kArea, QLatin1String(b.name), GetParam(), ownTexts({reason, file}));
    }
}

// The desk's long boxes as the desk shows them (its own box helper, which
// asks for wrapping), in both languages, on the screen of the run (1024 and
// 1366 px wide): lines break between clauses and words, never inside a
// Chinese word, an account or an amount; no line is punctuation alone and
// no paragraph ends in a lone short word (an account of ten characters left
// "。" alone, the English check's text "checking.").
TEST_P(Pictures, LongBoxesWrapByTheDesksRule) {
    using nomi::util::formatText;
    const QString account = QStringLiteral("1234567890");
    const QString when = QStringLiteral("2026-12-17 09:30:00");
    const QString sale = formatText(LoadFormat(9609, QString()), QStringLiteral("R00000000001"), when);
    const QString refused = QStringLiteral("Access denied for user 'nomi'@'127.0.0.1' (using password: YES)");
    const struct {
        const char* name;
        QString text;
    } boxes[] = {
        {"long-refund-done", formatText(LoadFormat(9975, QString()), account)},
        {"long-refund-moved", formatText(LoadFormat(9976, QString()), account)},
        {"long-money-unread", formatText(LoadFormat(9992, QString()), account)},
        {"long-money-moving", formatText(LoadFormat(9993, QString()), account)},
        {"long-checkout-done", formatText(LoadFormat(9996, QString()), account)},
        {"long-database-misset", formatText(LoadFormat(9862, QString()), refused)},
        {"long-sale-checking", formatText(LoadFormat(9740, QString()), sale)},
    };
    QWidget mainWnd;
    mainWnd.resize(800, 600);
    mainWnd.show();
    DefaultAppServices::instance().SetMainWnd(&mainWnd);
    const QString screen = QString::number(QGuiApplication::primaryScreen()->geometry().width());
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.name);
        ASSERT_FALSE(b.text.isEmpty());
        bool shown = false;
        uitest::whenModalShows([&](QWidget* modal) {
            auto* box = qobject_cast<CMsgBoxDlg*>(modal);
            ASSERT_NE(box, nullptr);
            shown = true;
            EXPECT_EQ(GetWindowText(box->GetTextLabel()), QString(b.text).remove(u'\r'));
            shots::Check(box, kArea, QStringLiteral("%1-%2").arg(QLatin1String(b.name), screen), GetParam(),
                         ownTexts({account, sale, refused}));
            box->GetButton(IDOK)->click();
        });
        EXPECT_EQ(appServices().MsgBox(b.text, MB_OK | MB_ICONWARNING), IDOK);
        EXPECT_TRUE(shown);
    }
    DefaultAppServices::instance().SetMainWnd(nullptr);
}

// A box shown as written keeps a date with its time, a path and a short
// phrase in brackets on one line wherever the line wraps: each run is moved
// along the first line one character at a time, across the place where the
// box wraps. A path wider than the box's lines widens the box (up to the
// screen), one wider than the screen breaks only after a folder's separator.
TEST_P(Pictures, BoxesShownAsWrittenKeepDatesPathsAndPhrasesWhole) {
    const bool chinese = GetParam() == shots::Chinese;
    const QString words = chinese ? QStringLiteral("收银台已记录本次操作，请核对后再继续，谢谢。").repeated(8)
                                  : QStringLiteral("the desk has kept this record, check it before you go on. ").repeated(8);
    const QString folder = QStringLiteral("/home/cashier/NomiConfig/");
    const struct {
        const char* name;
        QString run;
    } runs[] = {
        {"a date with its time", QStringLiteral("2024-01-01 12:00:00")},
        {"a path", folder + QStringLiteral("RefusedUploads.json")},
        {"a phrase in brackets",
         chinese ? QStringLiteral("（中心拒绝，状态 5）") : QStringLiteral("(refused by the center, status 5)")},
        {"a path wider than two thirds of the screen",
         folder + QStringLiteral("records-kept-after-the-outage/").repeated(3) + QStringLiteral("RefusedUploads.json")},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.name);
        for (qsizetype before = 0; before <= 120; ++before) {
            const QString text = words.left(before) + r.run + QLatin1Char(' ') + words;
            CMsgBoxDlg box;
            box.SetText(text, false);
            box.m_nStyle = MB_OK | MB_ICONINFORMATION;
            box.show();
            const QStringList problems = shots::problems(&box, GetParam(), ownTexts({words, r.run}));
            EXPECT_TRUE(problems.isEmpty()) << before << " characters before it: "
                                            << problems.join(QStringLiteral("; ")).toStdString();
            EXPECT_EQ(GetWindowText(box.GetTextLabel()), text); // the words as they were given
            if (before == 60)
                shots::Check(&box, kArea, QStringLiteral("msgbox-kept-%1").arg(&r - runs), GetParam(),
                             ownTexts({words, r.run}));
        }
    }

    // A path wider than the screen: the box stays on the screen, the path
    // shown whole over several lines, each line but the last ending at a
    // folder's separator.
    const QString endless = folder + QStringLiteral("records-kept-after-the-outage/").repeated(40) + QStringLiteral("a.json");
    CMsgBoxDlg box;
    box.SetText(words.left(30) + endless, false);
    box.show();
    EXPECT_LE(box.frameGeometry().width(), box.screen()->availableGeometry().width());
    const QStringList problems = shots::problems(&box, GetParam(), ownTexts({words, endless}));
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QStringLiteral("; ")).toStdString();
    const QStringList lines = shots::DrawnLines(box.GetTextLabel());
    ASSERT_GT(lines.size(), 2);
    EXPECT_EQ(lines.join(QString()).right(endless.size()), endless);
    for (qsizetype i = 1; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(lines[i].endsWith(u'/')) << lines.join(u'|').toStdString();

    // A Chinese clause wider than the screen (no mark to break after) breaks
    // between its characters, its date still whole wherever it stands.
    if (!chinese)
        return;
    const QString date = QStringLiteral("2024-01-01 12:00:00");
    for (qsizetype before = 40; before <= 110; ++before) {
        const QString clause = QString(before, QChar(0x6536)) + date + QString(150 - before, QChar(0x6536));
        CMsgBoxDlg wide;
        wide.SetText(clause, false);
        wide.show();
        EXPECT_LE(wide.frameGeometry().width(), wide.screen()->availableGeometry().width());
        const QStringList found = shots::problems(&wide, GetParam(), ownTexts({clause}));
        EXPECT_TRUE(found.isEmpty()) << before << ": " << found.join(QStringLiteral("; ")).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, Pictures, ::testing::Values(shots::Chinese, shots::English),
                         [](const auto& info) { return shots::tag(info.param).toStdString(); });

} // namespace
