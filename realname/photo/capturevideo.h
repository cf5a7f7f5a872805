#pragma once
// ICaptureVideo: the camera library behind CNomiCaptureImage. What the
// program relies on: three message texts (8-bit), the devices with their
// names, opening one into a preview window, storing one picture as
// "<save folder><name>.jpg", and stopping.
//
// CaptureVideoBase holds what every camera shares: the texts, the save
// folder and the storing of one picture. When the file exists it asks the
// overwrite question (No keeps the old photo and stores nothing); the
// picture is written to a temporary name beside it and renamed over it, so
// a failed or timed-out capture leaves no file under the member's name and
// never spoils an old one. A capture that takes longer than the time-out
// shows the time-out text.
//
// Which camera the program uses comes from CreateCaptureVideo: the
// installed factory (tests install a fake one), else the stand-in test
// pattern when NOMI_CAMERA=testpattern, else the cameras of Qt Multimedia.

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QWidget;

namespace nomi::realname {

class ICaptureVideo {
public:
    virtual ~ICaptureVideo() = default;

    virtual void SetStringOverwrite(const QByteArray& text) = 0;
    virtual void SetStringDeleteFailed(const QByteArray& text) = 0;
    virtual void SetStringTimeOut(const QByteArray& text) = 0;
    // Calls onDevice with each device's name; returns how many there are.
    virtual int EnumDevices(const std::function<void(const QString& name)>& onDevice) = 0;
    // Opens device `index` with its preview in the window; negative: failed.
    virtual int Init(int index, QWidget* preview) = 0;
    virtual bool IsOpened() const = 0;
    // The folder the pictures go to (8-bit, ending with a separator).
    virtual void SetBitmapSavePath(const QByteArray& folder) = 0;
    // Stores one picture as "<save folder><name>.jpg"; 0 when none was stored.
    virtual int CapOneImage(const QByteArray& name) = 0;
    virtual void Stop() = 0;
};

// How a camera asks and tells the cashier (the program's message box by
// default).
struct CameraPrompts {
    std::function<bool(const QString& question)> askYesNo;
    std::function<void(const QString& text)> tell;
    static CameraPrompts program();
};

class CaptureVideoBase : public ICaptureVideo {
public:
    static constexpr std::chrono::milliseconds kCaptureTimeout{5000};

    explicit CaptureVideoBase(CameraPrompts prompts = CameraPrompts::program());

    void SetStringOverwrite(const QByteArray& text) override { m_overwriteText = text; }
    void SetStringDeleteFailed(const QByteArray& text) override { m_deleteFailedText = text; }
    void SetStringTimeOut(const QByteArray& text) override { m_timeOutText = text; }
    void SetBitmapSavePath(const QByteArray& folder) override { m_saveFolder = folder; }
    int CapOneImage(const QByteArray& name) override;

    void SetCaptureTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    std::chrono::milliseconds CaptureTimeout() const { return m_timeout; }

protected:
    enum class Grab { Done, Failed, TimedOut };
    // Writes one JPEG picture of the open device to `path`.
    virtual Grab GrabToFile(const QString& path) = 0;

private:
    CameraPrompts m_prompts;
    QByteArray m_overwriteText, m_deleteFailedText, m_timeOutText;
    QByteArray m_saveFolder;
    std::chrono::milliseconds m_timeout = kCaptureTimeout;
};

using CaptureVideoFactory = std::function<std::unique_ptr<ICaptureVideo>()>;
// A factory of its own (null restores the program's choice).
void SetCaptureVideoFactory(CaptureVideoFactory factory);
std::unique_ptr<ICaptureVideo> CreateCaptureVideo();

// The folder of the program file.
QString GetExeDirectory();

} // namespace nomi::realname
