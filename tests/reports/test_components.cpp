// The three component libraries end to end: registered in a scratch key
// store, created by ProgID, invoked by DISPID, their modal viewer driven
// offscreen by object name; and the two command-line tools.

#include "modaldriver.h"
#include "pdftext.h"
#include "reportstest.h"

#include "platform/automation/componentregistry.h"
#include "platform/toolkit/partloader.h"
#include "ui/base/qttranslations.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <cstdio>

using namespace nomi::platform;
using namespace nomi::platform::automation;
using namespace nomi::test;

namespace {

// NOMI_STAGE_DIR has to be a string literal, because it is joined to the folder name at compile
// time. The result names a file of the staged program.
QString binPath(const char* name)
{
    return QStringLiteral(NOMI_STAGE_DIR "/NomiBin/") + QString::fromLatin1(name);
}

// What one library is expected to show. The tests run the same steps for each component and
// compare the texts found with these, which are UTF-8 and so are converted with fromUtf8.
struct Component {
    const char* progId;
    const char* library;
    const char* caption;
    const char* filePdf;
    const char* fileExit;
    // The DISPID of ShowReport. The fixture's showReport also chooses the arguments by it:
    // 0x60030001 gets a report kind and the XML, another value gets none.
    std::int32_t showReport;
    // The program's language type when it shows the component (0 Chinese),
    // and the viewer's print tool and the saved message's OK in it.
    int languageType;
    const char* printTool;
    const char* ok;
    // The save step: the dialog's title and entries, and the saved message.
    const char* saveTitle;
    // The two file type entries, in the order in which the dialog lists them.
    const char* pdfEntry;
    const char* allFiles;
    const char* saved;
};

const Component kVekReport{"VekReport.Unity", "libVekReport.so", "Mirrowen收银台报表", "保存为PDF文件(&S)", "关闭(&X)",
                           0x60030001, 0, "打印", "确定", "保存", "PDF文件(*.PDF)", "所有文件(*.*)",
                           "保存交班报表成功！"};
const Component kVekReportEn{"VekReportEn.Unity", "libVekReportEn.so", "Tavrelo Nomi Statements",
                             "&Save as PDF file", "E&xit", 0x60030001, 1, "Print", "OK", "Save",
                             "PDF files (*.PDF)", "All files (*.*)", "The shift report was saved."};
// This component takes its figures from properties set beforehand, so its ShowReport has no
// arguments.
const Component kNomiReport{"NomiReport.NomiShiftReport", "libNomiReport.so", "Mirrowen收银台报表中心",
                            "另存为PDF(&S)", "退出(&X)", 0x6003000f, 0, "打印", "确定", "保存", "PDF文件(*.PDF)",
                            "所有文件(*.*)", "保存交班报表成功！"};

// Triggers a menu action from a zero timer, after the driver's step has returned. Run inline, an
// action that opens a modal window would hold the driver inside its own timer handler, and Qt does
// not fire that timer again until the handler returns, so the next step would not come.
void queue(QWidget* window, const char* action)
{
    QAction* a = window->findChild<QAction*>(QString::fromLatin1(action));
    ASSERT_NE(a, nullptr) << action;
    QTimer::singleShot(0, a, &QAction::trigger);
}

// Registers the three libraries in a fresh key store for each test and gives it an empty folder
// for saved files. A test first lists its driver steps and then calls showReport, which blocks
// while the steps run in the nested event loops.
class Components : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        ASSERT_TRUE(store_.isValid() && files_.isValid());
        // Has to come before registerServer, which writes to the default store. The KeyStore and
        // ComponentRegistry objects that the tests create without arguments read the same folder.
        KeyStore::setDefaultFolder(store_.path());
        for (const Component* c : {&kVekReport, &kVekReportEn, &kNomiReport}) {
            QString error;
            const auto lib = ComponentLibrary::load(binPath(c->library), &error);
            // A fatal failure here makes GoogleTest skip the test body, while TearDown still runs.
            ASSERT_TRUE(lib) << error.toStdString();
            ASSERT_TRUE(lib->registerServer);
            ASSERT_EQ(lib->registerServer(), 0);
        }
    }
    void TearDown() override
    {
        // The default folder and the installed translation are process-wide and outlast the
        // fixture, so both are put back for the tests that follow.
        KeyStore::setDefaultFolder(QString());
        nomi::ui::InstallQtTranslations(1);
    }

    // Calls ShowReport of a new object of the component with the driver's
    // steps; returns false when the call returned before the driver ended.
    bool showReport(const Component& c, ModalDriver& driver, const QList<std::pair<QString, Value>>& properties = {})
    {
        QString error;
        std::unique_ptr<IDispatchObject> object = ComponentRegistry().create(QString::fromLatin1(c.progId), &error);
        EXPECT_TRUE(object) << error.toStdString();
        // ASSERT macros cannot be used in a function that returns a value, so a missing object is
        // reported above and left here by hand.
        if (!object)
            return false;
        for (const auto& [name, value] : properties)
            EXPECT_TRUE(object->invoke(name, InvokeKind::PropertyLet, {value}).ok()) << name.toStdString();
        QList<Value> args;
        if (c.showReport == 0x60030001)
            args = {Value(1), Value(shiftInfoXml())};
        // Returns once the viewer has closed. The steps must therefore be in the driver already,
        // with one at the end that closes it.
        const InvokeResult r = object->invoke(c.showReport, InvokeKind::Method, args);
        EXPECT_TRUE(r.ok()) << r.message.toStdString();
        return driver.done();
    }

    // Steps that save the shown report under `typed` in the files folder;
    // `dialogTexts`, when given, takes the save dialog's title and entries.
    void saveAs(ModalDriver& driver, const QString& typed, QStringList* dialogTexts = nullptr)
    {
        // These steps run after saveAs has returned, so the typed name is captured by value. The
        // list behind dialogTexts must live until the report call ends.
        driver.then(QStringLiteral("frmActiveReports"), [](QWidget* w) { queue(w, "File_PDF"); })
            .then(QStringLiteral("ShowSaveDialog"), [this, typed, dialogTexts](QWidget* w) {
                auto* d = static_cast<QFileDialog*>(w);
                if (dialogTexts)
                    *dialogTexts = QStringList{d->windowTitle()} + d->nameFilters();
                // The folder is set before the name, so that a bare name such as "shift" ends up
                // in the test's folder.
                d->setDirectory(files_.path());
                // fileNameEdit is the name Qt gives the line edit in its own dialog. A native
                // system dialog would have no such child.
                d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(typed);
                // QFileDialog declares accept as protected, so the slot is called by name through
                // the meta-object.
                QMetaObject::invokeMethod(d, "accept");
            });
    }
    // Adds the step that leaves the viewer and so lets the blocking report call return. It belongs
    // after the other steps.
    void close(ModalDriver& driver)
    {
        driver.then(QStringLiteral("frmActiveReports"), [](QWidget* w) { queue(w, "File_Exit"); });
    }
    QStringList savedFiles() const { return QDir(files_.path()).entryList(QDir::Files); }

    QTemporaryDir store_;
    QTemporaryDir files_;
};

