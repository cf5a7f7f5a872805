// The seat layout saved and edited, the short messages and the unlock
// dialog, and the terminal windows drawn in both languages.

#include "viewstest.h"

#include <QElapsedTimer>

namespace {

// ---- seats ----

TEST_F(ViewsTest, SeatsSaveAndReloadWithoutLosingAnyAtTheEdge)
{
    const QString path = nomi::core::workPath(QStringLiteral("NomiConfig/SeatConfig.ini"));
    QList<CSeat> seats;
    for (int i = 0; i < 3; ++i) {
        CSeat s;
        // The positions are 5, 0 and 85. The 0 in the middle is the edge case: that seat must come
        // back, moved to 1, and not be dropped.
        s.x = i == 1 ? 0 : 40 * i + 5;
        s.y = 30;
        s.termId = QStringLiteral("PC%1").arg(i);
        s.ip = QStringLiteral("10.0.0.%1").arg(i);
        s.orientation = i;
        seats << s;
    }
    ASSERT_TRUE(CSeatList::Save(path, seats));
    // Keys count from 0, so "SeatPosX 2" belongs to the third seat. The default of 0 differs from
    // 85, so a missing key fails the check.
    EXPECT_EQ(nomi::platform::getPrivateProfileInt(QStringLiteral("SeatConfig"), QStringLiteral("SeatPosX 2"), 0, path), 85);
    const QList<CSeat> back = CSeatList::Load(path);
    ASSERT_EQ(back.size(), 3);
    EXPECT_EQ(back[1].x, 1);
    EXPECT_EQ(back[2].termId, QStringLiteral("PC2"));
    EXPECT_EQ(back[2].orientation, 2);
    // The position is the centre of the seat. From 85 the hit area reaches 12 to the left, that is
    // 73, which still counts, while 97 on the right is already outside and gives -1.
    EXPECT_EQ(CSeatList::HitTest(back, QPoint(85 - 12, 30 + 11)), 2);
    EXPECT_EQ(CSeatList::HitTest(back, QPoint(85 + 12, 30)), -1);
}

TEST_F(ViewsTest, SeatViewEditsRotatesAndLocks)
{
    const int locked = Add(Terminal(QStringLiteral("PC01"), QStringLiteral("10.0.0.1")));
    // The icon sheet has to be in place before the view is created, which is checked for it right
    // away. QFile::copy does not overwrite, so the target must not exist yet.
    ASSERT_TRUE(QFile::copy(QStringLiteral(NOMI_TEST_SOURCE_DIR "/../../data/NomiConfig/STATUS.BMP"),
                            nomi::core::workPath(QStringLiteral("NomiConfig/STATUS.BMP"))));
    CSeatLayoutView seats(&server->GetComputerList(), nullptr);
    EXPECT_TRUE(seats.HasIconSheet());
    seats.SetBackground(QImage(400, 300, QImage::Format_RGB32));
    seats.OnCommand(CSeatLayoutView::ID_EDIT);
    EXPECT_EQ(seats.Mode(), CSeatLayoutView::ModeEdit);
    // Seats are added in edit mode. The x of 0 is raised to 1 here too, as it is when a layout is
    // saved and loaded.
    seats.AddSeat(QStringLiteral("PC01"), QStringLiteral("10.0.0.1"), QPoint(0, 50));
    ASSERT_EQ(seats.Seats().size(), 1);
    EXPECT_EQ(seats.Seats()[0].x, 1);
    // One turn takes the orientation from 0 to 1, and eight turns bring it back to 0. The command
    // works on the selected seat, so the seat is selected again before each turn.
    for (int i = 0; i < 8; ++i) {
        seats.SetSelected(0);
        seats.OnCommand(CSeatLayoutView::ID_ROTATE);
    }
    EXPECT_EQ(seats.Seats()[0].orientation, 0);
    seats.SetSelected(0);
    seats.OnCommand(CSeatLayoutView::ID_ROTATE);
    seats.OnCommand(CSeatLayoutView::ID_LOCK);
    EXPECT_EQ(seats.Mode(), CSeatLayoutView::ModeLocked);
    // Emptying the list in memory proves that the load restores the seat, with its orientation 1,
    // from what was stored before and not from leftovers.
    seats.Seats().clear();
    seats.OnCommand(CSeatLayoutView::ID_LOAD);
    ASSERT_EQ(seats.Seats().size(), 1);
    EXPECT_EQ(seats.Seats()[0].orientation, 1);
    // The tip takes its status text from the terminal with the seat's ID and address, so it
    // follows the terminal list.
    EXPECT_TRUE(seats.SeatTip(seats.Seats()[0]).contains(server->GetComputerList().GetAt(locked).GetStatusText()));
    EXPECT_EQ(CSeatList::StatusRow(CComputerInfo::Locked), 1);
    // A status without a row in the icon sheet gives -1.
    EXPECT_EQ(CSeatList::StatusRow(12), -1);
    // Off duty the layout cannot be changed.
    host.onDuty = false;
    EXPECT_FALSE(seats.IsCommandEnabled(CSeatLayoutView::ID_EDIT));
}

// ---- short messages ----

TEST_F(ViewsTest, BlankMessageOpensTheQuickMessagesAndCrLfLinesAreClean)
{
    // The file is opened without the Text flag, so the CR LF pairs reach the disk exactly as
    // written. It is closed before the dialog exists, so that its lines can be read in full.
    QFile quick(nomi::core::workPath(QStringLiteral("NomiConfig/QuickMsg.txt")));
    ASSERT_TRUE(quick.open(QIODevice::WriteOnly));
    quick.write(nomi::platform::toAnsi(QStringLiteral("请勿吸烟\r\n即将关机\r\n")));
    quick.close();
    ConnectToSimulator(3);
    CShortMsgDlg dialog(server.get());
    // No menu is displayed in the test, yet the opening is still counted, as QuickMenusShown shows
    // below.
    dialog.SetShowMenus(false);
    dialog.AddTarget(Address(2).termId, Address(2).ip);
    dialog.show();
    // Spaces alone count as blank: Send refuses and turns to the quick messages.
    dialog.MessageEdit()->setText(QStringLiteral("   "));
    EXPECT_FALSE(dialog.Send());
    EXPECT_EQ(dialog.QuickMenusShown(), 1);
    std::unique_ptr<QMenu> menu(dialog.BuildQuickMenu());
    ASSERT_EQ(menu->actions().size(), 4); // two lines, separator, edit item
    // The menu text still ends in the CR of its line; it is removed on the way to the terminal, as
    // the packet checks below show.
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("请勿吸烟\r"));
    EXPECT_EQ(dialog.ScopeCombo()->count(), 5);
    // Choosing a quick message also sends it: the packet arrives without another call of Send.
    dialog.ChooseQuickMessage(0);
    ASSERT_TRUE(WaitFor([&] { return !sim.Received().isEmpty(); }, 3000));
    const QByteArray packet = sim.Received()[0];
    EXPECT_TRUE(packet.contains(nomi::platform::toAnsi(QStringLiteral("请勿吸烟"))));
    EXPECT_FALSE(packet.contains(nomi::platform::toAnsi(QStringLiteral("请勿吸烟\r"))));
}

