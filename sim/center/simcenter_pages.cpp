// The simulated center's pages beside the servlet: the member-photo pages
// and the photos they keep.

#include "sim/center/simcenter_internal.h"


namespace nomi::sim {

// The member-photo pages: POST /interface/uploadPhoto.jsp stores the JPEG
// bytes after the multipart part header under memberNo; GET
// /interface/downloadPhoto.jsp answers them (404 when there is none).
void SimCenter::servePhoto(int fd, const QByteArray& method, const QByteArray& target, QByteArray request)
{
    const qsizetype q = target.indexOf('?');
    const QByteArray path = q < 0 ? target : target.left(q);
    const QString memberNo = queryValue(q < 0 ? QByteArray() : target.mid(q + 1), "memberNo");
    const qsizetype headerEnd = request.indexOf("\r\n\r\n");
    if (method == "POST" && path.endsWith("/interface/uploadPhoto.jsp")) {
        qint64 length = 0;
        for (const QByteArray& l : request.left(headerEnd).split('\n')) {
            if (l.trimmed().toLower().startsWith("content-length:"))
                length = l.trimmed().mid(15).trimmed().toLongLong();
        }
        while (running_ && request.size() - headerEnd - 4 < length) {
            if (!receiveMore(fd, request))
                return;
        }
        QByteArray body = request.mid(headerEnd + 4, length);
        const qsizetype partEnd = body.indexOf("\r\n\r\n");
        const int status = photoHttp_.load();
        if (status == 200 && partEnd >= 0 && body.startsWith("--")) {
            std::lock_guard lock(photoMutex_);
            photos_[memberNo] = body.mid(partEnd + 4);
            ++photoUploads_;
        }
        sendAll(fd, httpAnswer(status == 200 && partEnd < 0 ? 400 : status, status == 200 ? "ok" : "<html>error</html>"));
        return;
    }
    if (method != "GET" || !path.endsWith("/interface/downloadPhoto.jsp")) {
        sendAll(fd, httpAnswer(404, "<html>not found</html>"));
        return;
    }
    QByteArray photo;
    bool found = false;
    {
        std::lock_guard lock(photoMutex_);
        const auto it = photos_.find(memberNo);
        if (it != photos_.end()) {
            photo = it->second;
            found = true;
        }
    }
    const int status = photoHttp_.load() != 200 ? photoHttp_.load() : (found ? 200 : 404);
    if (status != 200) {
        sendAll(fd, httpAnswer(status, "<html><body>error page</body></html>"));
        return;
    }
    QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nConnection: close\r\n";
    if (!photoNoLength_)
        answer += "Content-Length: " + QByteArray::number(photo.size()) + "\r\n";
    answer += "\r\n";
    const int cut = photoCut_.load();
    answer += cut > 0 ? photo.left(cut) : photo;
    sendAll(fd, answer);
}

void SimCenter::setPhoto(const QString& memberNo, const QByteArray& bytes)
{
    std::lock_guard lock(photoMutex_);
    photos_[memberNo] = bytes;
}

QByteArray SimCenter::photo(const QString& memberNo) const
{
    std::lock_guard lock(photoMutex_);
    const auto it = photos_.find(memberNo);
    return it == photos_.end() ? QByteArray() : it->second;
}

int SimCenter::photoUploads() const
{
    std::lock_guard lock(photoMutex_);
    return photoUploads_;
}

} // namespace nomi::sim
