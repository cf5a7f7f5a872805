#pragma once
// The frames that carry window messages between processes over a local
// stream socket: one request and one reply per connection. Little-endian.
//
// request: magic "NMW1" (u32 0x3157_4D4E), kind u8, flags u8 (bit 0: a
//          WM_COPYDATA block follows), 2 zero bytes, hwnd u32, msg u32,
//          wParam u64, lParam i64, dwData u64, payload length u32, payload
//          (class name or window title in UTF-8 for a find, both for a
//          find by class and title, the WM_COPYDATA
//          bytes for a send)
// reply:   magic "NMR1", status u8, 3 zero bytes, value i64 (the handler's
//          result, or the window found)

#include "platform/winmsg/winmsg.h"

#include <QByteArray>

namespace nomi::platform::winmsg_detail {

// FindClassTitle goes to a title's socket; its payload is the folded class
// name, a zero byte and the title.
enum class WireKind : quint8 { Find = 1, Send = 2, Post = 3, IsWindow = 4, FindTitle = 5, FindClassTitle = 6 };
enum class WireStatus : quint8 { Ok = 0, NoWindow = 1, BadRequest = 2 };
enum class WireDecode { Incomplete, Ok, Bad };

struct WireRequest {
    WireKind kind = WireKind::Find;
    HWND hwnd = 0;
    UINT msg = 0;
    quint64 wParam = 0;
    qint64 lParam = 0;
    bool hasCopy = false;
    quint64 dwData = 0;
    QByteArray payload;
};

struct WireReply {
    WireStatus status = WireStatus::Ok;
    qint64 value = 0;
};

constexpr qsizetype kRequestHeaderSize = 44;
constexpr qsizetype kReplySize = 16;
constexpr qsizetype kMaxClassNameBytes = 1024;  // also the longest title looked up

QByteArray encodeRequest(const WireRequest& request);
// Ok when `buffer` holds exactly one whole, well-formed request.
WireDecode decodeRequest(const QByteArray& buffer, WireRequest& request);

QByteArray encodeReply(const WireReply& reply);
WireDecode decodeReply(const QByteArray& buffer, WireReply& reply);

} // namespace nomi::platform::winmsg_detail
