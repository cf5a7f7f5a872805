// The start-up's clean-up of the once-only keys and stays that nothing can
// need any more: the stay keys an older version kept by a start time, the
// stock-in keys and the records of stays closed a month ago; what may still
// be needed stays.

#include <gtest/gtest.h>

#include "core/db/nomidal.h"
#include "core/db/updatedbthread.h"
#include "dbfixture.h"

namespace {

const QString kDatabase = QStringLiteral("nomi_test_keycleanup");

class KeyCleanup : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_DATABASE();
        m_db = std::make_unique<dbtest::ScratchDatabase>(kDatabase, true);
        ASSERT_TRUE(m_db->ok()) << m_db->error().toStdString();
        m_dal = std::make_unique<CNomiDAL>(m_db->connectionString());
        runUpdate();
    }
    void runUpdate()
    {
        CUpdateDBThread thread(m_dal.get(), kDatabase);
        ASSERT_TRUE(thread.Start(0));
        thread.Wait();
    }

    std::unique_ptr<dbtest::ScratchDatabase> m_db;
    std::unique_ptr<CNomiDAL> m_dal;
};

} // namespace

TEST_F(KeyCleanup, TheStartDeletesOnlyKeysAndStaysNothingCanNeed)
{
    ASSERT_EQ(m_db->exec(QStringLiteral(
                  "insert into pendingrowsdone (rowKey, kind, doneTime) values "
                  "('so:1001:20261201080000', 'stayend', now()), "
                  "('si-old', 'storein', now() - interval 31 day), "
                  "('si-recent', 'storein', now() - interval 29 day), "
                  "('am-unsettled', 'activemember', now() - interval 40 day)")),
              QString());
    ASSERT_EQ(m_db->exec(QStringLiteral(
                  "insert into memberstay (memberId, stayId, beganAt, closedBy, closedAt) values "
                  "(1, 's-closed-long-ago', now() - interval 40 day, 'd1-a', now() - interval 31 day), "
                  "(2, 's-closed-lately', now() - interval 2 day, 'd1-b', now() - interval 1 day), "
                  "(3, 's-open-long', now() - interval 40 day, null, null)")),
              QString());

    runUpdate();

    EXPECT_EQ(m_db->scalar(QStringLiteral("select group_concat(rowKey order by rowKey) from pendingrowsdone")),
              QStringLiteral("am-unsettled,si-recent"));
    EXPECT_EQ(m_db->scalar(QStringLiteral("select group_concat(stayId order by memberId) from memberstay")),
              QStringLiteral("s-closed-lately,s-open-long"));
}
