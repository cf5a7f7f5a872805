#pragma once
// The photo tests' world: a work folder of their own with a capture folder,
// the cashier settings, the program's message box answered by a script and
// recorded, a fake camera whose devices and captures a test sets, and the
// application's photo services recorded.

#include "center/cashier/currentcashier.h"
#include "core/config/cashierconfig.h"
#include "realname/photo/capturevideo.h"
#include "realname/photo/photofiles.h"
#include "ui/base/appservices.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace phototest {

void ensureApp();
bool loadContainer(const char* fileName);

// What the fake camera does and what was done to it.
struct CameraScript {
    int devices = 1;
    QList<int> failingDevices; // Init gives -1 for these
    enum class Capture { Writes, Fails, TimesOut } capture = Capture::Writes;
    QByteArray jpeg = QByteArrayLiteral("\xFF\xD8 new picture \xFF\xD9");

    QList<int> inits;
    int stops = 0;
    int captures = 0;
    QByteArray savePath;
    QByteArray overwriteText, timeOutText, deleteFailedText;
};

class FakeCamera : public nomi::realname::CaptureVideoBase {
public:
    explicit FakeCamera(std::shared_ptr<CameraScript> script) : m_script(std::move(script)) {}

    void SetStringOverwrite(const QByteArray& t) override;
    void SetStringDeleteFailed(const QByteArray& t) override;
    void SetStringTimeOut(const QByteArray& t) override;
    void SetBitmapSavePath(const QByteArray& folder) override;
    int EnumDevices(const std::function<void(const QString&)>& onDevice) override;
    int Init(int index, QWidget*) override;
    bool IsOpened() const override { return m_open; }
    void Stop() override;

protected:
    Grab GrabToFile(const QString& path) override;

private:
    std::shared_ptr<CameraScript> m_script;
    bool m_open = false;
};

class ScriptedMessages : public nomi::ui::DefaultAppServices {
public:
    int MsgBox(const QString& text, nomi::ui::UINT style, bool wrap) override;
    QStringList texts;
    QList<int> answers; // taken in turn; none left: IDOK (or IDNO for a question)
};

class PhotoTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString captureFolder() const { return m_settings->GetCaptureImagePath(); }
    QString text(int id) const;
    QByteArray readFile(const QString& path) const;
    // The program log has the line.
    bool logged(const QString& line) const;
    int timesLogged(const QString& line) const;
    void writeFile(const QString& path, const QByteArray& bytes) const;

    std::unique_ptr<CCashierConfig> m_settings;
    std::shared_ptr<CCurrentCashier> m_cashier;
    std::shared_ptr<CameraScript> m_camera = std::make_shared<CameraScript>();
    ScriptedMessages m_messages;
    QStringList m_uploads;
    std::function<bool(const QString&)> m_download;
};

} // namespace phototest
