// The upgrader's message box in the desk's language: the language read
// from the desk's settings; the box of an update whose every line was
// refused, as the upgrader's own run shows it, staying on the screen after
// the run has ended until it is read, drawn in both languages; and the box
// of a list too long.

#include "runfixture.h"
#include "shots.h"

#include "zupro/prompt.h"
#include "zupro/updatesignature.h"
#include "zupro/zuprotext.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace nomi::zupro;
using namespace nomi::zupro::testing;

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

// The upgrader's boxes on the screen, over the fixture's run (the
// application of the boxes made first).
class ZuproBoxRun : public RunFixture {
protected:
    void SetUp() override
    {
        app();
        RunFixture::SetUp();
    }
    // The message box on the screen, if any.
    static QMessageBox* shownBox()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                return box;
        return nullptr;
    }
};

// Every line of the update is refused before anything is fetched: one file
// is not in the signed manifest; the other is, but the list calls the file
// in place current while its bytes are not the ones signed. The box that
// says so shows as the run ends and is still there once the run has ended
// and the events after it are handled; the upgrader's wait for it ends when
// the reader closes it. Each reason has its own words, each file is
// counted and named once, and the button speaks the desk's language.
TEST_F(ZuproBoxRun, TheRefusalStaysUntilReadAfterTheRunEnds)
{
    shots::UseProgramLook();
    WriteSettings(2);
    ASSERT_TRUE(sim.SetSigning({}, {}));
    const SimUpdateFile notes = File("pub/notes.txt", "notes");
    SimUpdateFile calledCurrent = notes;
    calledCurrent.md5 = Md5Hex("old notes");
    const SimUpdateFile stranger = File("pub/extra.txt", "extra");
    const QByteArray manifest =
        SignManifest(kInstalled, 2, {EntryFor(notes.bytes, 0, 0, notes.remotePath, notes.target)}, SigningKey());
    sim.SetFiles(2, {calledCurrent, stranger, {kManifestName, manifest, {}, 0, 0, {}}});
    WriteFile(module + QStringLiteral("notes.txt"), "old notes");
    for (const shots::Language shown : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(shown).toStdString());
        language = shown == shots::English ? 1 : 0;
        CMessageBoxPrompt boxes(true);
        boxes.SetLanguage(language);
        UpgradeEnvironment env = Environment();
        env.prompt = &boxes;
        log.Close();
        log.Open(module + QStringLiteral("Zupro.log"));
        CUpgradeRun upgrade(env, log);
        RunToItsEnd(upgrade);
        ASSERT_TRUE(upgrade.IsFinished());
        EXPECT_EQ(ReadFile(module + QStringLiteral("notes.txt")), "old notes");
        EXPECT_FALSE(QFileInfo::exists(module + QStringLiteral("extra.txt")));
        // What the program's loop does next: the box stays.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QMessageBox* box = shownBox();
        ASSERT_NE(box, nullptr);
        // Its words, as the cashier reads them: the box's lines are broken
        // by the desk's rule, so a phrase may run over a line's end.
        const QString text = QString(box->text()).replace(u'\n', u' ');
        EXPECT_TRUE(text.startsWith(Text(ZuproText::RefusedCount, language).arg(2))) << text.toStdString();
        EXPECT_EQ(text.count(QStringLiteral("pub/notes.txt")), 1) << text.toStdString();
        EXPECT_FALSE(text.contains(Text(ZuproText::ReasonMissing, language).arg(1))) << text.toStdString();
        EXPECT_EQ(box->button(QMessageBox::Ok)->text(), Text(ZuproText::ButtonOk, language));
        EXPECT_TRUE(text.contains(Text(ZuproText::ReasonNotListed, language).arg(1))) << text.toStdString();
        EXPECT_TRUE(text.contains(Text(ZuproText::ReasonBytes, language).arg(1))) << text.toStdString();
        EXPECT_NE(Text(ZuproText::ReasonNotListed, language), Text(ZuproText::ReasonBytes, language));
        shots::Check(box, QStringLiteral("zupro"), QStringLiteral("refused"), shown);
        // Read and closed: the upgrader's wait ends.
        QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
        boxes.WaitUntilRead();
        EXPECT_EQ(shownBox(), nullptr);
    }
}

TEST(ZuproBox, AListTooLongInBothLanguages)
{
    app();
    shots::UseProgramLook();
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        const int id = language == shots::English ? 1 : 0;
        const auto list = MakeMessageBox(Text(ZuproText::ListTooLong, id).arg(85000).arg(4000), id);
        list->show();
        shots::Check(list.get(), QStringLiteral("zupro"), QStringLiteral("list-too-long"), language);
    }
}

// The box of an install a crash left half done, found at the next start.
TEST(ZuproBox, AnInterruptedInstallInBothLanguages)
{
    app();
    shots::UseProgramLook();
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        const int id = language == shots::English ? 1 : 0;
        for (const auto& [text, name] : {std::pair{ZuproText::InterruptedFinished, "interrupted-finished"},
                                         std::pair{ZuproText::InterruptedPutBack, "interrupted-put-back"}}) {
            const auto box = MakeMessageBox(Text(text, id), id);
            box->show();
            EXPECT_EQ(box->button(QMessageBox::Ok)->text(), Text(ZuproText::ButtonOk, id));
            shots::Check(box.get(), QStringLiteral("zupro"), QLatin1String(name), language);
        }
    }
}
