/*
 * Turns a byte stream into whole packets and passes them to an IPacketHandler. FrameReader puts
 * new bytes from memory or a QIODevice behind those it holds and calls ProcessBuffer once a full
 * header is there. ProcessBuffer delivers the complete packets and leaves the unfinished tail at
 * the front for the next round. A refused length ends the stream: the reader drops what it holds
 * and returns false.
 */
#include "terminals/bufferprocess.h"

#include "terminals/neighbours.h"

#include <QIODevice>

#include <cstring>
#include <exception>

using namespace nomi::terminals;

CBufferProcess::CBufferProcess(IPacketHandler* handler, int bufferSize, IProgramLog* log)
    : m_handler(handler), m_bufferSize(bufferSize), m_log(log)
{
}

void CBufferProcess::log(const QString& text) const
{
    if (m_log)
        m_log->Write(text);
    else
        writeLog(text);
}

// Example: held is 100 and three packets declare 6 payload bytes. at goes 30, 60, 90; the 10 bytes
// left are less than a 24-byte header, so held becomes 10. The handler must not keep the packet
// pointer, since the buffer is reused.
bool CBufferProcess::ProcessBuffer(char* buffer, int& held)
{
    // The packets are handed over where they lie; what is left of the
    // buffer is moved to its front once, at the end.
    int at = 0;
    bool accepted = true;
    while (held - at >= kHeaderSize) {
        const char* packet = buffer + at;
        const PacketHeader header = PacketHeader::read(packet);
        // Compare the declared payload with the room left before adding the
        // header, so that a length near 2^32 cannot wrap the sum.
        if (header.length > quint32(m_bufferSize - kHeaderSize)) {
            log(QStringLiteral("CBufferProcess::ProcessBuffer refused a packet: command %1, declared length %2")
                    .arg(header.command)
                    .arg(header.length));
            accepted = false;
            break;
        }
        const int packetSize = int(header.length) + kHeaderSize;
        if (held - at < packetSize)
            break;
        try {
            if (m_handler)
                m_handler->Process(packet, packetSize);
        } catch (...) {
            log(QString::asprintf("CBufferProcess::ProcessBuffer Error:command - %d", int(header.command)));
        }
        // Reached after an exception too, so a packet that failed is skipped and the next one gets
        // its turn.
        at += packetSize;
    }
    held -= at;
    if (at > 0 && held > 0)
        std::memmove(buffer, buffer + at, size_t(held));
    return accepted;
}

void CBufferProcess::OnConnected()
{
    if (m_handler)
        m_handler->OnConnected();
}

void CBufferProcess::OnClosed()
{
    if (m_handler)
        m_handler->OnClosed();
}

namespace nomi::terminals {

FrameReader::FrameReader(CBufferProcess& framer)
    : m_framer(framer), m_buffer(framer.GetBufferSize(), '\0')
{
}

bool FrameReader::Append(const char* data, qint64 size)
{
    // After a successful round the tail is shorter than one accepted packet, so there is room
    // again and data larger than the buffer is taken in pieces.
    while (size > 0) {
        const qint64 room = m_buffer.size() - m_held;
        const qint64 n = std::min(room, size);
        std::memcpy(m_buffer.data() + m_held, data, size_t(n));
        m_held += int(n);
        data += n;
        size -= n;
        if (m_held >= m_framer.GetHeaderSize() && !m_framer.ProcessBuffer(m_buffer.data(), m_held)) {
            m_held = 0;
            return false;
        }
    }
    return true;
}

bool FrameReader::ReadFrom(QIODevice& device)
{
    for (;;) {
        const qint64 room = m_buffer.size() - m_held;
        const qint64 n = device.read(m_buffer.data() + m_held, room);
        // No more data and a read error both end here; a partial packet stays held for the next
        // call.
        if (n <= 0)
            return true;
        m_held += int(n);
        if (m_held >= m_framer.GetHeaderSize() && !m_framer.ProcessBuffer(m_buffer.data(), m_held)) {
            m_held = 0;
            return false;
        }
    }
}

} // namespace nomi::terminals
