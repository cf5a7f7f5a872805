#pragma once
// DataX: a one-way message channel between two processes (or threads) of
// the same user on this machine.
//
// A channel has a name, one receiving end and any number of sending ends.
// The receiver owns a named shared record of a fixed size, a named mutex
// that guards it and a hidden window. A sender writes one message into the
// record and then sends (or posts) WM_DATAX_ARRIVAL to the receiver's
// window, whose handler reads the record and runs the receiver's
// HandleData on the receiver's thread. A synchronous send returns
// HandleData's result to the sender.
//
// Record (little-endian, the whole mapping): the packed 29-byte DataXHeader
// at offset 0, zeros up to offset 256, then the payload. Every write zeroes
// the whole record first.
//
// The record and the mutex exist only in the current user's namespace: the
// shared memory has mode 0600 and the window messages travel over sockets
// in the user's private runtime folder, so no other account can write to a
// channel.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

#include "platform/sysobj/namedsync.h"
#include "platform/winmsg/winmsg.h"

namespace nomi::datax {

constexpr nomi::platform::UINT WM_DATAX_ARRIVAL = 0x999;
constexpr quint32 kHeaderBytes = 29;
constexpr quint32 kPayloadOffset = 256;

} // namespace nomi::datax

struct DataXHeader {
    qint32 nAppId = 0;
    qint32 hRecvWnd = 0;
    qint32 nMsg = 0;
    qint32 nParam1 = 0;
    qint32 nParam2 = 0;
    quint32 nDataLen = 0;
    quint8 bNeedReply = 0;
    qint32 nReply = 0;

    // The packed 29 bytes.
    QByteArray Pack() const;
    static DataXHeader Unpack(const char* bytes);
};

// One opened or created channel object: the shared record and its mutex.
class CDataXSharedMemory {
public:
    CDataXSharedMemory() = default;
    CDataXSharedMemory(const CDataXSharedMemory&) = delete;
    CDataXSharedMemory& operator=(const CDataXSharedMemory&) = delete;
    virtual ~CDataXSharedMemory() { Close(); }

    // The kernel object name of a channel: a name with a backslash (a
    // namespace prefix) stays as given, any other name is upper-cased.
    static QString NormalizeName(const QString& name);
    static QString MakeMutexName(const QString& normalized) { return normalized + QStringLiteral("MUTEX"); }

    // Creates the record (size bytes) and its mutex. `existed` reports a
    // record that another end already holds (it is then left open).
    bool CreateMapping(const QString& name, quint32 size, bool* existed = nullptr);
    // Opens an existing record and its mutex.
    bool OpenMapping(const QString& name, quint32 size);
    // The record's address while locked; null when not mapped, on time-out
    // and when the mutex was abandoned by an end that died holding it.
    char* Lock(int waitMs);
    void Unlock();
    void Close();

    bool IsOpen() const { return m_memory.isValid(); }
    quint32 Size() const { return m_size; }
    const QString& Name() const { return m_name; }

private:
    nomi::platform::SharedMemory m_memory;
    nomi::platform::NamedMutex m_mutex;
    QString m_name;
    quint32 m_size = 0;
    bool m_owned = false;
};

// The base of both ends: the channel's name, size and wait time.
class CDataXMBase {
public:
    virtual ~CDataXMBase() = default;
    // Stores the parameters; returns 1.
    virtual int Create(const QString& name, quint32 size, int timeoutMs);

    const QString& GetName() const { return m_name; }
    quint32 GetSize() const { return m_size; }
    int GetWaitTime() const { return m_waitMs; }

protected:
    // Opens the channel afresh, locks it, writes / reads, closes. 1 or 0.
    // A read copies no more than the buffer and the record hold, whatever
    // the header's nDataLen claims; `copied` gets the bytes copied.
    int WriteRecord(const DataXHeader& header, const void* data, quint32 length) const;
    int ReadRecord(DataXHeader& header, void* buffer, quint32 bufferSize, quint32* copied = nullptr) const;

    QString m_name;
    quint32 m_size = 0;
    int m_waitMs = 256;
};

class CDataXWnd;

// The receiving end. Create on the thread that will run HandleData (it must
// run an event loop). One live receiver per channel name, in any process.
class CDataXMReceiver : public CDataXMBase {
public:
    CDataXMReceiver();
    ~CDataXMReceiver() override;

    // 1 when the channel is ready; 0 when another receiver holds the name,
    // when this object was created already or on any failure.
    int Create(const QString& name, quint32 size, int timeoutMs) override;
    bool IsCreated() const { return m_memory != nullptr; }
    nomi::platform::HWND GetWindow() const;

    // The message handler. The data lives only during the call; `length` is
    // the header's value, which may exceed the bytes that were copied, so a
    // handler bounds its own copy.
    virtual int HandleData(int nAppId, int nMsg, int nParam1, int nParam2, const char* data, quint32 length);

    // Reads the record and runs HandleData; -1 when the record cannot be read.
    int OnDataArrival();

protected:
    int CreateRevMechanism();

private:
    std::unique_ptr<CDataXSharedMemory> m_memory;
    std::unique_ptr<CDataXWnd> m_window;
};

// A receiver whose handler is a callable of its owner.
class CDataXCallbackReceiver : public CDataXMReceiver {
public:
    using Callback = std::function<int(int nAppId, int nMsg, int nParam1, int nParam2, const char* data,
                                       quint32 length)>;
    explicit CDataXCallbackReceiver(Callback callback) : m_callback(std::move(callback)) {}
    int HandleData(int nAppId, int nMsg, int nParam1, int nParam2, const char* data, quint32 length) override;

private:
    Callback m_callback;
};

// A sending end. Create opens nothing; every send opens, locks, writes and
// closes the channel, so a sender made before its receiver works once the
// receiver exists.
class CDataXMSender : public CDataXMBase {
public:
    using CDataXMBase::Create;
    int Create(int nAppId, const QString& name, quint32 size, int timeoutMs);

    // The receiver's result; -1 when the message could not be written (no
    // receiver, payload too long, lock not obtained); 0 when the receiver's
    // window is gone or did not answer within the channel's time-out.
    int SendData(int nMsg, int nParam1, int nParam2, const void* data, quint32 length);
    // Nonzero when posted, 0 when posting failed, -1 when not written.
    int PostData(int nMsg, int nParam1, int nParam2, const void* data, quint32 length);

private:
    bool Send(bool needReply, int nMsg, int nParam1, int nParam2, const void* data, quint32 length);

    int m_appId = 0;
    nomi::platform::HWND m_recvWnd = 0;
};