TEST_F(Components, RegistrationNamesEachLibraryByItsAbsolutePath)
{
    for (const Component* c : {&kVekReport, &kVekReportEn, &kNomiReport}) {
        const auto reg = ComponentRegistry().lookup(QString::fromLatin1(c->progId));
        ASSERT_TRUE(reg) << c->progId;
        EXPECT_EQ(reg->library, QFileInfo(binPath(c->library)).absoluteFilePath());
        EXPECT_TRUE(KeyStore().keyExists(RegistryRoot::LocalMachine,
                                         QStringLiteral("Software\\Classes\\") + QString::fromLatin1(c->progId)));
    }
    // A library registers its own ProgIDs only.
    EXPECT_EQ(KeyStore().subKeys(RegistryRoot::LocalMachine, QStringLiteral("Software\\Classes")).size(), 3);
    // Unregistering one library must take away its own entry and leave those of its neighbours.
    const auto lib = ComponentLibrary::load(binPath("libVekReportEn.so"));
    ASSERT_EQ(lib->unregisterServer(), 0);
    EXPECT_FALSE(ComponentRegistry().lookup(QStringLiteral("VekReportEn.Unity")));
    EXPECT_TRUE(ComponentRegistry().lookup(QStringLiteral("VekReport.Unity")));
}

