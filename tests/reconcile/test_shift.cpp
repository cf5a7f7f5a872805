// One shift at the desk, run through the dialogs the cashier uses against the
// simulated center and the café's database: an account opened with its
// deposit and a package, a credit and its correction, a prepaid card's
// credit, a direct credit, bundle time, a temporary user's check-out with its
// refund, goods sold for cash and to an account, a return, goods for points,
// a point card sold on the platform's page, a room check-out, a stock-in,
// then the hand-over. Every operation's amount must be the same in the
// center's books, the database rows, the receipts, the output bar and the
// shift's figures, ticket and A4 report (whose every total is the sum of the
// rows printed above it). The same shift runs again with the database
// refusing the rows of each operation in turn: once it takes rows again and
// the pending rows are written, every row is there once and the figures
// agree. The operations are in shift_operations.cpp, the checks of the
// books in shift_books.cpp.

#include "shiftfixture.h"

void ReconcileTest::AdjustCenterFixture(QJsonObject& fixture)
{
    CheckOutTest::AdjustCenterFixture(fixture);
    QJsonArray goods = fixture.value(QStringLiteral("goods")).toArray();
    goods.append(QJsonObject{{QStringLiteral("code"), QStringLiteral("GUM")},
                             {QStringLiteral("name"), QStringLiteral("口香糖")},
                             {QStringLiteral("price"), kGumPrice},
                             {QStringLiteral("stores"), QJsonObject{{QStringLiteral("1"), 100}}}});
    goods.append(QJsonObject{{QStringLiteral("code"), QStringLiteral("CHIPS")},
                             {QStringLiteral("name"), QStringLiteral("薯片")},
                             {QStringLiteral("price"), 500},
                             {QStringLiteral("stores"), QJsonObject{{QStringLiteral("1"), 5}}}});
    fixture.insert(QStringLiteral("goods"), goods);
    QJsonArray bundles = fixture.value(QStringLiteral("bundles")).toArray();
    bundles.append(QJsonObject{{QStringLiteral("id"), 21}, {QStringLiteral("classId"), 1},
                               {QStringLiteral("pcClass"), 1}, {QStringLiteral("type"), 1},
                               {QStringLiteral("start"), QStringLiteral("100000")},
                               {QStringLiteral("end"), QStringLiteral("180000")},
                               {QStringLiteral("timePass"), 8}, {QStringLiteral("price"), kBundle},
                               {QStringLiteral("description"), QStringLiteral("offer 21")}});
    fixture.insert(QStringLiteral("bundles"), bundles);
    QJsonArray members = fixture.value(QStringLiteral("members")).toArray();
    members.append(QJsonObject{{QStringLiteral("memberId"), kRoomGuest},
                               {QStringLiteral("cardId"), 3000 + kRoomGuest},
                               {QStringLiteral("serialNum"), QStringLiteral("G0000004")},
                               {QStringLiteral("username"), QStringLiteral("g0000004")},
                               {QStringLiteral("classId"), 2},
                               {QStringLiteral("cash"), kRoomBalance},
                               {QStringLiteral("deposit"), kRoomDeposit}});
    fixture.insert(QStringLiteral("members"), members);
    fixture.insert(QStringLiteral("pointCards"),
                   QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("PC30")},
                                          {QStringLiteral("name"), QStringLiteral("点卡30")},
                                          {QStringLiteral("price"), kPointCard}}});
    fixture.insert(QStringLiteral("pointCardPayKey"), kPayKey);
    QJsonArray cards = fixture.value(QStringLiteral("prepaidCards")).toArray();
    cards.append(QJsonObject{{QStringLiteral("category"), QStringLiteral("ZS")},
                             {QStringLiteral("serial"), QStringLiteral("20000001")},
                             {QStringLiteral("password"), QStringLiteral("33333333")},
                             {QStringLiteral("amount"), kCardCredit}});
    fixture.insert(QStringLiteral("prepaidCards"), cards);
}

