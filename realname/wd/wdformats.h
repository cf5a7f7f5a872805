#pragma once
// The fixed layouts of the Netshield real-name system: the 860-byte identity
// record its scanner library fills, the image packet of the audit proxy,
// and where its libraries live.

#include "core/db/accountrecords.h"

#include <QByteArray>
#include <QString>

namespace nomi::realname::wd {

inline constexpr int kRecordSize = 860;
inline constexpr int kPacketSize = 61549;
inline constexpr int kPacketRestLength = 61527;
inline constexpr int kMaxImageSize = 61440;
inline constexpr quint16 kAuditProxyPort = 7834;

// Fills the identity from the record: name, sex, nation, address (the extra
// text), id number (also the serial number) and issuing authority. Each
// text ends at its first zero byte, never past its field.
void ReadIdentityRecord(const QByteArray& record, CIdentityInfo* out);

// At most `limit` bytes of the 8-bit text, ending on a whole GBK character.
QByteArray TruncateGbk(const QByteArray& text, int limit);

// The audit proxy's packet: type byte 8 (document) or 7 (person photo), the
// identity and the image (at most kMaxImageSize - 1 bytes; empty result
// when larger).
QByteArray BuildImagePacket(int typeByte, const CIdentityInfo& identity, const QByteArray& image);

// The library folder from the installation's program path: a trailing
// "upgrade.exe" (any case) becomes "Drv/IDReader"; backslashes become
// slashes. Empty for an empty path.
QString LibraryFolderFromMyName(const QString& myName);

} // namespace nomi::realname::wd