// Runs the events until the view's read of the messages came back.
static bool readEnds(const CShortMsgView& view)
{
    // The result is delivered through the event loop, so events are run in slices of up to 20 ms.
    // After 5 seconds the loop gives up and the function returns false, so a read that hangs fails
    // the caller's ASSERT and does not block the run.
    QElapsedTimer waited;
    waited.start();
    while (view.IsReading() && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return !view.IsReading();
}

TEST_F(ViewsTest, MessageViewListsNewestFirstAndRepliesWithoutAStaleTarget)
{
    Add(Terminal(QStringLiteral("PC01"), QStringLiteral("10.0.0.1")));
    // The messages are stored oldest first, and the view must turn them around: row 0 is the one
    // of 11:00, row 1 the one of 10:00 from member 7.
    host.stored = {{1, 0, 7, QStringLiteral("10.0.0.1"), QStringLiteral("PC01"), QStringLiteral("一"), QStringLiteral("2024-05-17 10:00:00")},
                   {2, 0, 8, QStringLiteral("10.0.0.9"), QStringLiteral("PC09"), QStringLiteral("二"), QStringLiteral("2024-05-17 11:00:00")}};
    CShortMsgView msgView(server.get());
    msgView.resize(800, 500);
    msgView.show();
    msgView.Query();
    ASSERT_TRUE(readEnds(msgView));
    ASSERT_EQ(msgView.List()->rowCount(), 2);
    EXPECT_EQ(msgView.List()->item(0, 4)->text(), QStringLiteral("二"));
    EXPECT_EQ(msgView.List()->item(1, 3)->text(), QStringLiteral("7"));
    EXPECT_EQ(msgView.Result()->text(), QStringLiteral("查询到消息记录：2 条！"));
    // Starting at -1 keeps "the hook never ran" apart from "no target".
    int targets = -1;
    msgView.beforeReply = [&](CShortMsgDlg& d) {
        targets = d.TargetCount();
        // The zero timer fires once the dialog's events run, so the dialog closes itself and Reply
        // can return.
        QTimer::singleShot(0, &d, [&d] { d.reject(); });
    };
    msgView.Reply(0); // PC09 is not listed
    EXPECT_EQ(targets, 0);
    // The terminal of row 1 is listed and becomes the one target, right after a reply that had
    // none, so neither reply leaves anything to the other.
    msgView.Reply(1);
    EXPECT_EQ(targets, 1);
}

// A read that fails is told as such (the database does not answer, or what
// the server refused), never as "0 messages"; the list keeps no rows.
TEST_F(ViewsTest, MessageViewTellsAFailedRead)
{
    CShortMsgView msgView(server.get());
    msgView.resize(800, 500);
    msgView.show();
    struct Case {
        int kind;
        const char* reason;
        QString expected;
    };
    // The kind selects the wording, and the server's reason is appended unchanged. The unreachable
    // case has no reason to show.
    const Case cases[] = {
        {CNomiDAL::Unreachable, "", QStringLiteral("本地数据库没有响应，查询未完成，请稍后再试。")},
        {CNomiDAL::MisSet, "[1045] Access denied",
         QStringLiteral("本地数据库设置有误，查询未完成，请通知管理员：[1045] Access denied")},
        {CNomiDAL::PermanentFailure, "[1146] Table 'netbar.shortmessage' doesn't exist",
         QStringLiteral("本地数据库拒绝了查询：[1146] Table 'netbar.shortmessage' doesn't exist")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // A message is stored in each round, so the 0 rows below result from the failure and not
        // from an empty store.
        host.stored = {{1, 0, 7, QStringLiteral("10.0.0.1"), QStringLiteral("PC01"), QStringLiteral("一"),
                        QStringLiteral("2024-05-17 10:00:00")}};
        host.messageFailure = {c.kind, QString::fromUtf8(c.reason)};
        msgView.Query();
        ASSERT_TRUE(readEnds(msgView));
        EXPECT_EQ(msgView.List()->rowCount(), 0);
        EXPECT_EQ(msgView.Result()->text(), c.expected);
    }
}

TEST_F(ViewsTest, UnlockDialogRefusesAnEmptyPassword)
{
    CUnlockScreenDlg dialog;
    dialog.show();
    // The slot is called by name through the meta-object. Within one thread this runs directly, so
    // the dialog's state can be checked on the next line: with no password it stays open.
    QMetaObject::invokeMethod(&dialog, "accept");
    EXPECT_TRUE(dialog.isVisible());
    dialog.PasswordEdit()->setText(QStringLiteral("pw"));
    dialog.accept();
    // The value 1 is QDialog::Accepted.
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(dialog.GetPassword(), QStringLiteral("pw"));
}

} // namespace

// ---- the windows in both languages ----

#include "shots.h"
#include "ui/base/looks.h"

// The add-terminal, message and unlock dialogs and the terminal view with a
// few terminals, drawn in Chinese and English and checked for overlapping,
// cut and untranslated texts.
TEST_F(ViewsTest, WindowsInBothLanguages)
{
    nomi::ui::ApplyLook(nomi::ui::kDefaultLook);
    Add(WithMember(Terminal(QStringLiteral("T0001"), QStringLiteral("10.0.0.1")), 11, QStringLiteral("王五"), 1250));
    Add(Terminal(QStringLiteral("T0002"), QStringLiteral("10.0.0.2")));
    shots::Options data;
    // These texts come from the data and stay Chinese in either language, so they must not be
    // reported as untranslated.
    data.dataTexts = {QStringLiteral("王五"), QStringLiteral("会员"), QStringLiteral("大厅"), QStringLiteral("包房")};
    for (shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        ASSERT_TRUE(shots::LoadLanguage(language));
        {
            CDlgAddTerm dialog(&server->GetComputerList(), {});
            dialog.show();
            shots::Check(&dialog, QStringLiteral("terminals"), QStringLiteral("addterminal"), language, data);
        }
        {
            CShortMsgDlg dialog(server.get());
            // The dialog is drawn without its menus, as in the message test above.
            dialog.SetShowMenus(false);
            dialog.show();
            shots::Check(&dialog, QStringLiteral("terminals"), QStringLiteral("shortmessage"), language, data);
        }
        {
            CUnlockScreenDlg dialog;
            dialog.show();
            shots::Check(&dialog, QStringLiteral("terminals"), QStringLiteral("unlock"), language, data);
        }
        // The message view after a read that failed, the server's words
        // whole.
        {
            // The failure must be set before Query, and the read must have ended before the window
            // is checked, or the picture would lack the server's words.
            host.messageFailure = {CNomiDAL::MisSet, QStringLiteral("[1142] SELECT command denied to user "
                                                                    "'nomi'@'localhost' for table 'clientshortmsg'")};
            CShortMsgView view(server.get());
            view.resize(1000, 300);
            view.show();
            view.InitialUpdate();
            view.Query();
            ASSERT_TRUE(readEnds(view));
            shots::Check(&view, QStringLiteral("terminals"), QStringLiteral("messages-failed"), language, data);
            // The host is shared by the whole test, so the failure is cleared again for whatever
            // reads next.
            host.messageFailure = {};
        }
    }
    // Chinese is restored for the tests that follow, which compare Chinese texts.
    ASSERT_TRUE(shots::LoadLanguage(shots::Chinese));
}
