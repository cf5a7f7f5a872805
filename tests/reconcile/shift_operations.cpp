// The shift's operations, as the cashier does them through the dialogs
// and the goods window's pages, each with the checks of its own window.

#include "shiftfixture.h"

// A temporary account opened with its deposit and a package.
void ReconcileTest::registration()
{
    CRegisterDlg dialog;
    dialog.show();
    // The cast gives null for a control of another type and the result is used unchecked, so a
    // wrong id stops the test with a crash and not with a message.
    auto edit = [&](int id) { return qobject_cast<QLineEdit*>(dialog.GetDlgItem(id)); };
    edit(CRegisterDlg::IDC_NETID)->setText(QStringLiteral("reg00001"));
    edit(CRegisterDlg::IDC_NAME_EDIT)->setText(QStringLiteral("张三"));
    edit(CRegisterDlg::IDC_ID_NUMBER)->setText(QStringLiteral("110101199001011234"));
    qobject_cast<QComboBox*>(dialog.GetDlgItem(CRegisterDlg::IDC_SEX))->setCurrentIndex(1);
    auto* bundle = qobject_cast<QComboBox*>(dialog.GetDlgItem(CRegisterDlg::IDC_BUNDLE));
    // The package is found by its stored value and not by its position, so the order of the list
    // does not matter. findData() gives -1 when it is not offered.
    const int index = bundle->findData(13);
    ASSERT_GE(index, 0) << "registration: the package is not offered";
    bundle->setCurrentIndex(index);
    // Setting the index from code does not emit activated(), which Qt sends for a user's choice.
    // It is emitted by hand so that the dialog reacts as it would to the cashier.
    emit bundle->activated(index);
    EXPECT_EQ(edit(CRegisterDlg::IDC_AMOUNT)->text(), yuan(kRegDeposit + kRegBundle))
        << "registration: the preset amount (deposit and package)";
    // The preset is replaced after it has been checked, so the rest of the run works with kRegPaid
    // and not with the proposed amount.
    edit(CRegisterDlg::IDC_AMOUNT)->setText(yuan(kRegPaid));
    // Has to exist before the click, because message boxes open while click() is still running.
    BoxAnswers boxes;
    qobject_cast<QAbstractButton*>(dialog.GetDlgItem(IDOK))->click();
    // The number is assigned during the registration, so it is kept for the later checks that look
    // the member up by it. The test cannot go on without one.
    m_newMember = dialog.MemberId();
    ASSERT_GT(m_newMember, 0) << "registration: not opened: " << tipText(dialog).toStdString();
}

// Books the amount that creditCorrection() later changes, so it has to run first. The correction
// also expects to find exactly one credit listed for A1000001.
void ReconcileTest::credit()
{
    TestCreditDlg dialog;
    open(dialog, QStringLiteral("A1000001"));
    CreditTest::credit(dialog, yuan(kCredit));
    EXPECT_EQ(endResult(dialog), IDOK) << "credit: the dialog did not end with OK";
}