TEST_F(Components, EachComponentShowsItsReportAndSavesAPdf)
{
    // The properties are set before the report is shown, and shown lists pieces of text that the
    // saved PDF must contain.
    struct Case {
        const Component* component;
        QList<std::pair<QString, Value>> properties;
        QStringList shown;
    };
    // For NomiReport the expected 130.00 follows from the properties in cents: 10000 remaining
    // plus 5000 credited minus 2000 returned is 13000. The credit is given as text, so a number in
    // a string has to be accepted as well.
    const QList<Case> cases = {
        {&kVekReport, {}, {QStringLiteral("星海网吧"), QStringLiteral("1234.56"), QStringLiteral("收银员:demo")}},
        {&kVekReportEn, {}, {QStringLiteral("Casher:demo"), QStringLiteral("1234.56"), QStringLiteral("Total Cash")}},
        {&kNomiReport,
         {{QStringLiteral("RemainAmount"), Value(10000)},
          {QStringLiteral("CreditAmoun"), Value(QStringLiteral("5000"))},
          {QStringLiteral("ReturnAmount"), Value(2000)},
          {QStringLiteral("Operator"), Value(QStringLiteral("demo"))}},
         {QStringLiteral("130.00"), QStringLiteral("20.00"), QStringLiteral("收银员:demo")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.component->progId);
        // Removes the previous component's file, so that the exact comparison of the folder's
        // content below concerns this component alone.
        for (const QString& f : savedFiles())
            QFile::remove(QDir(files_.path()).filePath(f));
        // Qt's own texts in the program's language, as the program loads them.
        nomi::ui::InstallQtTranslations(c.component->languageType);
        ModalDriver driver;
        QString caption;
        QStringList menu;
        QString printTool;
        QString ok;
        // This step reads the texts and opens nothing, so the viewer stays visible and the first
        // step of saveAs finds the same window at a later poll.
        driver.then(QStringLiteral("frmActiveReports"), [&](QWidget* w) {
            caption = w->windowTitle();
            for (const char* name : {"File_PDF", "File_Exit"})
                menu << w->findChild<QAction*>(QString::fromLatin1(name))->text();
            printTool = w->findChild<QAction*>(QStringLiteral("printTool"))->text();
            EXPECT_TRUE(w->isMaximized());
        });
        QStringList dialogTexts;
        saveAs(driver, QStringLiteral("shift"), &dialogTexts); // a bare name gets ".PDF"
        // The OK text is read in a step of its own, before answer clicks the button and the box is
        // gone. The box stays open between the two polls.
        driver.then(QStringLiteral("messageBox"), [&](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->button(QMessageBox::Ok))
                ok = box->button(QMessageBox::Ok)->text();
        });
        driver.answer(QStringLiteral("messageBox"));
        close(driver);
        // False means that the viewer closed while steps were still waiting, and the count tells
        // how far the driver got.
        EXPECT_TRUE(showReport(*c.component, driver, c.properties)) << "returned with steps left: " << driver.remaining();
        EXPECT_EQ(caption, QString::fromUtf8(c.component->caption));
        EXPECT_EQ(menu, (QStringList{QString::fromUtf8(c.component->filePdf), QString::fromUtf8(c.component->fileExit)}));
        EXPECT_EQ(printTool, QString::fromUtf8(c.component->printTool));
        EXPECT_EQ(ok, QString::fromUtf8(c.component->ok));
        // The save step speaks the component's language.
        EXPECT_EQ(dialogTexts, (QStringList{QString::fromUtf8(c.component->saveTitle), QString::fromUtf8(c.component->pdfEntry),
                                            QString::fromUtf8(c.component->allFiles)}));
        // The saved message uses the viewer's caption as its title, so the recorded entry is the
        // caption, a bar and the text.
        EXPECT_EQ(driver.seen,
                  QStringList{QString::fromUtf8(c.component->caption) + QStringLiteral("|") + QString::fromUtf8(c.component->saved)});
        ASSERT_EQ(savedFiles(), QStringList{QStringLiteral("shift.PDF")});
        // When pdftotext fails, pdfText returns a marker text, which contains none of the expected
        // pieces and is printed with the failure.
        const QString text = pdfText(QDir(files_.path()).filePath(QStringLiteral("shift.PDF")));
        for (const QString& s : c.shown)
            EXPECT_TRUE(text.contains(s)) << s.toStdString() << "\n" << text.toStdString();
    }
}

