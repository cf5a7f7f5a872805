// A single write outside a transaction whose answer the network cuts: the
// client message's insert (with its once-only key column, and on a
// database whose user could not add it) through a forwarder of the test's
// own that cuts the link at every byte of the end of the server's answer.
// Each message is reported stored, or reported not known yet and then
// settled by its key (found stored, or written once); a plain failure
// never hides a stored row, and no message is stored twice.

#include "forwardedtabletest.h"

#include "core/db/accountrecords.h"
#include "core/db/updatedbthread.h"

#include <algorithm>
#include <chrono>

namespace {

using namespace std::chrono_literals;

class LostAnswer : public dbtest::ForwardedTableTest {
protected:
    static void SetUpTestSuite() { openDatabase(QStringLiteral("nomi_test_lostanswer")); }
    static void TearDownTestSuite() { closeDatabase(); }
    QStringList tables() const override { return {QStringLiteral("shortmessage")}; }

    static CClientShortMsgInfo message(int n)
    {
        CClientShortMsgInfo m;
        m.msgType = 1;
        m.memberId = 1001;
        m.ip = QStringLiteral("192.168.1.31");
        m.termId = QStringLiteral("A-07");
        m.msgBody = QStringLiteral("请送一瓶水 #%1").arg(n);
        m.sendTime = QStringLiteral("2024-05-01 12:00:00");
        m.msgKey = QStringLiteral("key-%1").arg(n);
        return m;
    }

    // The server's bytes on a new link up to the end of the insert's
    // answer: the message written on a link of its own.
    long long bytesOfAWrite(int n)
    {
        m_dal->CloseFreeConnections();
        const int before = m_forwarder->linkCount();
        EXPECT_TRUE(m_dal->AddClientShortMsg(message(n)));
        // The busiest new link is the write's.
        long long bytes = 0;
        for (int link = before; link < m_forwarder->linkCount(); ++link)
            bytes = std::max(bytes, m_forwarder->serverBytes(link));
        return bytes;
    }
};

} // namespace

TEST_F(LostAnswer, AnInsertWhoseAnswerIsCutAtAnyByteIsStoredOnceOrToldNotKnownAndSettledOnce)
{
    for (const bool keyColumn : {true, false}) {
        SCOPED_TRACE(keyColumn ? "with the key column" : "without the key column");
        if (!keyColumn) {
            ASSERT_EQ(db().exec(QStringLiteral("alter table shortmessage drop key sm_msgkey, drop column MsgKey")),
                      QString());
            nomi::core::dal::forgetOwnColumns();
        }
        ASSERT_EQ(db().exec(QStringLiteral("delete from shortmessage")), QString());
        // The first write reads the table's columns once; the second is a
        // write as every later one is.
        bytesOfAWrite(0);
        const long long whole = bytesOfAWrite(1);
        ASSERT_GT(whole, 40);
        int stored = 0, notKnown = 0, failed = 0;
        for (long long cut = whole - 40; cut <= whole; ++cut) {
            SCOPED_TRACE(cut);
            const int n = int(cut);
            m_dal->CloseFreeConnections();
            m_forwarder->cutNewLinksAt(cut);
            CNomiDAL::ClearLastError();
            const bool done = m_dal->AddClientShortMsg(message(n + 100));
            const bool unknown = !done && CNomiDAL::LastOutcomeUnknown();
            m_forwarder->cutNewLinksAt(-1);
            ASSERT_TRUE(answersAgain());
            const QString count =
                QStringLiteral("select count(*) from shortmessage where MsgBody = '%1'").arg(message(n + 100).msgBody);
            if (done) {
                ++stored;
                EXPECT_EQ(db().scalar(count), QStringLiteral("1"));
            } else if (unknown) {
                // Settled by its key (found stored, or written once), as a
                // later pass does, on a connection of its own.
                ++notKnown;
                m_dal->CloseFreeConnections();
                EXPECT_TRUE(m_dal->AddClientShortMsg(message(n + 100))) << CNomiDAL::LastError().toStdString();
                EXPECT_EQ(db().scalar(count), QStringLiteral("1"));
            } else {
                // A plain failure: certainly not stored.
                ++failed;
                EXPECT_EQ(db().scalar(count), QStringLiteral("0")) << CNomiDAL::LastError().toStdString();
            }
        }
        EXPECT_GT(notKnown, 0);
        EXPECT_GT(stored, 0);
        // No message is stored twice.
        EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from (select MsgBody from shortmessage group by MsgBody "
                                             "having count(*) > 1) twice")),
                  QStringLiteral("0"));
        (void)failed;
    }
    // The column back for the other tests of the program.
    ASSERT_EQ(db().exec(QStringLiteral("alter table shortmessage add MsgKey varchar(40) default NULL, "
                                       "add unique key sm_msgkey (MsgKey)")),
              QString());
    nomi::core::dal::forgetOwnColumns();
}
