/*
 * Carries one message at a time through a shared record: a sender writes header and payload under
 * the mutex, then a window message makes the receiver read them and run its handler. Both ends
 * open the mapping afresh for a read or write, while the receiver also holds one mapping for its
 * whole life. The receiver has to exist first, because it publishes its window handle in the
 * header. A write clears the whole record, so that handle must be carried from header to header.
 */
#include "platform/datax/datax.h"

#include <QObject>
#include <QtEndian>

#include <cstring>
#include <vector>

using nomi::platform::HWND;
using nomi::platform::LPARAM;
using nomi::platform::LRESULT;
using nomi::platform::NamedMutex;
using nomi::platform::UINT;
using nomi::platform::WPARAM;
using namespace nomi::datax;

// ---- header ----

QByteArray DataXHeader::Pack() const
{
    // The fields go to fixed offsets one by one because a copy of the struct would include
    // padding: nReply starts at 25, right after the single byte at 24, and ends at 29, which is
    // kHeaderBytes. Unpack must use the same offsets.
    QByteArray b(int(kHeaderBytes), '\0');
    char* p = b.data();
    qToLittleEndian<qint32>(nAppId, p + 0);
    qToLittleEndian<qint32>(hRecvWnd, p + 4);
    qToLittleEndian<qint32>(nMsg, p + 8);
    qToLittleEndian<qint32>(nParam1, p + 12);
    qToLittleEndian<qint32>(nParam2, p + 16);
    qToLittleEndian<quint32>(nDataLen, p + 20);
    p[24] = char(bNeedReply);
    qToLittleEndian<qint32>(nReply, p + 25);
    return b;
}

DataXHeader DataXHeader::Unpack(const char* p)
{
    // Reads 29 bytes without knowing the length behind the pointer; ReadRecord ensures it by
    // refusing channels smaller than kPayloadOffset. The values are taken as they stand, nDataLen
    // included.
    DataXHeader h;
    h.nAppId = qFromLittleEndian<qint32>(p + 0);
    h.hRecvWnd = qFromLittleEndian<qint32>(p + 4);
    h.nMsg = qFromLittleEndian<qint32>(p + 8);
    h.nParam1 = qFromLittleEndian<qint32>(p + 12);
    h.nParam2 = qFromLittleEndian<qint32>(p + 16);
    h.nDataLen = qFromLittleEndian<quint32>(p + 20);
    h.bNeedReply = quint8(p[24]);
    h.nReply = qFromLittleEndian<qint32>(p + 25);
    return h;
}

// ---- shared memory ----

QString CDataXSharedMemory::NormalizeName(const QString& name)
{
    // "Orders" and "orders" both become "ORDERS" with the mutex "ORDERSMUTEX", so they meet on one
    // channel. A name such as "Local\Orders" stays case-sensitive, and both ends must spell it
    // alike.
    if (name.contains(QLatin1Char('\\')))
        return name;
    return name.toUpper();
}

bool CDataXSharedMemory::CreateMapping(const QString& name, quint32 size, bool* existed)
{
    Close();
    m_name = NormalizeName(name);
    bool had = false;
    // The record comes before the mutex. If either fails, Close drops whatever was made and the
    // object is as before its first use; `existed` is written on success alone.
    if (size == 0 || !m_memory.create(m_name, size, &had) || !m_mutex.create(MakeMutexName(m_name))) {
        Close();
        return false;
    }
    if (existed)
        *existed = had;
    m_size = size;
    return true;
}

bool CDataXSharedMemory::OpenMapping(const QString& name, quint32 size)
{
    Close();
    m_name = NormalizeName(name);
    if (size == 0 || !m_memory.open(m_name, size) || !m_mutex.create(MakeMutexName(m_name))) {
        Close();
        return false;
    }
    m_size = size;
    return true;
}

char* CDataXSharedMemory::Lock(int waitMs)
{
    if (!m_memory.isValid() || !m_mutex.isValid())
        return nullptr;
    const NamedMutex::LockResult r = m_mutex.lock(waitMs);
    if (r == NamedMutex::LockResult::Abandoned) {
        // The end that held it died mid-access: the record is not trusted
        // for this access, but the lock is given back so the channel lives on.
        m_mutex.unlock();
        return nullptr;
    }
    if (r != NamedMutex::LockResult::Acquired)
        return nullptr;
    m_owned = true;
    return static_cast<char*>(m_memory.data());
}

