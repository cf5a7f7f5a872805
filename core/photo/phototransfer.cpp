/*
 * Sends member photos to the photo server from a queue worked by one background thread, and
 * downloads single photos on the caller's thread. QueuePhotoUpload adds a number and wakes the
 * thread that Start created; the thread sends the photo at the head of the queue, retries on
 * failure and reports each attempt to the observer. The queue, the flags and the observer are
 * shared between threads under one mutex. Folder, server address and ids come from the functions
 * in PhotoTransferEnv, which are asked anew for each transfer.
 */
#include "core/photo/phototransfer.h"

#include "core/config/cashierconfig.h"
#include "core/log/applog.h"
#include "core/log/logmask.h"
#include "core/netbar/netbarconfig.h"
#include "core/photo/photoaddress.h"

#include "platform/http/httpclient.h"

#include <QFile>

#include <cstdio>

namespace nomi::core {

namespace {

// The Content-Type header and the part header must name the same boundary, so both take it from
// here.
const char kBoundary[] = "7dc3d18e0c2a-------------------------";

// The copy of the photo that an upload sends, in the capture folder; the
// upload queue removes it once the photo is done with.
QString uploadCopyPath(const QString& captureFolder)
{
    // The name is simply appended, so the capture folder has to end with a separator. The file
    // name does not depend on the member, so each upload replaces the copy of the one before.
    return captureFolder + QStringLiteral("temp_nomi.data");
}

namespace http = nomi::platform::http;

// Every time-out of an exchange with the photo server is the same.
http::Timeouts evenTimeouts(int ms)
{
    return {ms, ms, ms, ms};
}

QByteArray photoUrl(const PhotoServerAddress& server, const QString& path)
{
    return "http://" + server.host.toLatin1() + ':' + QByteArray::number(server.port) + path.toUtf8();
}

} // namespace

PhotoTransferEnv PhotoTransferEnv::program()
{
    PhotoTransferEnv env;
    // The functions look the settings up when they are called, so a changed folder or server
    // address applies from the next attempt without a restart of the thread.
    env.captureFolder = [] { return CCashierConfig::GetInstance()->GetCaptureImagePath(); };
    env.serverAddress = [] { return CCashierConfig::GetInstance()->GetPhotoCenterAddress(); };
    env.netBarId = [] { return CNetBarConfig::GetInstance()->GetNetBarId(); };
    env.domainId = [] { return CNetBarConfig::GetInstance()->GetDomainId(); };
    env.log = [](const QString& text) { CAppLog::GetInstance()->Write(text); };
    return env;
}

QByteArray PhotoUploadPartHeader()
{
    // The part is built with empty content because UploadPhoto appends the photo bytes itself.
    return http::MultipartFilePart(kBoundary, "upload1", "aaaa.jpg", "image/pjpeg", QByteArray());
}

bool HttpPostToServer(const QString& host, int port, const QString& path, const QByteArray& body,
                      QByteArray* answer, const std::function<void(const QString&)>& log, int timeoutMs)
{
    auto note = [&](const QString& text) {
        if (log)
            log(text);
    };
    note(QStringLiteral("enter HttpPostToServer"));
    http::Request request;
    request.url = photoUrl(PhotoServerAddress{host, port, QString()}, path);
    // An empty body turns the call into a GET.
    request.method = body.isEmpty() ? http::Request::Method::Get : http::Request::Method::Post;
    request.body = body;
    request.userAgent = "MyTest";
    request.headers = {{"Accept-Language", "zh-cn"},
                       {"Content-Type", http::MultipartContentType(kBoundary)},
                       {"Pragma", "no-cache"},
                       {"Cache-Control", "no-cache"}};
    request.timeouts = evenTimeouts(timeoutMs);
    const http::Response response = http::Perform(request);
    // Without an answer the caller's buffer stays untouched. The log shows flag 2 when no
    // connection was made and 4 for other failures.
    if (!response.answered()) {
        note(QStringLiteral("leave HttpPostToServer: return FALSE, flag:%1")
                 .arg(response.outcome == http::Response::Outcome::CannotConnect ? 2 : 4));
        return false;
    }
    const bool ok = response.status == 200;
    // The body is handed over for other statuses as well, although only 200 counts as success.
    if (answer)
        *answer = response.body;
    note(QString::asprintf("leave HttpPostToServer: return bRes=%d, ", ok ? 1 : 0) +
         (ok ? QStringLiteral("文件上传成功") : QStringLiteral("文件上传失败")));
    return ok;
}

CPhotoTransfer::CPhotoTransfer(PhotoTransferEnv env) : m_env(std::move(env)) {}

CPhotoTransfer::~CPhotoTransfer()
{
    // The thread must be joined before its member goes away, since destroying a joinable
    // std::thread ends the program.
    Stop();
}

void CPhotoTransfer::log(const QString& text) const
{
    if (m_env.log)
        m_env.log(text);
}

bool CPhotoTransfer::QueuePhotoUpload(const QString& memberNo)
{
    // The number becomes part of a file name and a URL. It is refused here, before it can take up
    // a place in the queue and three attempts.
    if (!IsValidPhotoMemberNo(memberNo)) {
        log(QStringLiteral("upload refused: member number is not a valid file name"));
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        m_queue.append(memberNo);
    }
    m_wake.notify_all();
    return true;
}

bool CPhotoTransfer::Start()
{
    std::lock_guard lock(m_mutex);
    // m_running stays true until Stop has joined the thread, so the assignment below does not hit
    // a joinable one. After RequestStop alone, Start still returns false.
    if (m_running)
        return false;
    // This must be reset before the thread starts, otherwise run would return at its first wait
    // after an earlier Stop.
    m_stop = false;
    m_running = true;
    m_thread = std::thread([this] { run(); });
    return true;
}

void CPhotoTransfer::RequestStop()
{
    {
        std::lock_guard lock(m_mutex);
        // The flag is set under the mutex so that the worker cannot miss the wake-up between
        // testing its condition and going to sleep.
        m_stop = true;
    }
    m_wake.notify_all();
}

void CPhotoTransfer::Stop()
{
    RequestStop();
    // The join happens without the mutex, which the worker needs in order to finish. It waits for
    // an upload in progress. The observer runs on that thread and must not call Stop, because a
    // thread cannot join itself.
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard lock(m_mutex);
    m_running = false;
}

bool CPhotoTransfer::IsRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

QStringList CPhotoTransfer::Queue() const
{
    std::lock_guard lock(m_mutex);
    return m_queue;
}

void CPhotoTransfer::SetAttemptObserver(std::function<void(const QString&, bool)> observer)
{
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

void CPhotoTransfer::run()
{
    int failures = 0;
    for (;;) {
        QString head;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_queue.isEmpty(); });
            // A stop takes precedence over waiting work. The numbers left in the queue stay there
            // and are sent after the next Start.
            if (m_stop)
                return;
            // The head is only read, not removed, so Queue still lists it during the upload and a
            // failed attempt can take it again.
            head = m_queue.first();
        }
        const bool ok = UploadPhoto(head);
        const QString temp = uploadCopyPath(m_env.captureFolder());
        std::function<void(const QString&, bool)> observer;
        {
            std::lock_guard lock(m_mutex);
            observer = m_observer;
            // A success skips the counter. Failures one and two keep the head for another try; the
            // third drops it and sets the counter back to 0, so the next photo gets three attempts
            // of its own.
            if (ok || ++failures >= 3) {
                if (!ok)
                    log(QStringLiteral("连续3次上传照片失败, 删除 %1").arg(temp));
                if (!m_queue.isEmpty())
                    m_queue.removeFirst();
                failures = 0;
                QFile::remove(temp);
            }
        }
        // The observer is called without the lock, so it may call Queue or QueuePhotoUpload.
        if (observer)
            observer(head, ok);
        std::unique_lock lock(m_mutex);
        // The pause follows a success as well as a failure. A newly queued number does not shorten
        // it, because the condition tests only m_stop.
        if (m_wake.wait_for(lock, m_env.retryPause, [this] { return m_stop; }))
            return;
    }
}

