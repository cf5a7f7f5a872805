#pragma once
// Member photos between the capture folder and the center's photo server.
//
// Upload: QueuePhotoUpload puts a member number in a queue that one worker
// thread empties: the photo "<capture folder><member>.jpg" is copied to
// "temp_nomi.data", read whole and posted to the upload page as one
// multipart part; a photo that fails three times in a row is given up
// (its file stays). Download: DownloadPhoto fetches one photo with the
// program's HTTP client and 3-second time-outs; only a complete 200 answer is kept,
// written to "temp_<member>.data" and then renamed over the photo, so a
// failed or cut download never replaces a good photo.
//
// The settings (capture folder, server address, café ids, log) are read at
// each use through the functions of PhotoTransferEnv, so a test can point
// the transfer at its own folder and server.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace nomi::core {

struct PhotoTransferEnv {
    std::function<QString()> captureFolder;  // with trailing separator
    std::function<QString()> serverAddress;  // the photo center address
    std::function<int()> netBarId;
    std::function<int()> domainId;
    std::function<void(const QString&)> log;
    std::chrono::milliseconds retryPause{100};
    int ioTimeoutMs = 3000;
    // Largest photo accepted from the server (the answer is refused, not cut).
    qint64 maxDownloadBytes = 4 * 1024 * 1024;

    // The program's: CCashierConfig (capture folder, photo center
    // address), CNetBarConfig (ids) and CAppLog.
    static PhotoTransferEnv program();
};

// POSTs the body to http://host:port<path> with the photo upload headers.
// True only for HTTP status 200; the answer body is stored when asked for.
bool HttpPostToServer(const QString& host, int port, const QString& path, const QByteArray& body,
                      QByteArray* answer, const std::function<void(const QString&)>& log, int timeoutMs = 10000);

// The multipart part header that precedes the JPEG bytes of an upload.
QByteArray PhotoUploadPartHeader();

class CPhotoTransfer {
public:
    explicit CPhotoTransfer(PhotoTransferEnv env = PhotoTransferEnv::program());
    ~CPhotoTransfer();

    CPhotoTransfer(const CPhotoTransfer&) = delete;
    CPhotoTransfer& operator=(const CPhotoTransfer&) = delete;

    // Appends the member number and wakes the upload thread. Numbers that
    // are not valid file-name parts are refused (false, logged).
    bool QueuePhotoUpload(const QString& memberNo);
    // Starts the upload thread once (after login); false when it runs.
    bool Start();
    // Asks the upload thread to stop without waiting (Stop waits).
    void RequestStop();
    // Stops the upload thread and waits for it; queued photos stay queued.
    void Stop();
    bool IsRunning() const;

    QStringList Queue() const;

    // One upload attempt of that member's photo (the worker's step).
    bool UploadPhoto(const QString& memberNo);

    // Fetches the photo of that member; true when the photo file was written.
    bool DownloadPhoto(const QString& memberNo);

    // Called by the worker after every attempt (tests wait on it).
    void SetAttemptObserver(std::function<void(const QString& memberNo, bool ok)> observer);

private:
    void run();
    void log(const QString& text) const;

    PhotoTransferEnv m_env;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    QStringList m_queue;
    bool m_stop = false;
    bool m_running = false;
    std::thread m_thread;
    std::function<void(const QString&, bool)> m_observer;
};

} // namespace nomi::core