void CDataXSharedMemory::Unlock()
{
    // The flag makes a second Unlock harmless and lets Close, and so the destructor, give back a
    // lock that is still held.
    if (m_owned) {
        m_owned = false;
        m_mutex.unlock();
    }
}

void CDataXSharedMemory::Close()
{
    // Comes first, while the mutex is still open and can be released.
    Unlock();
    m_memory.close();
    m_mutex.close();
    m_name.clear();
    m_size = 0;
}

// ---- base ----

int CDataXMBase::Create(const QString& name, quint32 size, int timeoutMs)
{
    m_name = name;
    m_size = size;
    // One wait time for two uses: the lock in WriteRecord and ReadRecord, and the answer in
    // SendData. A time-out of 1000 gives 1256 ms.
    m_waitMs = timeoutMs + 256;
    return 1;
}

int CDataXMBase::WriteRecord(const DataXHeader& header, const void* data, quint32 length) const
{
    // The first test protects the unsigned subtraction: with a size of 100, 100 - 256 would wrap
    // to a huge number and let any length pass. A channel of 1024 bytes takes payloads up to 768;
    // a longer one is refused, not cut.
    if (m_size < kPayloadOffset || length > m_size - kPayloadOffset)
        return 0;
    CDataXSharedMemory channel;
    if (!channel.OpenMapping(m_name, m_size))
        return 0;
    char* record = channel.Lock(m_waitMs);
    if (!record)
        return 0;
    // No rest of a longer earlier payload survives. The window handle is wiped as well, so the
    // given header must contain it.
    std::memset(record, 0, m_size);
    const QByteArray packed = header.Pack();
    std::memcpy(record, packed.constData(), kHeaderBytes);
    if (data && length)
        std::memcpy(record + kPayloadOffset, data, length);
    channel.Unlock();
    return 1;
}

int CDataXMBase::ReadRecord(DataXHeader& header, void* buffer, quint32 bufferSize, quint32* copied) const
{
    if (copied)
        *copied = 0;
    if (m_size < kPayloadOffset)
        return 0;
    CDataXSharedMemory channel;
    if (!channel.OpenMapping(m_name, m_size))
        return 0;
    const char* record = channel.Lock(m_waitMs);
    if (!record)
        return 0;
    header = DataXHeader::Unpack(record);
    if (buffer && bufferSize) {
        // The smallest of three limits: a header claiming 5000 bytes, a buffer of 768 and a record
        // of 1024 give 768. Without a buffer just the header is read, as Send does.
        const quint32 n = std::min({header.nDataLen, bufferSize, m_size - kPayloadOffset});
        std::memcpy(buffer, record + kPayloadOffset, n);
        if (copied)
            *copied = n;
    }
    channel.Unlock();
    return 1;
}

// ---- the hidden window ----

class CDataXWnd : public QObject, public nomi::platform::MessageTarget {
public:
    explicit CDataXWnd(CDataXMReceiver* receiver) : m_receiver(receiver)
    {
        setObjectName(QStringLiteral("_DataX_Wnd_"));
        attachWindow(this);
    }
    ~CDataXWnd() override { detachWindow(); }
    HWND Handle() const { return windowHandle(); }
    void Release() { m_receiver = nullptr; }

protected:
    LRESULT windowProc(UINT msg, WPARAM, LPARAM) override
    {
        if (msg != WM_DATAX_ARRIVAL)
            return 0;
        return m_receiver ? m_receiver->OnDataArrival() : -1;
    }

private:
    CDataXMReceiver* m_receiver;
};

// ---- receiver ----

CDataXMReceiver::CDataXMReceiver() = default;

CDataXMReceiver::~CDataXMReceiver()
{
    // The link is cut before the window goes: a message that still comes in gets -1 instead of
    // reaching a receiver whose derived part is already destroyed.
    if (m_window)
        m_window->Release();
    m_window.reset();
    m_memory.reset();
}

HWND CDataXMReceiver::GetWindow() const
{
    return m_window ? m_window->Handle() : 0;
}

int CDataXMReceiver::Create(const QString& name, quint32 size, int timeoutMs)
{
    // A second Create leaves the running channel untouched.
    if (m_memory)
        return 0;
    if (size <= kPayloadOffset)
        return 0;
    // Has to precede CreateRevMechanism, whose WriteRecord uses the stored name, size and wait
    // time.
    CDataXMBase::Create(name, size, timeoutMs);
    auto memory = std::make_unique<CDataXSharedMemory>();
    bool existed = false;
    if (!memory->CreateMapping(name, size, &existed))
        return 0;
    if (existed) // another receiver owns the channel
        return 0;
    char* record = memory->Lock(m_waitMs);
    if (!record)
        return 0;
    std::memset(record, 0, size);
    // Must be released before CreateRevMechanism, which writes through a second object that locks
    // the same named mutex.
    memory->Unlock();
    m_memory = std::move(memory);
    if (!CreateRevMechanism()) {
        m_window.reset();
        m_memory.reset();
        return 0;
    }
    return 1;
}