// The credit changed to another amount in the credit correction.
void ReconcileTest::creditCorrection()
{
    ReverseDlg dialog;
    dialog.SetNetId(QStringLiteral("A1000001"), true);
    // A wait of zero keeps the test from sitting out the pause between tries.
    dialog.SetRetryWait(std::chrono::milliseconds(0));
    dialog.show();
    // Both conditions are needed: the button pressed below sits in row 0 of the list, and the
    // change needs the member the query found.
    ASSERT_TRUE(waitFor([&] { return dialog.CreditList()->GetItemCount() == 1 && dialog.m_nMemberId != 0; }))
        << "credit correction: the duty's credit is not listed";
    // The answers are queued before the click, in the order the dialogs appear: first the new
    // amount, then the confirmation. A modal dialog holds up click() until it is closed, so
    // nothing after the click could answer it.
    ModalAnswer modal;
    modal.then([](QDialog& d) {
        auto& amount = static_cast<CCashierDialog&>(d);
        qobject_cast<QLineEdit*>(amount.GetDlgItem(CDlgCreditModify::IDC_NEW_AMOUNT))->setText(yuan(kCorrected));
        qobject_cast<QAbstractButton*>(amount.GetDlgItem(IDOK))->click();
    });
    modal.answer(IDOK); // the confirmation
    // Presses the button inside the list's first row, as the cashier would, so the row and the
    // column belong to the checked path.
    qobject_cast<QAbstractButton*>(dialog.CreditList()->GetCellControl(0, CCreditReverseDlg::kChangeColumn))->click();
    EXPECT_TRUE(waitFor([&] { return modal.done(); })) << "credit correction: the dialogs did not show";
    EXPECT_EQ(modal.unexpected, 0) << modal.boxes.join(QLatin1Char('\n')).toStdString();
    // Read after the change, so the text shows whether the list was refreshed. checkTheBooks()
    // compares it with the corrected amount.
    m_screens[QStringLiteral("credit correction")] = dialog.CreditList()->GetItemText(0, 1);
}

