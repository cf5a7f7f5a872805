#pragma once
// CNomiCaptureImage: the program's use of the camera library. Open gives
// the library its three message texts (617, 619, 618), counts the devices
// and opens the first that opens into the preview window; Capture stores
// one picture as "<save folder><name>.jpg". No device, or none that opens:
// text 621 in the message box.

#include "realname/photo/capturevideo.h"

#include <QString>
#include <QStringList>

#include <memory>

class CNomiCaptureImage {
public:
    explicit CNomiCaptureImage(std::unique_ptr<nomi::realname::ICaptureVideo> library =
                                   nomi::realname::CreateCaptureVideo());
    ~CNomiCaptureImage();

    CNomiCaptureImage(const CNomiCaptureImage&) = delete;
    CNomiCaptureImage& operator=(const CNomiCaptureImage&) = delete;

    bool Open(QWidget* preview);
    bool Capture(const QString& name);
    // Stops the device when it is open (again harmless).
    void Stop();

    void SetSaveFolder(const QString& folder) { m_saveFolder = folder; }
    QString GetSaveFolder() const { return m_saveFolder; }
    int GetDeviceCount() const { return m_deviceCount; }
    QStringList GetDeviceNames() const { return m_deviceNames; }
    bool IsOpened() const { return m_opened; }

private:
    std::unique_ptr<nomi::realname::ICaptureVideo> m_library;
    int m_deviceCount = 0;
    QStringList m_deviceNames;
    bool m_opened = false;
    QString m_saveFolder;
};
