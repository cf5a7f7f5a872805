// Text lookup through the real Textbank library, and the staged containers.

#include "uitest.h"

#include "core/text/stringcontainer.h"
#include "ui/base/wintypes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

CStringContainer& texts() { return CStringContainer::GetInstance(); }

TEST(StringContainer, LooksUpTextsByNumber) {
    ASSERT_TRUE(uitest::loadContainer({QStringLiteral("[157] reply = \"回复本条信息\""),
                                       QStringLiteral("[7] plain = \"seven\"")}));
    EXPECT_EQ(texts().GetText(157), QStringLiteral("回复本条信息"));
    QString target;
    EXPECT_EQ(LoadText(target, 7), QStringLiteral("seven"));
    EXPECT_EQ(target, QStringLiteral("seven"));
    EXPECT_EQ(LoadText(8), UnknownStringId());
}

// A text of 1024 units or more is cut to 1023 and still ends where it should
// (the lookup buffer is never read past its end).
TEST(StringContainer, LongTextsAreCutTo1023Units) {
    const QString longText(2000, QLatin1Char('x'));
    ASSERT_TRUE(uitest::loadContainer({QStringLiteral("[1] long = \"%1\"").arg(longText),
                                       QStringLiteral("[2] exact = \"%1\"").arg(QString(1023, QLatin1Char('y')))}));
    EXPECT_EQ(texts().GetText(1), QString(1023, QLatin1Char('x')));
    EXPECT_EQ(texts().GetText(2), QString(1023, QLatin1Char('y')));
}

TEST(StringContainer, LoadFailures) {
    // A library that does not exist, or one without the three entry points:
    // not bound, every text empty.
    EXPECT_FALSE(texts().Load(QStringLiteral("/nonexistent/libTextbank.so"), QStringLiteral("/tmp/x.grc")));
    EXPECT_FALSE(texts().IsBound());
    EXPECT_TRUE(texts().GetText(157).isEmpty());
    EXPECT_FALSE(texts().Load(QStringLiteral("libm.so.6"), QStringLiteral("/tmp/x.grc")));
    EXPECT_TRUE(texts().GetText(157).isEmpty());

    // A missing container: bound, every number unknown.
    EXPECT_FALSE(texts().Load(QStringLiteral(TEXTBANK_LIBRARY), QStringLiteral("/nonexistent/Nomi0.grc")));
    EXPECT_EQ(texts().GetText(157), UnknownStringId());

    // A work folder whose path cannot be written in GBK cannot be handed over,
    // even though the file is there.
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Caf\u00e9\U0001F600"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/Nomi0.grc"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[1] a = \"t\"\r\n");
    file.close();
    EXPECT_FALSE(texts().Load(QStringLiteral(TEXTBANK_LIBRARY), file.fileName()));

    // Chinese folder names are fine: they have a GBK form.
    const QString chinese = dir.filePath(QStringLiteral("收银台"));
    ASSERT_TRUE(QDir().mkpath(chinese));
    ASSERT_TRUE(QFile::copy(file.fileName(), chinese + QStringLiteral("/Nomi0.grc")));
    EXPECT_TRUE(texts().Load(QStringLiteral(TEXTBANK_LIBRARY), chinese + QStringLiteral("/Nomi0.grc")));
    EXPECT_EQ(texts().GetText(1), QStringLiteral("t"));
}

// The staged containers hold the same numbers; the Chinese one the texts
// exactly as the program has always shown them.
TEST(StringContainer, StagedContainersHoldTheToolkitTexts) {
    const QList<QPair<nomi::ui::UINT, QString>> chinese = {
        {157, QStringLiteral("回复本条信息")},
        {161, QStringLiteral("<center>Mirrowen收银台<br><hr color=blue></center><br>")},
        {33101, QStringLiteral("复制本条消息")},
        {238u << 16, QStringLiteral(" Mirrowen收银台")},
        {(238u << 16) | 1, QStringLiteral("确定")},
        {(238u << 16) | 2, QStringLiteral("取消")},
        {(238u << 16) | 6, QStringLiteral("是(&Y)")},
        {(238u << 16) | 7, QStringLiteral("否(&N)")},
    };
    ASSERT_TRUE(uitest::loadStagedContainer(QStringLiteral("Nomi0.grc")));
    for (const auto& [number, text] : chinese)
        EXPECT_EQ(texts().GetText(number), text) << number;

    ASSERT_TRUE(uitest::loadStagedContainer(QStringLiteral("Nomi1.grc")));
    for (const auto& [number, text] : chinese) {
        const QString english = texts().GetText(number);
        EXPECT_NE(english, UnknownStringId()) << number;
        EXPECT_FALSE(english.isEmpty()) << number;
    }
    EXPECT_EQ(texts().GetText((238u << 16) | 6), QStringLiteral("&Yes"));
}

} // namespace