// A prepaid card from the card list (cards.txt) credited to A1000001;
// its line leaves the list when the dialog closes.
void ReconcileTest::cardCredit()
{
    {
        // The inner block closes the file, so its content is on disk before the dialog reads it.
        // Truncating drops cards left by an earlier step.
        QFile file(m_dir.filePath(QStringLiteral("NomiConfig/cards.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The list is written in the ANSI code page, in which it is also read back below. The
        // second line has its values in the order of the heading: type, level, number, face value,
        // password and expiry.
        file.write(nomi::platform::toAnsi(QStringLiteral("类型,级别,卡号,面值,密码,有效期\r\n"
                                                         "ZS,1,20000001,%1,33333333,2024-06-30 00:00:00")
                                              .arg(yuan(kCardCredit))));
    }
    {
        // The block ends the dialog's life before the file is read again. Reading the list inside
        // the block would still find the used card.
        CNDCardCreditDlg dialog;
        dialog.show();
        qobject_cast<QLineEdit*>(dialog.GetDlgItem(CNDCardCreditDlg::IDC_NETID))->setText(QStringLiteral("A1000001"));
        qobject_cast<QAbstractButton*>(dialog.GetDlgItem(CNDCardCreditDlg::IDC_QUERY))->click();
        qobject_cast<QAbstractButton*>(dialog.GetDlgItem(CNDCardCreditDlg::IDC_READ_CARD))->click();
        // Compares the value on the screen with the one written to the file, before anything is
        // booked.
        EXPECT_EQ(GetWindowText(dialog.GetDlgItem(CNDCardCreditDlg::IDC_AMOUNT)), yuan(kCardCredit))
            << "card credit: the card's value as read";
        BoxAnswers boxes;
        qobject_cast<QAbstractButton*>(dialog.GetDlgItem(CNDCardCreditDlg::IDC_CREDIT))->click();
        EXPECT_TRUE(tipText(dialog).endsWith(QStringLiteral("操作成功"))) << "card credit: " << tipText(dialog).toStdString();
    }
    // The whole file is kept, so checkTheBooks() sees both that the card is gone and that the
    // heading is still there.
    QFile file(m_dir.filePath(QStringLiteral("NomiConfig/cards.txt")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    m_screens[QStringLiteral("card list")] = nomi::platform::fromAnsi(file.readAll());
}

// The account's cash part raised in the direct credit dialog.
void ReconcileTest::directCredit()
{
    CNDCreditDirectDlg dialog;
    dialog.show();
    auto edit = [&](int id) { return qobject_cast<QLineEdit*>(dialog.GetDlgItem(id)); };
    auto press = [&](int id) { qobject_cast<QAbstractButton*>(dialog.GetDlgItem(id))->click(); };
    edit(CNDCreditDirectDlg::IDC_NETID)->setText(QStringLiteral("A1000001"));
    // The account is queried before the operation is filled in, as the dialog's cash field is
    // compared with the center's balance further down.
    press(CNDCreditDirectDlg::IDC_QUERY);
    qobject_cast<QComboBox*>(dialog.GetDlgItem(CNDCreditDirectDlg::IDC_OPERATION))->setCurrentIndex(0); // add
    qobject_cast<QComboBox*>(dialog.GetDlgItem(CNDCreditDirectDlg::IDC_ACCOUNT_TYPE))->setCurrentIndex(0); // cash
    edit(CNDCreditDirectDlg::IDC_AMOUNT)->setText(yuan(kDirect));
    // Taken right before the booking, so the check below depends on this operation alone and not
    // on the credits and purchases made earlier.
    const qint64 before = m_sim->stateValue(QStringLiteral("member:1001:cash"));
    press(IDOK);
    EXPECT_TRUE(tipText(dialog).endsWith(QStringLiteral("操作成功"))) << "direct credit: " << tipText(dialog).toStdString();
    // Shows that the dialog's own cash field was brought up to date after the booking, in addition
    // to the success message.
    EXPECT_EQ(GetWindowText(dialog.GetDlgItem(CNDCreditDirectDlg::IDC_CASH)), yuan(before + kDirect))
        << "direct credit: the dialog's cash after the operation";
}

void ReconcileTest::bundleTime()
{
    // The fixed time, noon on a set day, keeps the offers independent of when the test runs. The
    // clock is declared before the dialog and so outlives it.
    nomi::platform::ManualClock clock(QDateTime(QDate(2024, 1, 1), QTime(12, 0)));
    BundleDlg dialog;
    dialog.SetClock(clock);
    dialog.SetNetId(QStringLiteral("A1000001"), true);
    dialog.show();
    // The member and the offers arrive some time after show(), and row 0 can be selected only when
    // both are there.
    ASSERT_TRUE(waitFor([&] { return dialog.m_nMemberId != 0 && dialog.List()->rowCount() > 0; }))
        << "bundle time: no offers";
    // checkTheBooks() looks for the receipt of this purchase, so printing has to be switched on.
    static_cast<QCheckBox*>(dialog.GetDlgItem(CDlgBundleTime::IDC_PRINTCHECK))->setChecked(true);
    dialog.List()->selectRow(0);
    // Selecting the row from code does not run what a mouse click triggers, so the first cell is
    // clicked at its center as well.
    QTest::mouseClick(dialog.List()->viewport(), Qt::LeftButton, {},
                      dialog.List()->visualItemRect(dialog.List()->item(0, 0)).center());
    BoxAnswers boxes;
    dialog.OnCommand(IDOK);
    // The purchase is judged by the center's own state and not by the dialog, so a window that
    // merely closes does not count as success.
    EXPECT_TRUE(waitFor([&] { return m_sim->stateValue(QStringLiteral("member:1001:bundle")) == 21; }))
        << "bundle time: not bought";
}

void ReconcileTest::temporaryUserCheckOut()
{
    ReturnDlg dialog;
    dialog.SetNetId(QStringLiteral("R0000001"));
    dialog.show();
    // The member id stays 0 until the query is answered. Pressing OK earlier would check out
    // nobody.
    ASSERT_TRUE(waitFor([&] { return dialog.m_nMemberId != 0; })) << "check-out: no query answer";
    static_cast<QAbstractButton*>(dialog.GetDlgItem(IDOK))->click();
    // The closed dialog is the sign of success here. The amounts paid out are compared later, in
    // the returned rows, on the receipt and in the output bar.
    EXPECT_TRUE(waitFor([&] { return !dialog.isVisible(); })) << "check-out: the dialog stayed open";
}

// A member in the online-member list, in room 3 of A1000001.
void ReconcileTest::seatInRoom(int memberId, const QString& netId, int classId)
{
    // Puts the member in the online list and in the terminals' seats, with the same terminal name
    // in both, so that either one leads to the other.
    CActiveMember m;
    m.memberId = memberId;
    m.netId = netId;
    m.name = netId.toLower();
    m.idNumber = QStringLiteral("ID-%1").arg(memberId);
    m.userClassId = classId;
    m.pcClass = kRoom;
    // The room belongs to A1000001, whoever sits in it. Using the same owner for the member and
    // the guest is what puts them in one room.
    m.roomMemberId = memberstest::kMember;
    m.termId = QStringLiteral("T-%1").arg(memberId);
    m_list->AddOrUpdate(m, false);
    m_terminals->seats[memberId] = {m.termId, QStringLiteral("127.0.0.2")};
}

// Room 3, opened for A1000001 with a temporary guest in it, checked out
// from the room list.
void ReconcileTest::roomCheckOut()
{
    // Both are seated before the room is opened, the owner with class 1 and the guest with class
    // 2.
    seatInRoom(memberstest::kMember, QStringLiteral("A1000001"), 1);
    seatInRoom(kRoomGuest, QStringLiteral("G0000004"), 2);
    CRoomCheckinMethod checkin;
    checkin.SetMemberId(quint32(memberstest::kMember));
    checkin.SetText(QStringLiteral("pcClass"), QString::number(kRoom));
    // The room is opened by a direct call to the cashier and not through a window, because just
    // the check-out is under test. A status other than 0 ends the test here.
    m_cashier->RoomCheckin(checkin);
    ASSERT_EQ(checkin.GetStatus(), 0) << "room check-out: the room did not open";

    RoomDlg dialog;
    dialog.SetNetId(QString(), false);
    dialog.SetDelays(0, 0);
    dialog.show();
    // Looks for the room by its number, as its row in the list is not known beforehand, and gives
    // null while it is not listed. It therefore serves as the wait condition and is called again
    // for the click, which then uses the button as it is at that moment.
    auto checkOutButton = [&]() -> QAbstractButton* {
        for (int i = 0; i < dialog.Rooms().size(); ++i)
            if (dialog.Rooms()[i].pcClass == kRoom)
                return qobject_cast<QAbstractButton*>(
                    dialog.RoomList()->GetCellControl(i, CNetbarRoomDlg::kCheckOutColumn));
        return nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return checkOutButton() != nullptr; })) << "room check-out: the room is not listed";
    ModalAnswer modal;
    modal.answer(IDOK); // what to pay out
    checkOutButton()->click();
    EXPECT_TRUE(waitFor([&] { return modal.done(); })) << "room check-out: nothing told the cashier to pay out";
    // The boxes are joined by line breaks and compared as a whole later, so a second, unplanned
    // message would make that check fail.
    m_screens[QStringLiteral("room check-out")] = modal.boxes.join(QLatin1Char('\n'));
}

CJXCSellDlg* ReconcileTest::sellPage()
{
    ShowJXCMainDlg();
    CJXCMainDlg* window = JXCMainDlg();
    // Gives null when the window is missing or does not appear in time. The caller has to check
    // for that before using the page.
    return window && QTest::qWaitForWindowExposed(window) ? window->SellPage() : nullptr;
}

// Sells GUM for cash or to the account of A1000001. The account sale has to come before
// goodsReturn(), which takes part of it back.
void ReconcileTest::sell(int quantity, bool toAccount)
{
    CJXCSellDlg* page = sellPage();
    ASSERT_TRUE(page) << "goods: no sale page";
    // Calls the timer's handler directly, so the test does not have to wait for the timer.
    page->OnEnterTimer();
    static_cast<QLineEdit*>(GetDlgItem(page, CJXCSellDlg::IDC_CODE))->setText(QStringLiteral("GUM"));
    page->OnLookup();
    static_cast<QLineEdit*>(GetDlgItem(page, CJXCSellDlg::IDC_QUANTITY))->setText(QString::number(quantity));
    page->OnAdd();
    // Exactly one line also means that nothing was left on the page by an earlier sale, which
    // would otherwise be booked along with this one.
    ASSERT_EQ(page->Lines().size(), 1u) << "goods: the line was not taken";
    static_cast<QCheckBox*>(GetDlgItem(page, CJXCSellDlg::IDC_PRINT))->setChecked(true);
    static_cast<QComboBox*>(GetDlgItem(page, CJXCSellDlg::IDC_PAYTYPE))->setCurrentIndex(toAccount ? 1 : 0);
    // The account and its password are filled in for an account sale alone; a cash sale has no
    // member, and its voucher carries member 0.
    if (toAccount) {
        static_cast<QLineEdit*>(GetDlgItem(page, CJXCSellDlg::IDC_ACCOUNT))->setText(QStringLiteral("A1000001"));
        static_cast<QLineEdit*>(GetDlgItem(page, CJXCSellDlg::IDC_PASSWORD))->setText(QStringLiteral("1234"));
    }
    page->OnCheckout();
    // The page empties its lines once the sale is booked, so lines still there mean a refusal, and
    // the tip text gives the reason.
    EXPECT_TRUE(page->Lines().empty()) << "goods: the sale was not booked: " << tipText(*page).toStdString();
}

// A point card bought on the platform's page: the desk hands the
// pay-card platform its element, and the platform's "vek" link becomes
// the signed request to the verify page, as the pay-card dialog sends it.
void ReconcileTest::pointCardSale()
{
    // Points the platform's address at the simulated center before the platform is started, so the
    // element handed over leads back to this test.
    m_netBar->SetIncrementHost(QStringLiteral("127.0.0.1:%1").arg(m_sim->port()));
    ASSERT_EQ(nomi::center::CCashierOps::InitPayCardPlatform(), 1) << "point card: the platform was not started";
    // last() must not be called on an empty list, so this has to stop the test and not just note a
    // failure.
    ASSERT_FALSE(m_payCard->elements.isEmpty());
    nomi::vekpcp::PayCardParams params;
    ASSERT_EQ(nomi::vekpcp::ParsePayCardXml(m_payCard->elements.last(), &params), nomi::vekpcp::XmlResult::Ok);
    const QString link =
        QStringLiteral("vek://127.0.0.1:%1/netbar/common/buy.jsp?card=PC30&member=1001").arg(m_sim->port());
    // The body is built from the parsed element, the link and the current time with kPayKey, so it
    // belongs to this moment and cannot be prepared in advance.
    const QByteArray body =
        nomi::vekpcp::BuildVerifyBody(params, link, QDateTime::currentSecsSinceEpoch(), kPayKey);
    const QUrl address(nomi::vekpcp::VerifyPageAddress(params));
    QTcpSocket socket;
    socket.connectToHost(address.host(), quint16(address.port()));
    ASSERT_TRUE(socket.waitForConnected(5000)) << "point card: no verify page";
    // The request is written by hand on a plain socket. Content-Length counts the bytes of the
    // encoded body, and the empty line ends the headers.
    socket.write("POST " + address.path().toLatin1() + " HTTP/1.1\r\nHost: " + address.host().toLatin1() +
                 "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray answer;
    // Reads until the other side closes the connection or stays silent for five seconds, since the
    // length of the answer is not evaluated.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    // Fetches what arrived together with the closing of the connection, which the loop leaves
    // behind once the state has changed.
    answer += socket.readAll();
    const QString page = nomi::platform::fromAnsi(answer); // the platform answers in GBK
    EXPECT_TRUE(page.contains(QStringLiteral("id=\"done\""))) << "point card: not sold: " << page.toStdString();
    m_screens[QStringLiteral("point card")] = page;
}

void ReconcileTest::stockIn()
{
    CJXCStoreDlg page;
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // Answers the commodity chooser with "nothing chosen", so that no dialog can hold up the run.
    // The codes typed below have to be found without it.
    page.SetSelectionRunner([](CJXCCommoditySelDlg&) { return false; });
    // Ten GUM at 1.00 and four TEA at 3.00 make 10.00 + 12.00 = 22.00 yuan. A change to this list
    // also changes the stock figures and the stock-in total checked later.
    for (const auto& [code, price, quantity] : {std::tuple{"GUM", "1.00", 10}, std::tuple{"TEA", "3.00", 4}}) {
        page.OnEnterTimer();
        static_cast<QLineEdit*>(GetDlgItem(&page, CJXCStoreDlg::IDC_CODE))->setText(QLatin1String(code));
        page.OnFind();
        static_cast<QLineEdit*>(GetDlgItem(&page, CJXCStoreDlg::IDC_PRICE))->setText(QLatin1String(price));
        static_cast<QLineEdit*>(GetDlgItem(&page, CJXCStoreDlg::IDC_QUANTITY))->setText(QString::number(quantity));
        static_cast<QLineEdit*>(GetDlgItem(&page, CJXCStoreDlg::IDC_RETAIL_QUANTITY))->setText(QStringLiteral("0"));
        page.OnAdd();
    }
    // Both goods must be on the page before booking, otherwise one missing row would show up later
    // only as a wrong total.
    ASSERT_EQ(page.Rows().size(), 2) << "stock-in: " << tipText(page).toStdString();
    page.OnBook();
    EXPECT_TRUE(page.Rows().isEmpty()) << "stock-in: not booked: " << tipText(page).toStdString();
    // The status line read as one line: the total may wrap before its amount.
    m_screens[QStringLiteral("stock-in")] = GetWindowText(GetDlgItem(&page, CJXCStoreDlg::IDC_STATUS)).remove(u'\n');
}

// Part of the account sale taken back on the return page.
void ReconcileTest::goodsReturn()
{
    // The highest voucher number with retailType 1 and payType 2 is the latest sale to an account.
    // The chooser below is searched for this number.
    const QString sale =
        row(QStringLiteral("select max(voucherNo) from retailvoucher where retailType = 1 and payType = 2"));
    ShowJXCMainDlg();
    CJXCMainDlg* window = JXCMainDlg();
    ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window)) << "goods return: no goods window";
    window->Tabs()->setCurrentIndex(CJXCMainDlg::TabReturn);
    auto* page = qobject_cast<CJXCReturnDlg*>(window->Page(CJXCMainDlg::TabReturn));
    ASSERT_TRUE(page) << "goods return: no return page";
    ModalAnswer modal;
    // Runs while OnChooseVoucher() waits for the dialog. If another kind of dialog opens, the cast
    // gives null and the missing voucher is reported.
    modal.then([&](QDialog& dialog) {
        auto* chooser = qobject_cast<CJXCVoucherNoDlg*>(&dialog);
        QTreeWidgetItem* voucher = chooser ? chooser->VoucherRow(sale) : nullptr;
        EXPECT_TRUE(voucher) << "goods return: the sale " << sale.toStdString() << " is not offered";
        if (voucher && voucher->childCount() == 1) {
            chooser->OnSelect(voucher);
            // The amount is turned into pieces by dividing it by the price, so kGoodsReturn has to
            // be a whole multiple of kGumPrice.
            qobject_cast<QSpinBox*>(chooser->QuantityEditor(voucher->child(0)))->setValue(kGoodsReturn / kGumPrice);
            static_cast<QAbstractButton*>(GetDlgItem(chooser, IDOK))->click();
        }
        // If the dialog is still open, because the voucher was missing or OK was refused, it is
        // closed here. Otherwise OnChooseVoucher() would not return and the test would hang.
        if (dialog.isVisible())
            dialog.reject();
    });
    page->OnChooseVoucher();
    EXPECT_TRUE(waitFor([&] { return modal.done(); })) << "goods return: no voucher chooser";
    ASSERT_EQ(page->Lines().size(), 1u) << "goods return: no line to return";
    // Read before the return is booked, because a successful booking clears the page's lines.
    m_screens[QStringLiteral("goods return")] = GetWindowText(GetDlgItem(page, CJXCReturnDlg::IDC_AMOUNT));
    page->OnReturn();
    EXPECT_TRUE(page->Lines().empty()) << "goods return: not booked: " << tipText(*page).toStdString();
}

// Goods for the member's points on the exchange page.
void ReconcileTest::pointExchange()
{
    ShowJXCMainDlg();
    CJXCMainDlg* window = JXCMainDlg();
    ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window)) << "point exchange: no goods window";
    window->Tabs()->setCurrentIndex(CJXCMainDlg::TabExchange);
    auto* page = qobject_cast<CJXCExchangeDlg*>(window->Page(CJXCMainDlg::TabExchange));
    ASSERT_TRUE(page) << "point exchange: no exchange page";
    // Directs the page to the card list in the test's own folder.
    page->SetCardListPath(m_dir.filePath(QStringLiteral("NomiConfig/cards.txt")));
    page->OnLookupTimer();
    static_cast<QLineEdit*>(GetDlgItem(page, CJXCExchangeDlg::IDC_CODE))->setText(QStringLiteral("CHIPS"));
    page->OnLookup();
    static_cast<QLineEdit*>(GetDlgItem(page, CJXCExchangeDlg::IDC_QUANTITY))->setText(QString::number(kExchanged));
    page->OnAdd();
    ASSERT_EQ(page->Lines().size(), 1u) << "point exchange: the line was not taken";
    // Read at the center after the credits and before the exchange. It serves twice: to check the
    // points earned, and as the starting value from which checkTheBooks() subtracts the price.
    m_pointsBefore = m_sim->stateValue(QStringLiteral("member:1001:points"));
    // A point a yuan credited: the corrected credit's, not the reversed one's.
    EXPECT_EQ(m_pointsBefore, m_pointsAtStart + kCorrected / 100) << "point exchange: the points credits earned";
    static_cast<QLineEdit*>(GetDlgItem(page, CNDDialogBase::IDC_NETID))->setText(QStringLiteral("A1000001"));
    // The query fills in the member's points, which are stored before OnExchange() so that they
    // show the balance the member came with.
    static_cast<QAbstractButton*>(GetDlgItem(page, CNDDialogBase::IDC_QUERY))->click();
    m_screens[QStringLiteral("point exchange")] = GetWindowText(GetDlgItem(page, CJXCExchangeDlg::IDC_MEMBER_POINTS));
    page->OnExchange();
    EXPECT_TRUE(page->Lines().empty()) << "point exchange: not booked: " << tipText(*page).toStdString();
}

