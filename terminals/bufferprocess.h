#pragma once
// Framing of the terminal-server receive stream: cuts the bytes into whole
// packets (24-byte header + declared payload) and hands each one, in
// arrival order, to a packet handler.

#include <QByteArray>

#include "terminals/lantorpacket.h"

class QIODevice;

namespace nomi::terminals {
class IProgramLog;
}

// Receives whole packets and the link's connect/close notifications.
class IPacketHandler {
public:
    virtual ~IPacketHandler() = default;
    // One complete packet: header and payload, length bytes in all.
    virtual bool Process(const char* packet, int length) = 0;
    virtual void OnConnected() = 0;
    virtual void OnClosed() = 0;
};

class CBufferProcess {
public:
    CBufferProcess(IPacketHandler* handler, int bufferSize = nomi::terminals::kMaxPacketSize,
                   nomi::terminals::IProgramLog* log = nullptr);

    // Hands every complete packet at the start of buffer (held bytes) to
    // the handler, moves the rest to the front and updates held. Returns
    // false when a packet declares a size above the buffer size: the
    // caller must close the link (the stream cannot be resynchronised).
    bool ProcessBuffer(char* buffer, int& held);
    int GetHeaderSize() const { return nomi::terminals::kHeaderSize; }
    int GetBufferSize() const { return m_bufferSize; }
    void OnConnected();
    void OnClosed();

private:
    void log(const QString& text) const;

    IPacketHandler* m_handler;
    int m_bufferSize;
    nomi::terminals::IProgramLog* m_log;
};

namespace nomi::terminals {

// A receive buffer of the framer's size with the framer on top: feed it
// bytes from any source (a socket, a file, a byte array).
class FrameReader {
public:
    explicit FrameReader(CBufferProcess& framer);

    // Appends the bytes and frames what is complete. Returns false when
    // the stream is refused (oversize declared length); the held bytes are
    // then dropped and the caller closes the link.
    bool Append(const char* data, qint64 size);
    bool Append(const QByteArray& bytes) { return Append(bytes.constData(), bytes.size()); }
    // Reads everything the device has available and frames it.
    bool ReadFrom(QIODevice& device);

    int Held() const { return m_held; }
    void Reset() { m_held = 0; }

private:
    CBufferProcess& m_framer;
    QByteArray m_buffer;
    int m_held = 0;
};

} // namespace nomi::terminals
