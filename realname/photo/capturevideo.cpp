/*
 * Stores a picture from the open camera and decides which camera class the program gets.
 * CapOneImage asks before overwriting, lets the derived class's GrabToFile write a temporary file,
 * and renames that to the final name. The installed factory is shared state behind one mutex:
 * SetCaptureVideoFactory fills it and CreateCaptureVideo reads it.
 */
#include "realname/photo/capturevideo.h"

#include "core/log/applog.h"
#include "core/log/logmask.h"
#include "platform/text/codepage.h"
#include "realname/photo/qtcapturevideo.h"
#include "realname/photo/testpatterncamera.h"
#include "ui/base/appservices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <mutex>

namespace nomi::realname {

using nomi::platform::fromAnsi;

namespace {

std::mutex& factoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

CaptureVideoFactory& factorySlot()
{
    static CaptureVideoFactory factory;
    return factory;
}

void log(const QString& text)
{
    CAppLog::GetInstance()->Write(text);
}

} // namespace

CameraPrompts CameraPrompts::program()
{
    CameraPrompts prompts;
    prompts.askYesNo = [](const QString& question) {
        // Any answer but IDYES counts as no.
        return nomi::ui::appServices().MsgBox(question, nomi::ui::MB_YESNO | nomi::ui::MB_ICONQUESTION)
               == nomi::ui::IDYES;
    };
    prompts.tell = [](const QString& text) {
        nomi::ui::appServices().MsgBox(text, nomi::ui::MB_OK | nomi::ui::MB_ICONINFORMATION);
    };
    return prompts;
}

CaptureVideoBase::CaptureVideoBase(CameraPrompts prompts) : m_prompts(std::move(prompts)) {}

int CaptureVideoBase::CapOneImage(const QByteArray& name)
{
    if (!IsOpened())
        return 0;
    // Folder and name are joined as they stand: "/photos/" and "0000001234" give
    // "/photos/0000001234.jpg", captured first as "/photos/0000001234.jpg.capture".
    const QString path = fromAnsi(m_saveFolder) + fromAnsi(name) + QStringLiteral(".jpg");
    const bool exists = QFileInfo::exists(path);
    if (exists && !m_prompts.askYesNo(fromAnsi(m_overwriteText)))
        return 0;
    // A temporary name beside the photo: the rename below replaces the
    // photo in one step.
    const QString temp = path + QStringLiteral(".capture");
    // A file left by an interrupted capture would otherwise pass the existence check below as a
    // new picture.
    QFile::remove(temp);
    const Grab grab = GrabToFile(temp);
    // A result of Done is not enough: the file must also be there.
    if (grab != Grab::Done || !QFileInfo::exists(temp)) {
        QFile::remove(temp);
        if (grab == Grab::TimedOut)
            m_prompts.tell(fromAnsi(m_timeOutText));
        log(QStringLiteral("camera: no picture for %1 (%2)")
                .arg(nomi::core::cutIdNumberIn(path, fromAnsi(name)), grab == Grab::TimedOut ? QStringLiteral("time-out") : QStringLiteral("failed")));
        return 0;
    }
    // std::rename replaces an existing file on Linux, whereas QFile::rename refuses to, so the two
    // are not interchangeable here.
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(temp);
        if (exists)
            m_prompts.tell(fromAnsi(m_deleteFailedText));
        log(QStringLiteral("camera: cannot store the picture as %1").arg(nomi::core::cutIdNumberIn(path, fromAnsi(name))));
        return 0;
    }
    return 1;
}

void SetCaptureVideoFactory(CaptureVideoFactory factory)
{
    std::lock_guard lock(factoryMutex());
    factorySlot() = std::move(factory);
}

std::unique_ptr<ICaptureVideo> CreateCaptureVideo()
{
    CaptureVideoFactory factory;
    {
        // The factory is copied under the lock and called after its release, so a factory that
        // itself calls SetCaptureVideoFactory does not deadlock.
        std::lock_guard lock(factoryMutex());
        factory = factorySlot();
    }
    if (factory)
        return factory();
    if (qEnvironmentVariable("NOMI_CAMERA") == QLatin1String("testpattern"))
        return std::make_unique<TestPatternCaptureVideo>(GetExeDirectory() + QStringLiteral("/libNomiTestCamera.so"));
    return std::make_unique<QtCaptureVideo>();
}

QString GetExeDirectory()
{
    return QCoreApplication::applicationDirPath();
}

} // namespace nomi::realname