bool CPhotoTransfer::UploadPhoto(const QString& memberNo)
{
    if (!IsValidPhotoMemberNo(memberNo))
        return false;
    const PhotoServerAddress server = ParsePhotoServerAddress(m_env.serverAddress());
    const QString path =
        PhotoRequestPath(PhotoPage::Upload, server.path, m_env.netBarId(), m_env.domainId(), memberNo);
    log(QStringLiteral("upload: %1").arg(path));

    const QString folder = m_env.captureFolder();
    const QString photo = folder + memberNo + QStringLiteral(".jpg");
    const QString temp = uploadCopyPath(folder);
    // QFile::copy does not overwrite an existing file, so a copy left by a failed attempt has to
    // go first. If the photo itself is missing, no copy appears and the open below reports it.
    QFile::remove(temp);
    QFile::copy(photo, temp);
    QFile file(temp);
    if (!file.open(QIODevice::ReadOnly)) {
        log(QStringLiteral("打开图片临时文件%1 失败").arg(temp));
        return false;
    }
    const qint64 size = file.size();
    if (size <= 0)
        return false;
    const QByteArray bytes = file.readAll();
    file.close();
    // Fewer bytes than the size taken before reading mean a failed read, and a partial photo is
    // not sent.
    if (bytes.size() < size) {
        log(QStringLiteral("读取图片临时文件%1 失败").arg(temp));
        return false;
    }
    return HttpPostToServer(server.host, server.port, path, PhotoUploadPartHeader() + bytes, nullptr, m_env.log);
}

