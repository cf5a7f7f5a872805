/*
 * Supplies the fixture the photo tests share and the doubles it installs: a camera that acts on a
 * script and records into it, and a message box that answers from a list. SetUp hooks these into
 * process-wide places (camera factory, application services, photo services), so dialogs under
 * test reach them without being told, and TearDown empties those places again. Fixture and cameras
 * share one script object, so a test can still read it after a dialog has destroyed its camera.
 */
#include "phototest.h"

#include "core/text/stringcontainer.h"
#include "core/util/workfolder.h"
#include "platform/text/codepage.h"
#include "realname/photo/dlgphotodetail.h"

#include "../support/programapplication.h"
#include <QApplication>
#include <QDir>
#include <QFile>

namespace phototest {

void ensureApp()
{
    if (QApplication::instance() != nullptr)
        return;
    // Qt needs argc and argv to stay valid as long as the application object, which is never
    // deleted here, hence the statics.
    static int argc = 1;
    static char name[] = "photo_test";
    static char* argv[] = {name, nullptr};
    new testsupport::ProgramApplication(argc, argv);
}

bool loadContainer(const char* fileName)
{
    return CStringContainer::GetInstance().Load(QStringLiteral(TEXTBANK_LIBRARY),
                                                QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/")
                                                    + QString::fromLatin1(fileName));
}

void FakeCamera::SetStringOverwrite(const QByteArray& t)
{
    m_script->overwriteText = t;
    CaptureVideoBase::SetStringOverwrite(t);
}
void FakeCamera::SetStringDeleteFailed(const QByteArray& t)
{
    m_script->deleteFailedText = t;
    CaptureVideoBase::SetStringDeleteFailed(t);
}
void FakeCamera::SetStringTimeOut(const QByteArray& t)
{
    m_script->timeOutText = t;
    CaptureVideoBase::SetStringTimeOut(t);
}
void FakeCamera::SetBitmapSavePath(const QByteArray& folder)
{
    m_script->savePath = folder;
    CaptureVideoBase::SetBitmapSavePath(folder);
}

int FakeCamera::EnumDevices(const std::function<void(const QString&)>& onDevice)
{
    for (int i = 0; i < m_script->devices; ++i)
        onDevice(QStringLiteral("fake camera %1").arg(i));
    return m_script->devices;
}

int FakeCamera::Init(int index, QWidget*)
{
    // Noted before the failure check, so refused devices are listed too: with device 0 failing,
    // trying 0 and then 1 leaves {0, 1}.
    m_script->inits.append(index);
    if (m_script->failingDevices.contains(index))
        return -1;
    m_open = true;
    return index;
}

void FakeCamera::Stop()
{
    // Counts only the stop of an open camera, so a repeated Stop does not raise the number.
    if (m_open)
        ++m_script->stops;
    m_open = false;
}

FakeCamera::Grab FakeCamera::GrabToFile(const QString& path)
{
    ++m_script->captures;
    switch (m_script->capture) {
    case CameraScript::Capture::Fails:
        return Grab::Failed;
    case CameraScript::Capture::TimesOut: {
        // A camera that gave up half-way may leave a part behind.
        QFile part(path);
        if (part.open(QIODevice::WriteOnly))
            part.write("\xFF\xD8 half");
        return Grab::TimedOut;
    }
    case CameraScript::Capture::Writes:
        break;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Grab::Failed;
    file.write(m_script->jpeg);
    return Grab::Done;
}

int ScriptedMessages::MsgBox(const QString& text, nomi::ui::UINT style, bool)
{
    texts.append(text);
    if (!answers.isEmpty())
        return answers.takeFirst();
    // The mask drops the icon and default-button bits, so a question with an icon still matches
    // MB_YESNO. An unscripted question is declined; a test that wants a yes must queue it.
    return (style & 0xF) == nomi::ui::MB_YESNO ? nomi::ui::IDNO : nomi::ui::IDOK;
}

void PhotoTest::SetUp()
{
    ensureApp();
    // One work folder for the process (the program log stays in the folder
    // it was first opened in); the capture folder starts empty in each test.
    static QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    nomi::core::setWorkFolder(work.path());
    QDir(work.filePath(QStringLiteral("CaptureImages"))).removeRecursively();
    ASSERT_TRUE(loadContainer("Nomi0.grc"));
    m_settings = std::make_unique<CCashierConfig>();
    nomi::center::CashierContext context;
    // A raw pointer: the fixture stays the owner, and m_settings is declared before m_cashier so
    // that it is destroyed after it.
    context.settings = m_settings.get();
    m_cashier = std::make_shared<CCurrentCashier>(context);
    nomi::center::setCurrentCashier(m_cashier);
    // Failures already logged are remembered across panels, so a failure in one test could
    // otherwise go unlogged in the next.
    CDlgPhotoDetail::ForgetLoggedFailures();
    nomi::ui::setAppServices(&m_messages);
    // The factory holds the script itself, so tests change its fields; pointing m_camera at a new
    // script after this would have no effect on the cameras.
    nomi::realname::SetCaptureVideoFactory([script = m_camera] { return std::make_unique<FakeCamera>(script); });
    nomi::realname::PhotoServices services;
    services.queueUpload = [this](const QString& member) { m_uploads.append(member); };
    services.download = [this](const QString& member) { return m_download && m_download(member); };
    nomi::realname::setPhotoServices(services);
}

void PhotoTest::TearDown()
{
    // The services capture this fixture and the application services point at its member, so both
    // must be unhooked before the fixture is destroyed.
    nomi::realname::setPhotoServices({});
    nomi::realname::SetCaptureVideoFactory({});
    nomi::ui::setAppServices(nullptr);
    nomi::center::setCurrentCashier(nullptr);
}

QString PhotoTest::text(int id) const
{
    return LoadText(nomi::platform::UINT(id));
}

int PhotoTest::timesLogged(const QString& line) const
{
    int times = 0;
    const QDir folder(nomi::core::workPath(QStringLiteral("NomiLog")));
    for (const QString& name : folder.entryList(QDir::Files)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            times += int(QString::fromUtf8(file.readAll()).count(line));
    }
    return times;
}

// Earlier tests' lines count as well, since SetUp does not clear the log.
bool PhotoTest::logged(const QString& line) const
{
    const QDir folder(nomi::core::workPath(QStringLiteral("NomiLog")));
    for (const QString& name : folder.entryList(QDir::Files)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).contains(line))
            return true;
    }
    return false;
}

QByteArray PhotoTest::readFile(const QString& path) const
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void PhotoTest::writeFile(const QString& path, const QByteArray& bytes) const
{
    QFile file(path);
    // A failure here leaves only this helper; the calling test runs on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace phototest
