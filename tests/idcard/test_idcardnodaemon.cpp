// With no pcscd to talk to (the daemon's socket leads nowhere), the reader
// has no context and so no reader list.

#include "realname/idcard/smartcardidreader.h"

#include <gtest/gtest.h>

TEST(IdCardNoDaemon, ListReadersFails)
{
    CSmartCardIdReader reader;
    EXPECT_FALSE(reader.ListReaders());
    EXPECT_FALSE(reader.Connect(0));
    EXPECT_FALSE(reader.ReadCard(false));
}
