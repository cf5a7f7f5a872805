#pragma once
// The member-photo server: its address as the center gives it, the request
// paths of the upload and download pages, and which member numbers may
// become part of a file name or a request.

#include <QString>

namespace nomi::core {

struct PhotoServerAddress {
    QString host;
    int port = 80;
    QString path; // "" or "/a/b" (no trailing '/')
};

// "http://10.1.2.3:8088/photo/" -> 10.1.2.3, 8088, "/photo";
// "10.1.2.3:8088" -> 10.1.2.3, 8088, "". An address without a port, or with
// a port that does not read as a positive number, keeps port 80 and takes
// the text before the first '/' as the host.
PhotoServerAddress ParsePhotoServerAddress(const QString& address);

// Member numbers are used in file names and URLs: only ASCII letters,
// digits, '_' and '-', 1 to 64 characters.
bool IsValidPhotoMemberNo(const QString& memberNo);

enum class PhotoPage { Upload, Download };
// "<path>/interface/uploadPhoto.jsp?netBarId=%d&domainId=%d&memberNo=%s"
// (downloadPhoto.jsp for the download).
QString PhotoRequestPath(PhotoPage page, const QString& path, int netBarId, int domainId, const QString& memberNo);

} // namespace nomi::core
