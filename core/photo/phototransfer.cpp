#include "core/photo/phototransfer.h"

#include "core/config/cashierconfig.h"
#include "core/log/applog.h"
#include "core/netbar/netbarconfig.h"
#include "core/photo/photoaddress.h"

#include <QFile>

#include <curl/curl.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nomi::core {

namespace {

const char kBoundary[] = "7dc3d18e0c2a-------------------------";

// The copy of the photo that an upload sends, in the capture folder; the
// upload queue removes it once the photo is done with.
QString uploadCopyPath(const QString& captureFolder)
{
    return captureFolder + QStringLiteral("temp_nomi.data");
}

size_t collect(char* data, size_t size, size_t count, void* target)
{
    static_cast<QByteArray*>(target)->append(data, qsizetype(size * count));
    return size * count;
}

// A TCP connection to host:port with send and receive time-outs; -1 on failure.
int connectSocket(const QString& host, int port, int timeoutMs)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray service = QByteArray::number(port);
    if (::getaddrinfo(host.toLatin1().constData(), service.constData(), &hints, &found) != 0 || !found)
        return -1;
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ::freeaddrinfo(found);
        return -1;
    }
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, found->ai_addr, found->ai_addrlen);
    ::freeaddrinfo(found);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        rc = ::poll(&p, 1, timeoutMs) == 1 ? 0 : -1;
        int error = 0;
        socklen_t len = sizeof error;
        if (rc == 0 && (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0))
            rc = -1;
    }
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, flags);
    return fd;
}

} // namespace

PhotoTransferEnv PhotoTransferEnv::program()
{
    PhotoTransferEnv env;
    env.captureFolder = [] { return CCashierConfig::GetInstance()->GetCaptureImagePath(); };
    env.serverAddress = [] { return CCashierConfig::GetInstance()->GetPhotoCenterAddress(); };
    env.netBarId = [] { return CNetBarConfig::GetInstance()->GetNetBarId(); };
    env.domainId = [] { return CNetBarConfig::GetInstance()->GetDomainId(); };
    env.log = [](const QString& text) { CAppLog::GetInstance()->Write(text); };
    return env;
}

QByteArray PhotoUploadPartHeader()
{
    return QByteArray("--") + kBoundary +
           "\r\nContent-Disposition: form-data; name=\"upload1\"; filename=\"aaaa.jpg\"\r\n"
           "Content-Type: image/pjpeg\r\n\r\n";
}

bool HttpPostToServer(const QString& host, int port, const QString& path, const QByteArray& body,
                      QByteArray* answer, const std::function<void(const QString&)>& log, int timeoutMs)
{
    auto note = [&](const QString& text) {
        if (log)
            log(text);
    };
    note(QStringLiteral("enter HttpPostToServer"));
    CURL* curl = curl_easy_init();
    if (!curl) {
        note(QStringLiteral("leave HttpPostToServer: return FALSE, flag:1"));
        return false;
    }
    const QByteArray url = "http://" + host.toLatin1() + ':' + QByteArray::number(port) + path.toUtf8();
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Accept-Language: zh-cn");
    headers = curl_slist_append(headers, QByteArray("Content-Type: multipart/form-data; boundary=").append(kBoundary).constData());
    headers = curl_slist_append(headers, "Pragma: no-cache");
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Expect:");
    QByteArray received;
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "MyTest");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(timeoutMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(timeoutMs) * 3);
    if (body.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) {
        note(QStringLiteral("leave HttpPostToServer: return FALSE, flag:%1").arg(status == 0 ? 2 : 4));
        return false;
    }
    const bool ok = status == 200;
    if (answer)
        *answer = received;
    note(QString::asprintf("leave HttpPostToServer: return bRes=%d, ", ok ? 1 : 0) +
         (ok ? QStringLiteral("文件上传成功") : QStringLiteral("文件上传失败")));
    return ok;
}

CPhotoTransfer::CPhotoTransfer(PhotoTransferEnv env) : m_env(std::move(env)) {}

CPhotoTransfer::~CPhotoTransfer()
{
    Stop();
}

void CPhotoTransfer::log(const QString& text) const
{
    if (m_env.log)
        m_env.log(text);
}

bool CPhotoTransfer::QueuePhotoUpload(const QString& memberNo)
{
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
    if (m_running)
        return false;
    m_stop = false;
    m_running = true;
    m_thread = std::thread([this] { run(); });
    return true;
}

void CPhotoTransfer::RequestStop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
}

