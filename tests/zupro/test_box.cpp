// The upgrader's message box in the desk's language: the language read
// from the desk's settings, and the box of refused files drawn in both.

#include "shots.h"

#include "zupro/prompt.h"
#include "zupro/zuprotext.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace nomi::zupro;

namespace {
int argc = 1;
char name[] = "test_zupro_box";
char* argv[] = {name, nullptr};
QApplication& app()
{
    static QApplication application(argc, argv);
    return application;
}
} // namespace

TEST(ZuproBox, TheDesksLanguage)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    // No desk on this machine (a client, the server): Chinese.
    EXPECT_EQ(DeskLanguage(work.path()), 0);
    QDir().mkpath(work.filePath(QStringLiteral("NomiConfig")));
    QFile ini(work.filePath(QStringLiteral("NomiConfig/Nomi.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Nomi]\r\nPopMsgBox=1\r\nLanguageType=1\r\n");
    ini.close();
    EXPECT_EQ(DeskLanguage(work.path()), 1);
}

TEST(ZuproBox, RefusedFilesInBothLanguages)
{
    app();
    shots::UseProgramLook();
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        const int id = language == shots::English ? 1 : 0;
        const QString text = Text(ZuproText::NotSigned, id) +
                             QStringLiteral("\n/opt/nomi/NomiBin/NomiDemoUpdated.sh\n/opt/nomi/NomiBin/notes.txt\n") +
                             Text(ZuproText::More, id).arg(3);
        const auto box = MakeMessageBox(text);
        box->show();
        shots::Check(box.get(), QStringLiteral("zupro"), QStringLiteral("refused"), language);
        const auto list = MakeMessageBox(Text(ZuproText::ListTooLong, id).arg(85000).arg(4000));
        list->show();
        shots::Check(list.get(), QStringLiteral("zupro"), QStringLiteral("list-too-long"), language);
    }
}