int CDataXMReceiver::CreateRevMechanism()
{
    m_window = std::make_unique<CDataXWnd>(this);
    if (!m_window->Handle()) {
        m_window.reset();
        return 0;
    }
    m_window->setObjectName(m_name);
    DataXHeader header;
    // Publishes the window. Until this write the record holds the handle 0, so a sender that comes
    // earlier has no window to address.
    header.hRecvWnd = qint32(m_window->Handle());
    return WriteRecord(header, nullptr, 0);
}

int CDataXMReceiver::HandleData(int, int, int, int, const char*, quint32)
{
    return 0;
}

int CDataXMReceiver::OnDataArrival()
{
    std::vector<char> buffer(m_size > kPayloadOffset ? m_size - kPayloadOffset : 1, '\0');
    DataXHeader header;
    quint32 copied = 0;
    // ReadRecord has given the lock back when it returns, so the handler works on a private copy
    // and does not keep senders waiting for the mutex.
    if (!ReadRecord(header, buffer.data(), quint32(buffer.size()), &copied))
        return -1;
    // The handler gets the bytes that are there, not what the header claims.
    const int result =
        HandleData(header.nAppId, header.nMsg, header.nParam1, header.nParam2, buffer.data(), copied);
    // A handler that answered early (ReplyMessage) released the sender, which
    // may have written its next record by now: that one is left alone.
    if (header.bNeedReply == 1 && !nomi::platform::IsMessageReplied()) {
        // Writing the same header back keeps the window handle in the record, while the payload
        // becomes zeros. SendData takes its result from the window message, not from nReply.
        header.nReply = result;
        WriteRecord(header, nullptr, 0);
    }
    return result;
}

int CDataXCallbackReceiver::HandleData(int nAppId, int nMsg, int nParam1, int nParam2, const char* data,
                                       quint32 length)
{
    // Calling an empty std::function would throw, so a receiver without a callback answers 0.
    return m_callback ? m_callback(nAppId, nMsg, nParam1, nParam2, data, length) : 0;
}

// ---- sender ----

int CDataXMSender::Create(int nAppId, const QString& name, quint32 size, int timeoutMs)
{
    m_appId = nAppId;
    return CDataXMBase::Create(name, size, timeoutMs);
}

bool CDataXMSender::Send(bool needReply, int nMsg, int nParam1, int nParam2, const void* data, quint32 length)
{
    // The receiver's window handle is known from the record alone, and the write below would erase
    // it. This read also fails when there is no channel, so nothing is sent then.
    DataXHeader current;
    if (!ReadRecord(current, nullptr, 0))
        return false;
    DataXHeader header;
    header.nAppId = m_appId;
    header.hRecvWnd = current.hRecvWnd;
    m_recvWnd = HWND(current.hRecvWnd);
    header.nMsg = nMsg;
    header.nParam1 = nParam1;
    header.nParam2 = nParam2;
    header.nDataLen = length;
    header.bNeedReply = needReply ? 1 : 0;
    return WriteRecord(header, data, length) == 1;
}

int CDataXMSender::SendData(int nMsg, int nParam1, int nParam2, const void* data, quint32 length)
{
    if (!Send(true, nMsg, nParam1, nParam2, data, length))
        return -1;
    // The receiver may be in another process or busy: wait for its answer
    // no longer than the channel's time-out (0 as when its window is gone).
    nomi::platform::LRESULT result = 0;
    // The message itself carries no data: the record is complete before it goes out. A result of 0
    // can be the handler's own answer or a time-out.
    if (!nomi::platform::SendMessageTimeout(m_recvWnd, WM_DATAX_ARRIVAL, 0, 0, unsigned(m_waitMs), &result))
        return 0;
    return int(result);
}

int CDataXMSender::PostData(int nMsg, int nParam1, int nParam2, const void* data, quint32 length)
{
    // With the flag at 0 the receiver writes no result back, as nobody waits for one.
    if (!Send(false, nMsg, nParam1, nParam2, data, length))
        return -1;
    return nomi::platform::PostMessage(m_recvWnd, WM_DATAX_ARRIVAL, 0, 0) ? 1 : 0;
}