TEST_F(Components, CancellingTheSaveDialogWritesNothing)
{
    ModalDriver driver;
    // Rejecting the dialog opens no further window, so it can be done inline, while the menu
    // action has to be queued.
    driver.then(QStringLiteral("frmActiveReports"), [](QWidget* w) { queue(w, "File_PDF"); })
        .then(QStringLiteral("ShowSaveDialog"), [](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    close(driver);
    EXPECT_TRUE(showReport(kNomiReport, driver));
    EXPECT_TRUE(driver.seen.isEmpty());
    EXPECT_TRUE(savedFiles().isEmpty());
}

// The save dialog and its question speak the language of Qt's installed
// translation: Chinese in the Chinese program, English in the English one.
TEST_F(Components, AnExistingFileIsReplacedOnlyWhenTheCashierSaysSo)
{
    // A null fileNameLabel stands for the Chinese label, which is looked up at run time.
    struct Case {
        const Component* component;
        const char16_t* question;
        const char16_t* fileNameLabel;
    };
    ASSERT_TRUE(nomi::ui::InstallQtTranslations(0)) << "Qt's Chinese translation (qtbase_zh_CN) is not installed";
    // The label comes from Qt's own translation, so the test does not depend on the wording of the
    // installed catalogue. The next check makes sure that a translation was found, because
    // translate returns the source text otherwise.
    const QString chineseLabel = QCoreApplication::translate("QFileDialog", "File &name:");
    ASSERT_NE(chineseLabel, QStringLiteral("File &name:"));
    for (const Case& c : {Case{&kVekReport, u"old.PDF 已存在。", nullptr},
                          Case{&kVekReportEn, u"old.PDF already exists.", u"File &name:"}}) {
        SCOPED_TRACE(c.component->progId);
        const QString path = QDir(files_.path()).filePath(QStringLiteral("old.PDF"));
        QFile old(path);
        // Truncating puts the small "old" file back for the second component, after the first one
        // replaced it with a PDF.
        ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write("old");
        old.close();
        nomi::ui::InstallQtTranslations(c.component->languageType);
        ModalDriver driver;
        QString fileNameLabel;
        // The dialog is opened once just to read its label and is then cancelled. The steps after
        // it start again from the viewer.
        driver.then(QStringLiteral("frmActiveReports"), [](QWidget* w) { queue(w, "File_PDF"); })
            .then(QStringLiteral("ShowSaveDialog"), [&](QWidget* w) {
                fileNameLabel = w->findChild<QLabel*>(QStringLiteral("fileNameLabel"))->text();
                static_cast<QDialog*>(w)->reject();
            });
        // First "No": the dialog comes back and is cancelled; the file stays.
        saveAs(driver, QStringLiteral("old.PDF"));
        // After "No" the save dialog has to appear again. If it did not, this step would remain
        // and showReport would return false.
        driver.answer(QStringLiteral("overwriteQuestion"), QMessageBox::No)
            .then(QStringLiteral("ShowSaveDialog"), [](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
        // Then "Yes": the report replaces it.
        saveAs(driver, QStringLiteral("old.PDF"));
        driver.answer(QStringLiteral("overwriteQuestion"), QMessageBox::Yes).answer(QStringLiteral("messageBox"));
        close(driver);
        EXPECT_TRUE(showReport(*c.component, driver)) << driver.remaining();
        // Three boxes are answered: the question with No, the question with Yes, and the saved
        // message. The first entry is therefore the question.
        ASSERT_EQ(driver.seen.size(), 3);
        EXPECT_TRUE(driver.seen[0].contains(QString::fromUtf16(c.question))) << driver.seen[0].toStdString();
        EXPECT_EQ(fileNameLabel, c.fileNameLabel ? QString::fromUtf16(c.fileNameLabel) : chineseLabel);
        // The old content was no PDF, so finding the amount proves that the report took its place.
        EXPECT_TRUE(pdfText(path).contains(QStringLiteral("1234.56")));
    }
}

TEST_F(Components, CreationFailsCleanly)
{
    KeyStore store;
    // Writes the registry values directly, because registerClass refuses a relative path and could
    // not set up every case below.
    const auto registerRaw = [&](const QString& progId, const QString& library) {
        const QString key = QStringLiteral("Software\\Classes\\") + progId;
        ASSERT_TRUE(store.writeString(RegistryRoot::LocalMachine, key, QStringLiteral("Library"), library));
        ASSERT_TRUE(store.writeString(RegistryRoot::LocalMachine, key, QStringLiteral("Class"), QStringLiteral("Unity")));
    };
    // The library exists in the staged folder, but a bare name is refused instead of being
    // searched for.
    registerRaw(QStringLiteral("Test.Relative"), QStringLiteral("libVekReport.so"));
    registerRaw(QStringLiteral("Test.Missing"), QDir(files_.path()).filePath(QStringLiteral("libNone.so")));
    registerRaw(QStringLiteral("Test.Folder"), files_.path());
    // A real shared library that lacks the export for creating objects, so the failure comes after
    // loading.
    registerRaw(QStringLiteral("Test.NoExport"), binPath("libNomiPlatform.so"));
    // The library loads and has the export, but it knows no class called Unity.
    registerRaw(QStringLiteral("Test.WrongClass"), binPath("libNomiReport.so"));
    struct Case {
        const char* progId;
        const char* message;
    };
    // The last ProgID holds a single backslash, the separator of registry keys, and must be
    // reported as unregistered like an unknown name.
    for (const Case& c : {Case{"Nobody.Here", "is not registered"}, Case{"Test.Relative", "is not absolute"},
                          Case{"Test.Missing", "is not an existing file"}, Case{"Test.Folder", "is not an existing file"},
                          Case{"Test.NoExport", "does not export NomiCreateObject"},
                          Case{"Test.WrongClass", "cannot create the class"}, Case{"Bad\\ProgId", "is not registered"}}) {
        QString error;
        EXPECT_FALSE(ComponentRegistry().create(QString::fromLatin1(c.progId), &error)) << c.progId;
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.message))) << c.progId << ": " << error.toStdString();
    }
    QString error;
    // Registration itself also refuses a relative library path, before anything has to be created.
    EXPECT_FALSE(ComponentRegistry().registerClass({QStringLiteral("Test.Rel"), QStringLiteral("lib.so"), QStringLiteral("X")}, &error));
}

// A library that cannot be loaded is not tried again at each creation, but
// once it was replaced (as an upgrade does, while the program runs), the
// next creation loads the new file.
TEST_F(Components, AFailedLibraryIsTriedAgainOnceItsFileChanged)
{
    // The sink holds a reference to this local list, which is why it is cleared at the end of the
    // test.
    QStringList logged;
    SetPartLogSink([&](const QString& line) { logged << line; });
    const QString library = QDir(files_.path()).filePath(QStringLiteral("libVekReportCopy.so"));
    const auto put = [&](const QByteArray& bytes) {
        // Written beside it and renamed over it, as an installer does.
        QFile file(library + QStringLiteral(".new"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
        file.close();
        // The C rename replaces an existing target in one step, whereas QFile::rename refuses to
        // overwrite. The path then names a new file, and the old one is not rewritten in place.
        ASSERT_EQ(::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(library).constData()),
                  0);
    };
    put("a torn download");
    // Registration succeeds although the content is no library, because the file is not loaded at
    // this point.
    ASSERT_TRUE(ComponentRegistry().registerClass(
        {QStringLiteral("Test.Replaced"), library, QStringLiteral("Unity")}));
    for (int call = 0; call < 2; ++call) {
        QString error;
        EXPECT_FALSE(ComponentRegistry().create(QStringLiteral("Test.Replaced"), &error));
        EXPECT_TRUE(error.contains(QStringLiteral("cannot be loaded"))) << error.toStdString();
    }
    // Two failed creations leave one log line, which shows that the second did not try to load the
    // unchanged file again.
    EXPECT_EQ(logged.size(), 1) << logged.join(QLatin1Char('\n')).toStdString();

    QFile good(binPath("libVekReport.so"));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    put(good.readAll());
    QString error;
    // The same ProgID and path are used without registering again, so the changed file alone must
    // bring about the new attempt.
    const auto object = ComponentRegistry().create(QStringLiteral("Test.Replaced"), &error);
    ASSERT_TRUE(object) << error.toStdString();
    const InvokeResult version = object->invoke(0x68030000, InvokeKind::PropertyGet, {});
    ASSERT_TRUE(version.ok());
    // Version 1 belongs to libVekReport.so, the library copied over the torn file. The English one
    // reports 2.
    EXPECT_EQ(std::get<std::int32_t>(version.value), 1);
    EXPECT_EQ(logged.size(), 1);
    SetPartLogSink({});
}

TEST_F(Components, VersionsAndCallChecksThroughTheLibraries)
{
    struct Case {
        const char* progId;
        std::int32_t dispId;
        int version;
    };
    // The version property has a different DISPID in NomiReport, so each case brings its own.
    for (const Case& c : {Case{"VekReport.Unity", 0x68030000, 1}, Case{"VekReportEn.Unity", 0x68030000, 2},
                          Case{"NomiReport.NomiShiftReport", 0x68030011, 2}}) {
        auto o = ComponentRegistry().create(QString::fromLatin1(c.progId));
        ASSERT_TRUE(o);
        const InvokeResult r = o->invoke(c.dispId, InvokeKind::PropertyGet, {});
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(std::get<std::int32_t>(r.value), c.version) << c.progId;
    }
    auto unity = ComponentRegistry().create(QStringLiteral("VekReport.Unity"));
    // ShowReport takes two arguments. Too few, a first one that is no number, and a property read
    // of a method each have their own error, and none of these calls opens a viewer that would
    // need a driver.
    EXPECT_EQ(unity->invoke(0x60030001, InvokeKind::Method, {Value(1)}).error, InvokeError::ArgumentCount);
    EXPECT_EQ(unity->invoke(0x60030001, InvokeKind::Method, {Value(QStringLiteral("x")), Value(QString())}).error,
              InvokeError::TypeMismatch);
    EXPECT_EQ(unity->invoke(0x60030001, InvokeKind::PropertyGet, {}).error, InvokeError::WrongKind);
    // A whole-number text is taken as the report kind: 2 shows nothing.
    EXPECT_TRUE(unity->invoke(0x60030001, InvokeKind::Method, {Value(QStringLiteral("2")), Value(QString())}).ok());
}

TEST_F(Components, EachLibraryCarriesItsOwnFileVersion)
{
    struct Case {
        const char* library;
        const char* version;
    };
    for (const Case& c : {Case{"libVekReport.so", "1.0.0.1"}, Case{"libVekReportEn.so", "2.0.0.2"},
                          Case{"libNomiReport.so", "8.0.0.2"}}) {
        // All three libraries export the same function name. RTLD_LOCAL keeps their symbols apart,
        // and the lookup through the handle picks the function of this library.
        void* handle = ::dlopen(QFile::encodeName(binPath(c.library)).constData(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << c.library;
        const auto version = reinterpret_cast<const char* (*)()>(::dlsym(handle, "NomiComponentVersion"));
        ASSERT_NE(version, nullptr) << c.library;
        EXPECT_STREQ(version(), c.version) << c.library;
    }
}

// ---- The tools -------------------------------------------------------------

struct ToolRun {
    // The tool's exit code, or -1 if it crashed.
    int status;
    QString out;
};

// Runs a staged tool in a process of its own, which setDefaultFolder cannot reach. The key store
// folder is therefore passed in the environment, and the offscreen platform lets it run without a
// display.
ToolRun runTool(const char* tool, const QStringList& args, const QString& store)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NOMI_REGISTRY_DIR"), store);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    // The stage folder is the working directory, so a relative argument such as
    // NomiBin/libNomiReport.so can be resolved.
    p.setWorkingDirectory(QStringLiteral(NOMI_STAGE_DIR));
    p.start(binPath(tool), args);
    p.waitForFinished(-1);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError()).trimmed()};
}

TEST(Tools, RegsvrRegistersAndUnregistersByPath)
{
    QTemporaryDir store;
    // Reads the same folder that the tool writes, so the test sees the effect and not just the
    // exit code.
    const KeyStore keys(store.path());
    struct Case {
        QStringList args;
        int status;
        bool registered;
    };
    // The cases share one store and run in order, so registered is the state after each call. The
    // third case registers the library again after the second removed it, and the failing calls
    // after it must leave that entry alone.
    const QList<Case> cases = {
        {{QStringLiteral("/s"), QStringLiteral("NomiBin/libNomiReport.so")}, 0, true}, // relative to the current folder
        {{QStringLiteral("/u"), QStringLiteral("/S"), binPath("libNomiReport.so")}, 0, false},
        {{binPath("libNomiReport.so")}, 0, true},
        {{QStringLiteral("/s"), QStringLiteral("libNomiReport.so")}, 3, true}, // not searched for
        {{QStringLiteral("/s"), binPath("libNomiPlatform.so")}, 4, true},
        {{QStringLiteral("/s")}, 1, true},
    };
    for (const Case& c : cases) {
        const ToolRun r = runTool("nomi-regsvr", c.args, store.path());
        EXPECT_EQ(r.status, c.status) << c.args.join(u' ').toStdString() << ": " << r.out.toStdString();
        const auto library = keys.readString(RegistryRoot::LocalMachine,
                                              QStringLiteral("Software\\Classes\\NomiReport.NomiShiftReport"),
                                              QStringLiteral("Library"));
        EXPECT_EQ(library.has_value(), c.registered) << c.args.join(u' ').toStdString();
        if (library) {
            // The first case passes a relative path, yet the stored one must be absolute.
            EXPECT_EQ(*library, binPath("libNomiReport.so"));
        }
    }
}

TEST(Tools, AutomationSetsPropertiesAndCallsMembersByName)
{
    QTemporaryDir store;
    // Two libraries are registered and libVekReport.so is left out, which the last case relies on
    // for its "is not registered" message.
    ASSERT_EQ(runTool("nomi-regsvr", {QStringLiteral("/s"), binPath("libNomiReport.so")}, store.path()).status, 0);
    ASSERT_EQ(runTool("nomi-regsvr", {QStringLiteral("/s"), binPath("libVekReportEn.so")}, store.path()).status, 0);
    struct Case {
        QStringList args;
        int status;
        const char* out;
    };
    // After the ProgID, name=value sets a property and a bare name reads one or calls a method
    // with the arguments that follow. Setting and reading Payout in one run shows that both act on
    // the same object, and 1250 is converted from text while x is refused.
    const QList<Case> cases = {
        {{QStringLiteral("VekReportEn.Unity"), QStringLiteral("Version")}, 0, "2"},
        {{QStringLiteral("NomiReport.NomiShiftReport"), QStringLiteral("Payout=1250"), QStringLiteral("Payout")}, 0, "1250"},
        {{QStringLiteral("NomiReport.NomiShiftReport"), QStringLiteral("Operator=王"), QStringLiteral("Operator")}, 0, "王"},
        {{QStringLiteral("VekReportEn.Unity"), QStringLiteral("ShowReport"), QStringLiteral("0"), QString()}, 0, ""},
        {{QStringLiteral("NomiReport.NomiShiftReport"), QStringLiteral("ShowFetchAmoun")}, 1, "has no property get"},
        {{QStringLiteral("NomiReport.NomiShiftReport"), QStringLiteral("Payout=x")}, 1, "wrong type"},
        {{QStringLiteral("VekReport.Unity"), QStringLiteral("Version")}, 1, "is not registered"},
    };
    for (const Case& c : cases) {
        const ToolRun r = runTool("nomi-automation", c.args, store.path());
        EXPECT_EQ(r.status, c.status) << c.args.join(u' ').toStdString() << ": " << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(c.out))) << r.out.toStdString();
    }
}

} // namespace
