#pragma once
// Member photo files and the photo services of the application object.
//
// A member's photo is "<capture folder><account padded with 0 in front to 10
// characters>.jpg". The account becomes part of a file name, so only what
// the photo server accepts may be one (nomi::core::IsValidPhotoMemberNo:
// ASCII letters, digits, '_' and '-', 1 to 64 characters), checked before
// the padding; a path longer than a Windows path (259 characters) is
// refused rather than cut.
//
// The upload queue and the download belong to the application object
// (CCashierApp); it installs them here at start-up. Until then, and in
// tests that install none, nothing is queued and nothing is downloaded.

#include <QString>

#include <functional>

namespace nomi::realname {

inline constexpr int kMaxPhotoPath = 259;

// "0000012345.jpg" for "12345"; an account of 10 or more characters is kept
// whole. Empty when the account may not be part of a file name.
QString MemberPhotoFileName(const QString& account);
// The folder (ending with a separator) and the file name; empty when the
// account is refused or the path would be longer than kMaxPhotoPath.
QString MemberPhotoPath(const QString& folder, const QString& account);

struct PhotoServices {
    // Queues the member's photo for upload.
    std::function<void(const QString& memberNo)> queueUpload;
    // Fetches the member's photo into the capture folder; true when written.
    std::function<bool(const QString& memberNo)> download;
};

// The installed services (empty functions until installed).
PhotoServices photoServices();
void setPhotoServices(const PhotoServices& services);

} // namespace nomi::realname