void CPhotoTransfer::Stop()
{
    RequestStop();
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
            if (m_stop)
                return;
            head = m_queue.first();
        }
        const bool ok = UploadPhoto(head);
        const QString temp = uploadCopyPath(m_env.captureFolder());
        std::function<void(const QString&, bool)> observer;
        {
            std::lock_guard lock(m_mutex);
            observer = m_observer;
            if (ok || ++failures >= 3) {
                if (!ok)
                    log(QStringLiteral("连续3次上传照片失败, 删除 %1").arg(temp));
                if (!m_queue.isEmpty())
                    m_queue.removeFirst();
                failures = 0;
                QFile::remove(temp);
            }
        }
        if (observer)
            observer(head, ok);
        std::unique_lock lock(m_mutex);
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
    const int fd = connectSocket(server.host, server.port, m_env.ioTimeoutMs);
    if (fd < 0) {
        log(QStringLiteral("error: invalid socket"));
        return false;
    }
    const QString path =
        PhotoRequestPath(PhotoPage::Download, server.path, m_env.netBarId(), m_env.domainId(), memberNo);
    log(QStringLiteral("download: %1").arg(path));
    const QByteArray request = "GET " + path.toUtf8() + " HTTP/1.1\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
                               "User-Agent: MyAgent\r\nHost: " + server.host.toLatin1() + ':' +
                               QByteArray::number(server.port) + "\r\nConnection: close\r\n\r\n\r\n";
    QByteArray answer;
    bool sent = true;
    for (qsizetype done = 0; done < request.size();) {
        const ssize_t n = ::send(fd, request.constData() + done, size_t(request.size() - done), MSG_NOSIGNAL);
        if (n <= 0) {
            log(QStringLiteral("HTTP Send Fail.Error Code:%1").arg(errno));
            sent = false;
            break;
        }
        done += n;
    }
    // Headers plus at most the largest photo accepted.
    const qint64 limit = m_env.maxDownloadBytes + 64 * 1024;
    bool closed = false;
    char buffer[8192];
    while (sent && answer.size() <= limit) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0) {
            closed = true;
            break;
        }
        if (n < 0) {
            log(QStringLiteral("HTTP recv 小于 0"));
            break;
        }
        answer.append(buffer, n);
    }
    ::close(fd);
    if (!sent)
        return false;

    const qsizetype headerEnd = answer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        log(QStringLiteral("error: download image size is 0"));
        return false;
    }
    const QByteArray header = answer.left(headerEnd);
    QByteArray body = answer.mid(headerEnd + 4);
    const QList<QByteArray> statusLine = header.left(header.indexOf("\r\n")).split(' ');
    if (statusLine.size() < 2 || !statusLine[0].startsWith("HTTP/") || statusLine[1] != "200") {
        log(QStringLiteral("error: download answer is not 200: %1")
                .arg(QString::fromLatin1(header.left(header.indexOf("\r\n")))));
        return false;
    }
    qint64 length = -1;
    for (const QByteArray& line : header.split('\n')) {
        const QByteArray l = line.trimmed();
        if (l.toLower().startsWith("content-length:")) {
            bool ok = false;
            length = l.mid(15).trimmed().toLongLong(&ok);
            if (!ok || length < 0) {
                log(QStringLiteral("error: download answer has a bad Content-Length"));
                return false;
            }
        }
    }
    if (length > m_env.maxDownloadBytes || body.size() > m_env.maxDownloadBytes) {
        log(QStringLiteral("error: downloaded photo is larger than %1 bytes").arg(m_env.maxDownloadBytes));
        return false;
    }
    if (length >= 0) {
        if (body.size() < length) {
            log(QStringLiteral("error: download incomplete (%1 of %2 bytes)").arg(body.size()).arg(length));
            return false;
        }
        body.truncate(length);
    } else if (!closed) {
        log(QStringLiteral("error: download incomplete"));
        return false;
    }
    if (body.isEmpty()) {
        log(QStringLiteral("error: download image size is 0"));
        return false;
    }

    const QString folder = m_env.captureFolder();
    const QString temp = folder + QString::asprintf("temp_%s.data", memberNo.toLatin1().constData());
    const QString photo = folder + memberNo + QStringLiteral(".jpg");
    QFile out(temp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        log(QStringLiteral("error: open file error! %1").arg(temp));
        return false;
    }
    const bool written = out.write(body) == body.size() && out.flush();
    out.close();
    if (!written || std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(photo).constData()) != 0) {
        log(QStringLiteral("error: open file error! %1").arg(photo));
        QFile::remove(temp);
        return false;
    }
    return true;
}

} // namespace nomi::core
