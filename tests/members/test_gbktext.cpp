// Texts the desk writes into the café's gbk tables, on the private server.
// The desk's judgement of which characters a gbk column holds is the
// server's own, character by character. A name with a character outside
// GBK is what a strict server refuses (1366) and a lenient one stores as
// "?" without a word; the registration refuses it at its field before
// anything is sent or written, whichever mode the desk's session runs in.

#include "memberdialogfixture.h"

#include "core/db/columnfit.h"
#include "core/db/dalsupport.h"
#include "core/db/nomidal.h"
#include "core/text/gbkfit.h"
#include "members/register/registerdlg.h"
#include "terminals/activememberlist.h"
#include "ui/base/controlid.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

using namespace memberstest;

namespace {

// MariaDB's default mode, and the lenient mode of an older café's server.
const QString kStrict = QStringLiteral("STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION");
const QString kLenient = QStringLiteral("NO_ENGINE_SUBSTITUTION");

// The registration with the café's online-member table in gbk, as a
// café's is; the desk's session runs in the mode of the parameter.
class GbkText : public MemberDialogTest, public ::testing::WithParamInterface<bool> {
protected:
    bool strict() const { return GetParam(); }
    const QString& mode() const { return strict() ? kStrict : kLenient; }

    void SetUp() override
    {
        MemberDialogTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(db().exec(QStringLiteral("delete from activemember")), QString());
        ASSERT_EQ(db().exec(QStringLiteral("alter table activemember convert to character set gbk")), QString());
        nomi::core::dal::forgetColumnLayouts();
        m_netBar->SetUserClasses({CMemberClassInfo{2, QStringLiteral("临时卡"), 0, 500, 0},
                                  CMemberClassInfo{1, QStringLiteral("会员"), 1000, 2000, 1}});
        m_settings->SetDefUserClassID(2);
        m_settings->SetTempPasswordType(2);
        m_settings->SetTempDefPassword(QStringLiteral("8888"));
        ASSERT_TRUE(onDuty());
        ASSERT_EQ(setDesksMode(), QString());
    }

    void TearDown() override
    {
        db().exec(QStringLiteral("set session sql_mode = @@global.sql_mode"));
        db().exec(QStringLiteral("delete from activemember"));
        db().exec(QStringLiteral("alter table activemember convert to character set utf8mb4"));
        nomi::core::dal::forgetColumnLayouts();
        MemberDialogTest::TearDown();
    }

    // Sets the mode of every session of the desk's pool (both of its
    // connections, held at once); the error, empty when set.
    QString setDesksMode()
    {
        nomi::core::dal::PooledConnection first(*m_dal);
        nomi::core::dal::PooledConnection second(*m_dal);
        for (nomi::core::dal::PooledConnection* conn : {&first, &second}) {
            if (!*conn || !conn->db()->IsOpen())
                return QStringLiteral("no connection");
            if (!conn->db()->Execute(QStringLiteral("set session sql_mode = '%1'").arg(mode())))
                return conn->db()->GetErrorDescription();
        }
        return {};
    }

    // The modes of the desk's sessions, one for each.
    QStringList desksModes()
    {
        QStringList modes;
        nomi::core::dal::PooledConnection first(*m_dal);
        nomi::core::dal::PooledConnection second(*m_dal);
        for (nomi::core::dal::PooledConnection* conn : {&first, &second}) {
            QString mode = QStringLiteral("<not read>");
            if (*conn) {
                CADORecordset rs(conn->db());
                if (rs.Open(QStringLiteral("select @@session.sql_mode as m")))
                    rs.GetFieldValue("m", mode);
            }
            modes << mode;
        }
        return modes;
    }

    template <typename T> static T* item(QWidget& dialog, int id)
    {
        return static_cast<T*>(nomi::ui::GetDlgItem(&dialog, id));
    }

    // Opens a temporary account with that name; the dialog's balloon text
    // when it refuses.
    void open(CRegisterDlg& dialog, const QString& account, const QString& name)
    {
        dialog.show();
        item<QLineEdit>(dialog, CRegisterDlg::IDC_NETID)->setText(account);
        item<QLineEdit>(dialog, CRegisterDlg::IDC_NAME_EDIT)->setText(name);
        item<QLineEdit>(dialog, CRegisterDlg::IDC_ID_NUMBER)->setText(QStringLiteral("110101199001011234"));
        item<QComboBox>(dialog, CRegisterDlg::IDC_SEX)->setCurrentIndex(1);
        item<QLineEdit>(dialog, CRegisterDlg::IDC_AMOUNT)->setText(QStringLiteral("10"));
        item<QAbstractButton>(dialog, nomi::ui::IDOK)->click();
    }
};

} // namespace