void ReconcileTest::SetUp()
{
    CheckOutTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
        return;
    for (const char* sql : {
             "delete from commodity", "delete from commoditygroup", "delete from commodityunit",
             "delete from retailprice", "delete from storetotal", "delete from retailvoucher",
             "delete from retaildetail", "delete from shiftcash", "delete from netbarcashier",
             "delete from cardcredited", "delete from cardopen", "delete from member",
             "insert into commoditygroup values ('G2', '零食', '')",
             "insert into commodityunit values ('U1', '瓶'), ('U2', '箱')",
             "insert into commodity (commodityCode, commodityName, groupId, barCode, storeUnit, retailUnit, "
             "unitMultiple, contractPrice) values ('GUM', '口香糖', 'G2', '6904GUM', 'U2', 'U1', 1, 100), "
             "('TEA', '茶', 'G2', 'TEA', 'U2', 'U1', 1, 300), ('CHIPS', '薯片', 'G2', '6903CHIPS', 'U1', 'U1', 1, 300)",
             "insert into retailprice values ('GUM', 145, 0), ('TEA', 400, 0), ('CHIPS', 500, 50)",
             "insert into storetotal (storeId, commodityCode, remainQuantity) values (1, 'GUM', 100), "
             "(1, 'CHIPS', 5)",
             "insert into netbarcashier (netBarId, userId) values (12345, 'alice')",
             "delete from SM_TermInfo",
             "insert into SM_TermInfo (termId, pcClass) values ('R3-01', 3), ('R3-02', 3)",
         })
        ASSERT_EQ(db().exec(QString::fromUtf8(sql)), QString()) << sql;
    for (const char* name : {"Shopping0.txt", "ShiftCash0.txt"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(NOMI_TEMPLATE_DIR "/") + QLatin1String(name),
                                m_dir.filePath(QStringLiteral("NomiConfig/PrintTemplate/") + QLatin1String(name))));
    m_rights->SetRights(QStringLiteral("NOMIP_STOREIN,NOMIP_RETAIL,NOMIP_RETAILRETURN,NOMIP_RETAILPOINT"), 0);
    nomi::core::setCashierState(std::make_shared<OnDuty>());
    ASSERT_TRUE(QFile::copy(QStringLiteral(NOMI_TEMPLATE_DIR "/BundleTime.txt"),
                            m_dir.filePath(QStringLiteral("NomiConfig/PrintTemplate/BundleTime.txt"))));
    CDlgBundleTime::SetReloginPause(0);
    // The classes as the center has them: 1 member (card cost 10, deposit
    // 20), 2 temporary (deposit 5); openings are temporary accounts with
    // the default password, and print their receipt.
    m_netBar->SetUserClasses({CMemberClassInfo{2, QStringLiteral("临时卡"), 0, kRegDeposit, 0},
                              CMemberClassInfo{1, QStringLiteral("会员"), 1000, 2000, 1}});
    m_settings->SetDefUserClassID(2);
    m_settings->SetTempPasswordType(2);
    m_settings->SetTempDefPassword(QStringLiteral("8888"));
    m_settings->SetPrintTicketOpenTemp(1);
    for (const char* name : {"Register.txt", "RegisterAndBundleTime.txt"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(NOMI_TEMPLATE_DIR "/") + QLatin1String(name),
                                m_dir.filePath(QStringLiteral("NomiConfig/PrintTemplate/") + QLatin1String(name))));
    CNetbarBundleTime::GetInstance()->LoadOffers();
    m_netBar->SetBundleTimeUseBalance(1); // paid from the account
    m_settings->SetPrintTicketCreditMember(1);
    m_settings->SetPrintTicketReturnTemp(1);
    m_settings->SetShiftReportType(1); // the ticket
    m_settings->SetPrintShiftReport(1);
    putOnline(kRefundTemp, QStringLiteral("R0000001"), 2, QStringLiteral("C-02"), kTempBalance);
    m_cashBefore = m_sim->stateValue(QStringLiteral("member:1001:cash"));
    m_pointsAtStart = m_sim->stateValue(QStringLiteral("member:1001:points"));
}

void ReconcileTest::TearDown()
{
    CNetbarBundleTime::DestroyInstance();
    CloseJXCMainDlg();
    nomi::core::setCashierState(nullptr);
    CheckOutTest::TearDown();
}

// Runs the shift; with `refuse`, each operation's table refuses inserts
// while it runs. The receipts printed by each operation, by name.
void ReconcileTest::runShift(bool refuse)
{
    static const Operation operations[] = {
        {"registration", "cardopen", &ReconcileTest::registration},
        {"credit", "credited", &ReconcileTest::credit},
        {"credit correction", "credited", &ReconcileTest::creditCorrection},
        {"card credit", "cardcredited", &ReconcileTest::cardCredit},
        {"direct credit", nullptr, &ReconcileTest::directCredit}, // no row of its own
        {"bundle time", nullptr, &ReconcileTest::bundleTime},     // no row of its own
        {"temporary user's check-out", "returned", &ReconcileTest::temporaryUserCheckOut},
        {"goods for cash", "retaildetail", &ReconcileTest::cashSale},
        {"point card", nullptr, &ReconcileTest::pointCardSale}, // no row of its own
        {"goods to an account", "retailvoucher", &ReconcileTest::accountSale},
        {"goods return", "retaildetail", &ReconcileTest::goodsReturn, true},
        {"point exchange", "retailvoucher", &ReconcileTest::pointExchange},
        {"room check-out", "returned", &ReconcileTest::roomCheckOut},
        {"stock-in", "storetotal", &ReconcileTest::stockIn},
        {"hand-over", "shiftcash", &ReconcileTest::handOver},
    };
    newReceipts();
    for (const Operation& op : operations) {
        SCOPED_TRACE(op.name);
        if (op.afterPendingPass)
            nomi::center::CPendingRows::Complete();
        std::unique_ptr<dbtest::RefusedInsert> refused;
        if (refuse && op.refused) {
            refused = std::make_unique<dbtest::RefusedInsert>(db(), op.refused);
            ASSERT_EQ(refused->error(), QString()) << op.name;
        }
        (this->*op.run)();
        if (HasFatalFailure())
            return;
        m_receiptsOf[QLatin1String(op.name)] = newReceipts().join(QStringLiteral("\n----\n"));
    }
    if (refuse) {
        EXPECT_EQ(nomi::center::CPendingRows::Complete(), 0) << "rows still pending with the database back";
    }
    EXPECT_EQ(nomi::center::CPendingRows::Count(), 0);
}

TEST_F(ReconcileTest, AShiftReconciles)
{
    ASSERT_NO_FATAL_FAILURE(runShift(false));
    checkTheBooks();
    EXPECT_EQ(m_handOverBoxes, (QStringList{QStringLiteral("alice，您确定要下班吗？"),
                                            QStringLiteral("alice，您已成功下班！谢谢！")}));
}

TEST_F(ReconcileTest, AShiftReconcilesWithEachOperationsRowsRefusedOnce)
{
    ASSERT_NO_FATAL_FAILURE(runShift(true));
    checkTheBooks();
}
