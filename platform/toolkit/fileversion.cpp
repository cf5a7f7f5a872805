/*
 * Hands out two strings fixed at compile time: Create copies them into the object and the getters
 * return what is stored.
 */
#include "platform/toolkit/fileversion.h"

#include "platform/toolkit/buildinfo.h"

bool CFileVersionInfo::Create(const void* /*module*/)
{
    m_productVersion = QStringLiteral(NOMI_PRODUCT_VERSION);
    m_comments = QStringLiteral(NOMI_BUILD_TIME);
    return true;
}

QString CFileVersionInfo::GetProductVersion() const
{
    return m_productVersion;
}

QString CFileVersionInfo::GetComments() const
{
    return m_comments;
}