TEST_P(GbkText, ANameOutsideGbkIsRefusedAtItsFieldNeverStoredAsAQuestionMark)
{
    ASSERT_EQ(desksModes(), QStringList({mode(), mode()}));

    // The server as it is: strict refuses the row, lenient keeps "?".
    ASSERT_EQ(db().exec(QStringLiteral("set session sql_mode = '%1'").arg(mode())), QString());
    const QString error = db().exec(QStringLiteral("insert into activemember (memberId, netId, name) values (?, ?, ?)"),
                                    {9001, QStringLiteral("G0000001"), QStringLiteral("刘䶮")});
    if (strict()) {
        EXPECT_TRUE(error.contains(QLatin1String("1366")) || error.contains(QLatin1String("Incorrect string value")))
            << error.toStdString();
        EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from activemember")), QStringLiteral("0"));
    } else {
        EXPECT_EQ(error, QString());
        EXPECT_EQ(db().scalar(QStringLiteral("select name from activemember where memberId = 9001")),
                  QStringLiteral("刘?"));
    }
    ASSERT_EQ(db().exec(QStringLiteral("delete from activemember")), QString());

    // The desk: refused at the name, in words; nothing asked of the center,
    // nothing written.
    const int checks = m_sim->requestCount(QStringLiteral("IDCheckCard"));
    const int openings = m_sim->requestCount(QStringLiteral("IDRegisterNew"));
    {
        CRegisterDlg dialog;
        open(dialog, QStringLiteral("G0000002"), QStringLiteral("刘䶮"));
        EXPECT_TRUE(tipAt(dialog, CRegisterDlg::IDC_NAME_EDIT));
        EXPECT_TRUE(tipText(dialog).contains(QStringLiteral("存不下的字符：䶮"))) << tipText(dialog).toStdString();
        EXPECT_EQ(dialog.MemberId(), 0);
    }
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("IDCheckCard")), checks);
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("IDRegisterNew")), openings);

    // Written another way, the name is opened and stored as typed.
    CRegisterDlg dialog;
    open(dialog, QStringLiteral("G0000002"), QStringLiteral("刘岩"));
    ASSERT_GT(dialog.MemberId(), 0) << tipText(dialog).toStdString();
    ASSERT_TRUE(m_list->WaitForDbWork(std::chrono::seconds(10)));
    EXPECT_EQ(db().scalar(QStringLiteral("select name from activemember where memberId = ?"), {dialog.MemberId()}),
              QStringLiteral("刘岩"));
}

INSTANTIATE_TEST_SUITE_P(DesksSession, GbkText, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Strict" : "Lenient");
                         });

// Every character of the Basic Multilingual Plane (and some beyond it)
// through the server's own conversion to gbk: the desk refuses exactly
// what the server cannot hold.
TEST_F(MemberDialogTest, TheDesksJudgementOfGbkIsTheServers)
{
    QList<char32_t> characters;
    for (char32_t c = 0x20; c <= 0xFFFF; ++c)
        if ((c < 0xD800 || c > 0xDFFF) && c != U'?')
            characters << c;
    for (char32_t c : {U'\U00020000', U'\U0001F600', U'\U0002A6D6'})
        characters << c;
    QString all;
    for (char32_t c : characters)
        all += QString::fromUcs4(&c, 1) + u'\n';

    const QString hex = db().scalar(QStringLiteral("select hex(convert(? using gbk))"), {all});
    const QList<QByteArray> held = QByteArray::fromHex(hex.toLatin1()).split('\n');
    ASSERT_EQ(held.size(), characters.size() + 1) << hex.left(200).toStdString();

    QStringList disagree;
    int outside = 0;
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const QString character = QString::fromUcs4(&characters[i], 1);
        const bool serverHolds = held[i] != "?";
        if (!serverHolds)
            ++outside;
        if (nomi::core::FitsGbkColumn(character) != serverHolds)
            disagree << QStringLiteral("U+%1").arg(quint32(characters[i]), 4, 16, QLatin1Char('0'));
    }
    EXPECT_TRUE(disagree.isEmpty()) << disagree.mid(0, 40).join(u' ').toStdString();
    EXPECT_GT(outside, 30000); // CJK Extension A, Hangul, the private use area among them

    EXPECT_EQ(nomi::core::CharactersOutsideGbk(QStringLiteral("刘䶮😀与䶮·€A?")), QStringLiteral("䶮😀€"));
}
