/*
 * Builds the files and service entries a port change works on, all under one temporary folder that
 * is removed with the SystemRoot object. Its constructor writes the configuration files, but a
 * service exists only after addMySQL or addTomcat has been called. The key store is shared:
 * addService writes to it, the service control works on it, and value and calls read the outcome
 * back. Comparing files before and after a run shows whether a byte changed, and RecordingPrompt
 * keeps the messages shown meanwhile.
 */
#pragma once
// A temporary system root for the port change: the server's my.ini, the
// system odbc.ini, the service table in a key store and the web
// applications' root.xml files under the Tomcat5 folder.

#include "lineset/portchange.h"
#include "platform/registry/keystore.h"
#include "platform/service/servicecontrol.h"
#include "platform/text/codepage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lineset_test {

using nomi::platform::RegistryRoot;

// Cleaning the path folds away the ".." that rootXml puts in it, so the read does not need the bin
// folder to exist. A missing file gives the same empty result as an empty one.
inline QByteArray readBytes(const QString& path)
{
    QFile file(QDir::cleanPath(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs that. A failed open ends just this helper, and its caller
// runs on.
inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// "; 数据库端口" in GBK, a comment the change must keep.
inline QByteArray gbk(const char* utf8)
{
    return nomi::platform::toAnsi(QString::fromUtf8(utf8));
}

class SystemRoot {
public:
    SystemRoot()
    {
        places.myIni = path("windows/my.ini");
        places.odbcIni = path("odbc/odbc.ini");
        // The port stands in two sections here, and the lines end in CRLF, unlike those of
        // odbc.ini.
        writeBytes(places.myIni, gbk("; 数据库服务器\r\n[client]\r\nport=3306\r\n\r\n[mysqld]\r\nport=3306\r\n"
                                     "basedir=\"C:/Program Files/db\"\r\n"));
        writeBytes(places.odbcIni, "[netbar]\nDriver=MariaDB\nSERVER=127.0.0.1\nPORT=3306\nDATABASE=netbar\n\n"
                                   "[localnetbar]\nDriver=MariaDB\nSERVER=127.0.0.1\nPORT=3306\n");
        writeBytes(rootXml("netbar"), netbarXml());
        writeBytes(rootXml("localnetbar"), netbarXml());
    }

    QString path(const char* relative) const { return dir.filePath(QString::fromUtf8(relative)); }
    QString tomcatFolder() const { return path("tomcat 5/bin"); }
    // Starts from the folder of the Tomcat5 program and climbs out of it: for "netbar" the cleaned
    // path ends in tomcat 5/webapps/netbar/WEB-INF/root.xml.
    QString rootXml(const char* application) const
    {
        return tomcatFolder() + QStringLiteral("/../webapps/") + QString::fromUtf8(application) +
               QStringLiteral("/WEB-INF/root.xml");
    }
    // Only the middle connectionURL takes the argument; the one inside the XML comment and the
    // second live one are fixed. Calling this with another address therefore gives the whole file
    // as it looks with that single change.
    static QByteArray netbarXml(const char* url = "jdbc:mysql://127.0.0.1:3306/netbar?useUnicode=true&amp;characterEncoding=GBK")
    {
        return QByteArray("<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n") + gbk("<!-- 网吧 -->") +
               "\r\n<root>\r\n  <!-- <connectionURL>jdbc:mysql://old:1/x</connectionURL> -->\r\n"
               "  <connectionURL>" + url + "</connectionURL>\r\n"
               "  <connectionURL>jdbc:mysql://second:3306/netbar</connectionURL>\r\n</root>\r\n";
    }

    void addService(const QString& name, const QString& imagePath)
    {
        const QString key = nomi::platform::ServiceTableControl::serviceKey(name);
        store.writeString(RegistryRoot::LocalMachine, key, QStringLiteral("ImagePath"), imagePath);
        store.writeString(RegistryRoot::LocalMachine, key, QStringLiteral("State"), QStringLiteral("Running"));
    }
    void addMySQL()
    {
        // The folder name has a blank, so the program path must be quoted. The defaults-file
        // option names the same my.ini as places.myIni.
        addService(QStringLiteral("MySQL"), QLatin1Char('"') + path("my sql/bin/mysqld-nt") +
                                                QStringLiteral("\" --defaults-file=\"") + path("windows/my.ini") +
                                                QStringLiteral("\" MySQL"));
    }
    void addTomcat()
    {
        addService(QStringLiteral("Tomcat5"), QLatin1Char('"') + tomcatFolder() + QStringLiteral("/tomcat5\" //RS//Tomcat5"));
    }
    std::optional<QString> value(const QString& service, const char* name) const
    {
        return store.readString(RegistryRoot::LocalMachine, nomi::platform::ServiceTableControl::serviceKey(service),
                                QString::fromUtf8(name));
    }
    // Every service call in order, "<name>:<call>;".
    QString calls() const { return value(QString(), "Calls").value_or(QString()); }

    // The bytes of every file of the root, to show nothing was written.
    QList<QByteArray> files() const
    {
        return {readBytes(places.myIni), readBytes(places.odbcIni), readBytes(rootXml("netbar")),
                readBytes(rootXml("localnetbar"))};
    }

    // The order of these members matters: store takes its path from dir, and services is built on
    // store. Destruction runs the other way, so the folder goes last.
    QTemporaryDir dir;
    nomi::lineset::LinesetPlaces places;
    nomi::platform::KeyStore store{dir.filePath(QStringLiteral("registry"))};
    nomi::platform::ServiceTableControl services{store};
};

class RecordingPrompt final : public nomi::lineset::ILinesetPrompt {
public:
    void ShowMessage(const QString& text) override { messages.append(text); }
    QStringList messages;
};

} // namespace lineset_test
