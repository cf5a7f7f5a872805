#include "vekpcp/inputguard.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QInputDevice>
#include <QInputEvent>
#include <QWidget>

#include <unistd.h>

namespace nomi::vekpcp {

namespace {

const char* const kWatchedProperty = "nomiPcpWindow";

bool isGuardedInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
        return true;
    default:
        return false;
    }
}

} // namespace

bool LogindRemoteSessionProbe::IsRemoteSession()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    const QString service = QStringLiteral("org.freedesktop.login1");
    QDBusInterface manager(service, QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"), bus);
    if (!manager.isValid())
        return false;
    manager.setTimeout(2000);
    const QDBusReply<QDBusObjectPath> session =
        manager.call(QStringLiteral("GetSessionByPID"), quint32(::getpid()));
    if (!session.isValid())
        return false;
    QDBusInterface properties(service, session.value().path(), QStringLiteral("org.freedesktop.DBus.Properties"), bus);
    properties.setTimeout(2000);
    const QDBusReply<QDBusVariant> remote = properties.call(
        QStringLiteral("Get"), QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Remote"));
    return remote.isValid() && remote.value().variant().toBool();
}

bool XTestInputProbe::IsInjected(const QInputEvent& event)
{
    const QInputDevice* device = event.device();
    return device && device->name().contains(QStringLiteral("XTEST"), Qt::CaseInsensitive);
}

CInputGuard::CInputGuard() = default;

CInputGuard& CInputGuard::GetInstance()
{
    static CInputGuard* guard = new CInputGuard; // lives as long as the process
    return *guard;
}

void CInputGuard::Install()
{
    if (m_installed || !qApp)
        return;
    qApp->installEventFilter(this);
    m_installed = true;
    // Session changes (a remote client connects or leaves); without a system
    // bus the flag is refreshed on show and hide requests only.
    QDBusConnection::systemBus().connect(
        QStringLiteral("org.freedesktop.login1"), QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"), this, SLOT(OnPropertiesChanged(QString, QVariantMap, QStringList)));
}

void CInputGuard::OnPropertiesChanged(const QString& interfaceName, const QVariantMap&, const QStringList&)
{
    if (m_installed && interfaceName == QLatin1String("org.freedesktop.login1.Session"))
        RefreshRemoteSession();
}

void CInputGuard::Remove()
{
    if (!m_installed)
        return;
    if (qApp)
        qApp->removeEventFilter(this);
    QDBusConnection::systemBus().disconnect(
        QStringLiteral("org.freedesktop.login1"), QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"), this, SLOT(OnPropertiesChanged(QString, QVariantMap, QStringList)));
    m_installed = false;
}

void CInputGuard::Watch(QWidget* window)
{
    if (window)
        window->setProperty(kWatchedProperty, true);
}

bool CInputGuard::IsWatched(const QObject* receiver)
{
    if (!receiver || !receiver->isWidgetType())
        return false;
    for (const QWidget* w = static_cast<const QWidget*>(receiver); w; w = w->parentWidget()) {
        if (w->property(kWatchedProperty).toBool())
            return true;
    }
    return false;
}

bool CInputGuard::RefreshRemoteSession()
{
    if (!m_session)
        m_session = std::make_shared<LogindRemoteSessionProbe>();
    m_remoteSession = m_session->IsRemoteSession();
    return m_remoteSession;
}

bool CInputGuard::ShouldSwallow(const QInputEvent& event)
{
    if (m_remoteInput)
        return false;
    if (m_remoteSession)
        return true;
    if (!m_injected)
        m_injected = std::make_shared<XTestInputProbe>();
    return m_injected->IsInjected(event);
}

void CInputGuard::SetProbes(std::shared_ptr<IRemoteSessionProbe> session,
                            std::shared_ptr<IInjectedInputProbe> injected)
{
    m_session = std::move(session);
    m_injected = std::move(injected);
}

void CInputGuard::Reset()
{
    Remove();
    m_session.reset();
    m_injected.reset();
    m_remoteSession = false;
    m_remoteInput = false;
}

bool CInputGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (!isGuardedInput(event->type()) || !IsWatched(watched))
        return false;
    return ShouldSwallow(*static_cast<QInputEvent*>(event));
}

} // namespace nomi::vekpcp
