// The server list editor and the server menu's entries.

#include "drosk/frmserverconfig.h"
#include "drosk/settings.h"
#include "platform/text/codepage.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace nomi::drosk;

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

class ServerEditor : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file() const { return dir.filePath(S("Drosk.ini")); }
    void write(const char* utf8)
    {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The settings file is kept in the ANSI code page, not in UTF-8, so the text is converted
        // on writing and back again in read().
        f.write(nomi::platform::toAnsi(S(utf8)));
    }
    QString read() const
    {
        QFile f(file());
        return f.open(QIODevice::ReadOnly) ? nomi::platform::fromAnsi(f.readAll()) : QString();
    }
    void SetUp() override
    {
        // Widgets need a QApplication, and a process may have only one. The first test creates it
        // and it stays for the later ones. QApplication keeps references to argc and argv for its
        // whole life, hence the statics.
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "drosk_login";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        // These settings are shared by the whole process; without the reset a ConfigSaved left by
        // one test would show up in the next.
        appSettings() = {};
        // The two servers differ on purpose: the first has a name but no port of its own, the
        // second a port but an empty name.
        write("[common]\r\nserverpath=/opc/\r\nserverport=8080\r\nexchangeRate=2\r\n"
              "[server1]\r\nServerName=一号\r\nServerAddress=10.0.0.1\r\nsafeLogin=1\r\n"
              "[server2]\r\nServerName=\r\nServerAddress=10.0.0.2\r\nserverport=81\r\n");
    }
    static QStringList texts(const frmServerConfig& e)
    {
        QStringList out;
        for (int i = 0; i < e.list()->count(); ++i)
            out.append(e.list()->item(i)->text());
        return out;
    }
};

TEST_F(ServerEditor, CommonEntryAndCommitRule)
{
    frmServerConfig e(nullptr, file());
    // Row 0 is the common section, and a server without a name is listed by its address.
    EXPECT_EQ(texts(e), (QStringList{S("通用配置"), S("一号"), S("10.0.0.2")}));
    // Boxes 0 and 1 hold name and address, which the common entry does not have; box 3 holds the
    // port.
    EXPECT_FALSE(e.box(0)->isEnabled());
    EXPECT_FALSE(e.box(1)->isEnabled());
    EXPECT_EQ(e.box(3)->text(), S("8080"));
    // The common entry cannot move or go; no server moves above it.
    e.MoveUp();
    e.MoveDown();
    e.Remove();
    e.list()->setCurrentRow(1);
    e.MoveUp();
    EXPECT_EQ(texts(e), (QStringList{S("通用配置"), S("一号"), S("10.0.0.2")}));
    EXPECT_TRUE(e.box(0)->isEnabled());

    // An edit is kept on selecting another entry ...
    e.box(0)->setText(S("总店"));
    e.list()->setCurrentRow(2);
    EXPECT_EQ(texts(e)[1], S("总店"));
    // ... and lost on ↑, ↓ or 删.
    e.box(0)->setText(S("丢失"));
    e.MoveUp();
    // The entry at row 2 moves to row 1 and the selection goes with it. Its name box is filled
    // again from the stored entry, which is why it is empty and not 丢失.
    EXPECT_EQ(texts(e), (QStringList{S("通用配置"), S("10.0.0.2"), S("总店")}));
    EXPECT_EQ(e.list()->currentRow(), 1);
    EXPECT_EQ(e.box(0)->text(), S(""));
    e.box(0)->setText(S("丢失"));
    e.MoveDown();
    EXPECT_EQ(texts(e), (QStringList{S("通用配置"), S("总店"), S("10.0.0.2")}));
    e.box(0)->setText(S("丢失"));
    e.Remove();
    EXPECT_EQ(texts(e), (QStringList{S("通用配置"), S("总店")}));
    // The last row was removed, so the selection falls back to the new last row.
    EXPECT_EQ(e.list()->currentRow(), 1);
}

TEST_F(ServerEditor, AddCopiesAndPortBox)
{
    frmServerConfig e(nullptr, file());
    e.list()->setCurrentRow(2);
    e.Add();
    EXPECT_EQ(texts(e).last(), S("服务器 3"));
    EXPECT_EQ(e.box(1)->text(), S("10.0.0.2"));
    EXPECT_EQ(e.box(3)->text(), S("81"));
    // The port box takes five digits; above 65535 the entry keeps its port.
    QLineEdit* port = e.box(3);
    port->clear();
    // insert() passes through the limits of the box, so this checks only that the result is
    // acceptable and at most five characters long, not which digits remain.
    port->insert(S("12a345678"));
    EXPECT_TRUE(port->hasAcceptableInput());
    EXPECT_LE(port->text().size(), 5);
    // 70000 has five digits, so the box takes it; the range is applied when the selection changes
    // and the entry is stored. items() counts from 0 with the common entry first, so index 3 is
    // the server just added.
    port->setText(S("70000"));
    e.list()->setCurrentRow(1);
    EXPECT_EQ(e.configs().items()[3].ServerPort(), 81);
    // Added on the common entry: an empty address.
    e.list()->setCurrentRow(0);
    e.Add();
    EXPECT_EQ(texts(e).last(), S("服务器 4"));
    EXPECT_EQ(e.box(1)->text(), S(""));
}

TEST_F(ServerEditor, SavingTwiceGivesTheSameFile)
{
    {
        // Each editor lives in its own block, so it is gone before the file is read and the second
        // one has to take everything from the file.
        frmServerConfig e(nullptr, file());
        e.Save();
    }
    EXPECT_TRUE(appSettings().ConfigSaved);
    const QString first = read();
    EXPECT_TRUE(first.contains(S("exchangeRate=2")));
    EXPECT_TRUE(first.contains(S("safeLogin=1")));
    // A server without its own port or path keeps them missing.
    EXPECT_EQ(first.count(S("serverport"), Qt::CaseInsensitive), 2) << first.toStdString();
    {
        frmServerConfig e(nullptr, file());
        e.Save();
    }
    EXPECT_EQ(read(), first);
}

TEST_F(ServerEditor, MenuEntries)
{
    write("[server1]\r\nServerName=一号\r\nServerAddress=10.0.0.1\r\nsafeLogin=1\r\nsavePassword=1\r\n"
          "[server2]\r\nServerAddress=10.0.0.2\r\nsafeLogin=1\r\n[server4]\r\nServerAddress=10.0.0.4\r\n");
    // The star needs both safeLogin and savePassword; server2 has only the first and gets none.
    // The list ends at the absent server3, so server4 is not reached. The checked entry is found
    // by its address.
    const QList<ServerMenuEntry> entries = ServerMenuEntries(file(), S("10.0.0.2"));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].caption, S("一号(*)"));
    EXPECT_FALSE(entries[0].checked);
    EXPECT_EQ(entries[1].caption, S("10.0.0.2"));
    EXPECT_TRUE(entries[1].checked);
    // The number is that of the section, [server2], not the index in the list.
    EXPECT_EQ(entries[1].number, 2);
    write("[common]\r\n");
    EXPECT_TRUE(ServerMenuEntries(file(), S("x")).isEmpty());
}

} // namespace
