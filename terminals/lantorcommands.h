#pragma once
// The packets we send to the terminal server, byte for byte. Each builder
// returns a whole packet (header and payload); texts are converted to GBK
// and cut to their fields, every byte not named is zero.

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace nomi::terminals {

// The terminal a command is for.
struct TerminalAddress {
    QString termId;
    QString ip;
};

// The 25-byte address block: term id (at most 8 bytes in 9), IP (at most
// 15 bytes in 16).
QByteArray addressBlock(const TerminalAddress& address);

// A message text as the terminal server takes it: trimmed, every single
// quote doubled.
QString messageText(const QString& text);

namespace lantor {

QByteArray Heartbeat();                                                        // 7
QByteArray CaptureScreen(const TerminalAddress& address);                      // 13
QByteArray UploadLog(const TerminalAddress& address);                          // 14
QByteArray Logoff(const TerminalAddress& address, int memberId, int mode);     // 36
QByteArray Register();                                                         // 64
QByteArray RequestTerminals();                                                 // 65
// 67; parameter 999 for the forced check-out text.
QByteArray TerminalMessage(const TerminalAddress& address, int memberId, const QString& text,
                           const QDateTime& now, int cashRegisterId, quint16 parameter = 0);
QByteArray Login(const QByteArray& credential, const QString& productVersion); // 71
QByteArray ConfigChanged();                                                    // 74
QByteArray BundleTimeNotice(const TerminalAddress& address, int value);        // 75
QByteArray RequestPCClasses();                                                 // 81
QByteArray Shutdown(const TerminalAddress& address, bool restart);             // 85
QByteArray BroadcastMessage(int pcClass, const QString& text, const QDateTime& now,
                            int cashRegisterId);                               // 86
QByteArray RefreshTerminal(const QString& termId);                             // 93
QByteArray PowerOn(const TerminalAddress& address);                            // 94
QByteArray RefreshUserTerminal(const TerminalAddress& address);                // 97
QByteArray CheckInNotice(const TerminalAddress& address);                      // 98
QByteArray Unlock(const TerminalAddress& address, const QString& password);    // 99
QByteArray NoticeRequest(int value);                                           // 101
QByteArray RealNameLogout(const QString& termId, const QString& ip, int memberId); // 102
// 112; all terminals when address is null.
QByteArray Volume(const TerminalAddress* address, int volume);

} // namespace lantor
} // namespace nomi::terminals
