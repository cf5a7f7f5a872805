#pragma once
// CFileVersionInfo: the program's product version and build comment.
//
// On this system the values are compiled into the program (one version for
// all of its modules): the product version in the "3, 0, 0, 1" style, and
// the build time ("yyyy-MM-dd HH:mm:ss") as the comment.

#include <QString>

class CFileVersionInfo {
public:
    // Reads the version of the given module; null means the program itself.
    // Every module of the program carries the program's version, so any
    // module gives the same values. Always succeeds.
    bool Create(const void* module = nullptr);

    // Empty until Create.
    QString GetProductVersion() const;
    QString GetComments() const;

private:
    QString m_productVersion;
    QString m_comments;
};
