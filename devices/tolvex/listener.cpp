#include "devices/tolvex/listener.h"

#include "devices/tolvex/issuer.h"

#include <QString>

namespace nomi::tolvex {

CardListener::CardListener(CReaderPort& port, Issuer& issuer) : m_port(port), m_issuer(issuer) {}

CardListener::~CardListener() { stop(); }

bool CardListener::start() {
    if (!m_deviceLock.create(QString::fromLatin1(kDeviceMutexName)))
        return false;
    {
        std::lock_guard lock(m_mutex);
        m_stop = false;
    }
    m_thread = std::thread([this] { run(); });
    return true;
}

void CardListener::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CardListener::run() {
    // The card events the issuer reports on its own are read here; until
    // then the thread only waits to be stopped.
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return m_stop; });
}

} // namespace nomi::tolvex
