/*
 * Checks that CFileVersionInfo has no product version before Create, and afterwards gives one made
 * of four numbers plus a build time that parses as a date.
 */
#include "platform/toolkit/fileversion.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>

TEST(CFileVersionInfo, ProgramVersionAndBuildTime)
{
    CFileVersionInfo info;
    EXPECT_TRUE(info.GetProductVersion().isEmpty());
    ASSERT_TRUE(info.Create(nullptr));
    // Four numbers separated by a comma and a blank, from the project version.
    static const QRegularExpression style(QStringLiteral("^\\d+, \\d+, \\d+, \\d+$"));
    EXPECT_TRUE(style.match(info.GetProductVersion()).hasMatch())
        << info.GetProductVersion().toStdString();
    const QDateTime built =
        QDateTime::fromString(info.GetComments(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    EXPECT_TRUE(built.isValid()) << info.GetComments().toStdString();

    // Create also takes a non-null pointer, here to an unrelated int, and the version stays the
    // same.
    int any = 0;
    CFileVersionInfo other;
    ASSERT_TRUE(other.Create(&any));
    EXPECT_EQ(other.GetProductVersion(), info.GetProductVersion());
}
