/*
 * Turns an account into the name and path of its photo file, and holds the one PhotoServices
 * object of the process behind a mutex.
 */
#include "realname/photo/photofiles.h"

#include "core/photo/photoaddress.h"

#include <mutex>

namespace nomi::realname {

namespace {

std::mutex& servicesMutex()
{
    static std::mutex mutex;
    return mutex;
}

PhotoServices& servicesSlot()
{
    static PhotoServices services;
    return services;
}

} // namespace

QString MemberPhotoFileName(const QString& account)
{
    if (!nomi::core::IsValidPhotoMemberNo(account))
        return {};
    return account.rightJustified(10, QLatin1Char('0')) + QStringLiteral(".jpg");
}

QString MemberPhotoPath(const QString& folder, const QString& account)
{
    const QString name = MemberPhotoFileName(account);
    // The limit covers both parts: "12345" gives a name of 14 characters, which leaves 245 for the
    // folder.
    if (name.isEmpty() || folder.size() + name.size() > kMaxPhotoPath)
        return {};
    return folder + name;
}

PhotoServices photoServices()
{
    // The caller gets a copy, so the functions run without the lock held.
    std::lock_guard lock(servicesMutex());
    return servicesSlot();
}

void setPhotoServices(const PhotoServices& services)
{
    std::lock_guard lock(servicesMutex());
    servicesSlot() = services;
}

} // namespace nomi::realname