bool CPhotoTransfer::DownloadPhoto(const QString& memberNo)
{
    if (!IsValidPhotoMemberNo(memberNo)) {
        log(QStringLiteral("error: member number is not a valid file name"));
        return false;
    }
    const PhotoServerAddress server = ParsePhotoServerAddress(m_env.serverAddress());
    const QString path =
        PhotoRequestPath(PhotoPage::Download, server.path, m_env.netBarId(), m_env.domainId(), memberNo);
    log(QStringLiteral("download: %1").arg(cutIdNumberIn(path, memberNo)));
    http::Request request;
    request.url = photoUrl(server, path);
    request.userAgent = "MyAgent";
    request.headers = {{"Accept", "*/*"}, {"Accept-Language", "zh-cn"}, {"Connection", "close"}};
    request.timeouts = evenTimeouts(m_env.ioTimeoutMs);
    request.maxBodyBytes = m_env.maxDownloadBytes;
    const http::Response response = http::Perform(request);
    // Only a complete 200 answer is kept: a cut, refused or oversized one
    // never replaces the photo on disk.
    switch (response.outcome) {
    case http::Response::Outcome::Answered:
        break;
    case http::Response::Outcome::CannotConnect:
        log(QStringLiteral("error: invalid socket"));
        return false;
    case http::Response::Outcome::TooLarge:
        log(QStringLiteral("error: downloaded photo is larger than %1 bytes").arg(m_env.maxDownloadBytes));
        return false;
    case http::Response::Outcome::CutShort:
        log(QStringLiteral("error: download incomplete (%1)").arg(response.error));
        return false;
    default:
        log(QStringLiteral("error: download failed: %1").arg(response.error));
        return false;
    }
    if (response.status != 200) {
        log(QStringLiteral("error: download answer is not 200: %1").arg(response.status));
        return false;
    }
    const QByteArray& body = response.body;
    if (body.isEmpty()) {
        log(QStringLiteral("error: download image size is 0"));
        return false;
    }

    const QString folder = m_env.captureFolder();
    // The body goes to a temporary file in the same folder first, so that the rename below stays
    // within one file system. toLatin1 loses nothing, since the check above admits only ASCII
    // characters.
    const QString temp = folder + QString::asprintf("temp_%s.data", memberNo.toLatin1().constData());
    const QString photo = folder + memberNo + QStringLiteral(".jpg");
    QFile out(temp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        log(QStringLiteral("error: open file error! %1").arg(cutIdNumberIn(temp, memberNo)));
        return false;
    }
    // The flush belongs to the check because write may only fill a buffer, and a full disk can
    // show up as late as here.
    const bool written = out.write(body) == body.size() && out.flush();
    out.close();
    // After a failed write the rename is not tried. On POSIX systems std::rename replaces an
    // existing photo in one step, whereas QFile::rename refuses when the target exists.
    if (!written || std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(photo).constData()) != 0) {
        log(QStringLiteral("error: open file error! %1").arg(cutIdNumberIn(photo, memberNo)));
        QFile::remove(temp);
        return false;
    }
    return true;
}

} // namespace nomi::core
