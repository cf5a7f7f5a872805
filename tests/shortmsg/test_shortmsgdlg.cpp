// The send-message window: the message goes to the terminals in GBK, so a
// character outside GBK is refused at the edit with words naming it, the
// message kept as typed and nothing sent; a message within GBK goes out
// whole, up to the edit's 120 characters.

#include "viewstest.h"
#include "shots.h"

#include "ui/dialogs/balloontip.h"

#include <QTest>

namespace {

class ShortMsgDialog : public ViewsTest {
protected:
    void SetUp() override
    {
        ViewsTest::SetUp();
        if (HasFatalFailure())
            return;
        ConnectToSimulator(6);
    }

    // The message packets the simulated server has received so far.
    QList<QByteArray> messages() const { return sim.ReceivedCommand(cmd::TerminalMessage); }

    // The window aimed at terminal T0003, shown, with the message typed.
    void openWith(CShortMsgDlg& dialog, const QString& text)
    {
        const TerminalAddress t3 = Address(2);
        dialog.SetTargetMode(1);
        dialog.AddTarget(t3.termId, t3.ip);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        dialog.MessageEdit()->setText(text);
    }

    static QString tipText(const CShortMsgDlg& dialog)
    {
        return dialog.GetToolTip() && dialog.GetToolTip()->IsVisible() ? dialog.GetToolTip()->Text() : QString();
    }
    static bool tipAtMessage(const CShortMsgDlg& dialog)
    {
        const QWidget* edit = dialog.MessageEdit();
        return dialog.GetTipAnchor() == QRect(edit->mapToGlobal(QPoint(0, 0)), edit->size());
    }
};

} // namespace

TEST_F(ShortMsgDialog, AMessageOutsideGbkIsRefusedAndKeptOneWithinGoesOutWhole)
{
    const QString jing = QStringLiteral("静");
    struct Case {
        const char* name;
        QString typed;
        QString held;    // what the edit holds (the edit takes 120 characters)
        QString outside; // the characters named; empty: sent
    };
    const Case cases[] = {
        {"plain Chinese", QStringLiteral("请保持安静"), QStringLiteral("请保持安静"), QString()},
        {"emoji", QStringLiteral("请保持安静😀"), QStringLiteral("请保持安静😀"), QStringLiteral("😀")},
        {"outside GBK", QStringLiteral("刘䶮请到前台"), QStringLiteral("刘䶮请到前台"), QStringLiteral("䶮")},
        {"euro sign", QStringLiteral("网费€5"), QStringLiteral("网费€5"), QStringLiteral("€")},
        {"several", QStringLiteral("😀䶮😀"), QStringLiteral("😀䶮😀"), QStringLiteral("😀䶮")},
        // 120 two-byte characters: 240 bytes, whole in the packet's 255.
        {"120 characters", jing.repeated(120), jing.repeated(120), QString()},
        {"121 characters", jing.repeated(121), jing.repeated(120), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = messages().size();
        CShortMsgDlg dialog(server.get());
        openWith(dialog, c.typed);
        EXPECT_EQ(dialog.MessageEdit()->text(), c.held);
        if (c.outside.isEmpty()) {
            EXPECT_TRUE(dialog.Send());
            ASSERT_TRUE(WaitFor([&] { return messages().size() > before; }, 3000));
            const QByteArray packet = messages().last();
            EXPECT_TRUE(packet.contains(nomi::platform::toAnsi(c.held)));
            EXPECT_TRUE(packet.contains(Address(2).termId.toLatin1()));
            continue;
        }
        EXPECT_FALSE(dialog.Send());
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.MessageEdit()->text(), c.held);
        EXPECT_TRUE(tipAtMessage(dialog));
        EXPECT_TRUE(tipText(dialog).contains(QStringLiteral("“消息”含有网吧数据库存不下的字符：") + c.outside))
            << tipText(dialog).toStdString();
    }
    // A last message within GBK, waited for: the refused ones sent nothing
    // before it.
    CShortMsgDlg dialog(server.get());
    openWith(dialog, QStringLiteral("好"));
    ASSERT_TRUE(dialog.Send());
    ASSERT_TRUE(WaitFor([&] { return messages().size() == 4; }, 3000));
    QTest::qWait(50);
    EXPECT_EQ(messages().size(), 4);
}

// The refusal in either language, as the cashier reads it.
TEST_F(ShortMsgDialog, TheRefusalInBothLanguages)
{
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        ASSERT_TRUE(shots::LoadLanguage(language));
        CShortMsgDlg dialog(server.get());
        openWith(dialog, language == shots::English ? QStringLiteral("Quiet please 😀") : QStringLiteral("请保持安静😀"));
        EXPECT_FALSE(dialog.Send());
        ASSERT_TRUE(tipAtMessage(dialog));
        EXPECT_TRUE(tipText(dialog).contains(language == shots::English
                                                 ? QStringLiteral("The field “Message” holds characters")
                                                 : QStringLiteral("“消息”含有网吧数据库存不下的字符：😀")))
            << tipText(dialog).toStdString();
        shots::CheckBalloon(&dialog, dialog.GetToolTip(), QStringLiteral("terminals"),
                     QStringLiteral("shortmsg-outside-gbk"), language);
    }
    ASSERT_TRUE(shots::LoadLanguage(shots::Chinese));
    EXPECT_TRUE(messages().isEmpty());
}
