/*
 * Claims a named block of shared memory and uses its first two words to pass a window handle and a
 * process id between copies of a program. The copy that made the block sets its window and
 * publishes it with UpdateInstanceData(true); a later copy calls ActiveMainWnd to raise that
 * window. CreateInstance must come first, since both other calls return false without a valid
 * block.
 */
#include "platform/sysobj/qelinstance.h"

#include <atomic>

#include <unistd.h>

using nomi::platform::HWND;

// The shared data begins with this header; the rest is left to the program.
struct CQelInstance::Header {
    quint32 mainWnd;
    quint32 processId;
};

namespace {

quint32 loadWord(quint32& word)
{
    return std::atomic_ref<quint32>(word).load();
}

void storeWord(quint32& word, quint32 value)
{
    std::atomic_ref<quint32>(word).store(value);
}

} // namespace

CQelInstance::CQelInstance(const QString& name, std::size_t sharedDataSize)
    : m_name(name)
    , m_size(sharedDataSize < sizeof(Header) ? sizeof(Header) : sharedDataSize)
{
}

bool CQelInstance::CreateInstance()
{
    bool existed = false;
    m_error.clear();
    if (!m_shared.isValid() && !m_shared.create(m_name, m_size, &existed)) {
        m_error = m_shared.errorString();
        if (m_error.isEmpty())
            m_error = QStringLiteral("the single-instance object cannot be made");
        return false;
    }
    return !existed;
}

bool CQelInstance::UpdateInstanceData(bool flag)
{
    if (!m_shared.isValid())
        return false;
    auto* header = static_cast<Header*>(m_shared.data());
    if (flag) {
        // The window is stored last, so a process that reads the new handle also finds the id
        // stored before it.
        storeWord(header->processId, quint32(::getpid()));
        storeWord(header->mainWnd, m_mainWnd);
    } else {
        m_mainWnd = loadWord(header->mainWnd);
    }
    return true;
}

bool CQelInstance::ActiveMainWnd()
{
    if (!m_shared.isValid())
        return false;
    const HWND hwnd = loadWord(static_cast<Header*>(m_shared.data())->mainWnd);
    return hwnd != 0 && nomi::platform::SetForegroundWindow(hwnd);
}