void ReconcileTest::handOver()
{
    // The center's figures of the duty, as the dialog reads them.
    CShiftTotalMethod totals;
    // The request names the last transaction known on this side: its number, time and type. They
    // are loaded from storage and not typed in, so they match what the earlier operations left.
    nomi::center::CLastTranInfo last;
    last.Load();
    totals.SetUInt(QStringLiteral("LastRefNo"), quint32(last.LastRefNo));
    totals.SetText(QStringLiteral("lastTranTime"), last.LastTranTime);
    totals.SetUInt(QStringLiteral("lastTranType"), quint32(last.LastTranType));
    ASSERT_TRUE(m_cashier->ShiftTotal(totals)) << "hand-over: no ShiftTotal answer";
    ASSERT_EQ(totals.GetStatus(), 0) << "hand-over: " << totals.GetStatusText().toStdString();
    // The figures are copied out because checkTheBooks() runs after the duty has ended. A name
    // used there has to be in this list, or it reads as 0.
    for (const char* name : {"creditAmount", "returnedAmount", "cashPay", "netBarPay", "deposit", "storeInAmount",
                             "thirdPartCash", "reserveAmount", "creditCard"})
        m_totals[QLatin1String(name)] = totals.GetInt(QLatin1String(name));
    DutyDlg dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The income leaves out the reserve, the cash total adds it, and the amount handed in equals
    // that total because nothing stays for the next shift. Card credits and account sales have
    // their own rows and are not part of the cash.
    for (const auto& [id, cents] : std::initializer_list<std::pair<int, qint64>>{
             {CDlgNomiDuty::IDC_CREDIT, kCredits},
             {CDlgNomiDuty::IDC_DEPOSIT, kRegDeposit},
             {CDlgNomiDuty::IDC_STOREIN, kStockIn},
             {CDlgNomiDuty::IDC_RETURNED, kRefunds},
             {CDlgNomiDuty::IDC_CASHPAY, kCashSale},
             {CDlgNomiDuty::IDC_PAYCARD, kPointCard},
             {CDlgNomiDuty::IDC_CREDITCARD, kCardCredit},
             {CDlgNomiDuty::IDC_ACCOUNTPAY, kAccountNet},
             {CDlgNomiDuty::IDC_RESERVE, kReserve},
             {CDlgNomiDuty::IDC_INCOME, kIncome},
             {CDlgNomiDuty::IDC_CASHTOTAL, kIncome + kReserve},
             {CDlgNomiDuty::IDC_HANDIN, kIncome + kReserve},
         })
        EXPECT_EQ(dialog.Shown(id), yuan(cents)) << "hand-over: the dialog's figure " << id;
    // The deposits' row holds the deposits; no card fees, no row for them.
    EXPECT_FALSE(dialog.GetDlgItem(CDlgNomiDuty::IDC_COSTEXPENSE)->isVisible()) << "hand-over: card fees shown";
    // The A4 report of the running shift, as the report component gets it.
    const QString reportLog = m_dir.filePath(QStringLiteral("reports.jsonl"));
    // The recording component learns from this variable where to write. It is set before the click
    // that prints and removed right after, so later reports are not recorded.
    qputenv("DUTY_REPORT_LOG", QFile::encodeName(reportLog));
    nomi::platform::automation::ComponentRegistry registry;
    QString error;
    // Registers the recording component under the name of the report component, so the dialog's
    // report lands in the log file and not on a screen.
    ASSERT_TRUE(registry.registerClass({QStringLiteral("VekReport.Unity"), QStringLiteral(RECORDING_REPORT),
                                        QStringLiteral("Zh")},
                                       &error))
        << error.toStdString();
    dialog.SetComponentRegistry(registry);
    // Type 0 applies to this one click, which produces the A4 report. Type 1 is set before the
    // hand-over itself.
    m_settings->SetShiftReportType(0);
    static_cast<QAbstractButton*>(dialog.GetDlgItem(CDlgNomiDuty::IDC_PRINT_SHIFT))->click();
    m_settings->SetShiftReportType(1);
    qunsetenv("DUTY_REPORT_LOG");
    QFile log(reportLog);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << "hand-over: no A4 report shown";
    // The log has one JSON object per line, and the first line is the report just shown. Its text
    // member is what checkTheReport() builds the report from.
    m_reportXml = QJsonDocument::fromJson(log.readLine()).object().value(QStringLiteral("text")).toString();

    m_handOverBoxes.clear();
    BoxAnswers boxes;
    // Comes last because it ends the duty: the totals and the report above belong to the running
    // shift. checkTheBooks() later confirms that the cashier is off duty.
    static_cast<QAbstractButton*>(dialog.GetDlgItem(IDOK))->click();
    EXPECT_TRUE(waitFor([&] { return !dialog.isVisible(); })) << "hand-over: the dialog stayed open";
    // The texts are copied because boxes is gone when the function ends.
    m_handOverBoxes = boxes.texts;
}
