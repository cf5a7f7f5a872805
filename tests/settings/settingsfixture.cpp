/*
 * Builds the surroundings in which the settings sheet is tested and offers snapshots to compare
 * before and after. SetUp goes from the base fixture's database to the work folder, the saved
 * configuration, the seeded tables and finally the objects that read them, an order that matters
 * because each step uses the one before. The sheet gets plain pointers to the fixture's
 * configuration, net bar, speech and database objects. TearDown clears the process-wide services
 * and strings first and then drops the objects in reverse order. Tests read the ini files and the
 * systemconfig rows back directly and not through the objects under test.
 */
#include "settingsfixture.h"

#include "core/text/stringcontainer.h"
#include "core/util/workfolder.h"
#include "platform/text/ini.h"
#include "recordingvoice.h"
#include "uitest.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

void SettingsTest::SetUpTestSuite()
{
    NetBarDbTest::SetUpTestSuite();
    uitest::ensureApp();
}

void SettingsTest::SetUp()
{
    NetBarDbTest::SetUp();
    // A fatal failure or a skip in the base SetUp ends just that function. Without this check the
    // steps below would run with no database behind them.
    if (HasFatalFailure() || IsSkipped())
        return;
    // The folders must exist before the first ini file is written into them, and the work folder
    // must be set before the configuration, which is given no path, loads.
    QDir(m_dir.path()).mkpath(QStringLiteral("NomiConfig"));
    QDir(m_dir.path()).mkpath(QStringLiteral("NomiBin"));
    nomi::core::setWorkFolder(m_dir.path());
    ASSERT_TRUE(nomi::platform::writePrivateProfileString(QStringLiteral("SCAN_LOAD"), QStringLiteral("LOAD_ID"),
                                                          QStringLiteral("3"), scandockIni()));
    // Every setting written, some away from their start values.
    m_config = std::make_unique<CCashierConfig>();
    m_config->Load();
    m_config->SetRegisterMoney(5050);
    m_config->SetDefPassword(QStringLiteral("k9Pw"));
    m_config->SetPasswordType(2);
    m_config->SetRegisterAge(18);
    m_config->SetShift2(QStringLiteral("8-16"));
    m_config->SetStoreID(3);
    m_config->SetFontSize(10);
    m_config->SetDefUserClassID(1);
    ASSERT_TRUE(m_config->Save());
    // A new object reads the file back, so the tests start from what was really stored and not
    // from values that exist only in memory.
    m_config = std::make_unique<CCashierConfig>();
    m_config->Load();

    // The café: identity, options, look-up lists and stores.
    seedNumber("currNetBar", 1);
    seedNumber("UserRCheckIn", 0);
    seedNumber("ReminderBalance", 1);
    seedNumber("ReminderAutoReturn", 0);
    for (const auto& [id, name] : {std::pair{11, "身份证"}, {12, "军官证"}})
        ASSERT_TRUE(db().admin().Execute(QStringLiteral("insert into idtype (id, name) values (?, ?)"),
                                         {id, QString::fromUtf8(name)}));
    for (const auto& [id, name] : {std::pair{1, "大厅"}, {2, "包间"}})
        ASSERT_TRUE(db().admin().Execute(QStringLiteral("insert into pcclass (id, name) values (?, ?)"),
                                         {id, QString::fromUtf8(name)}));
    // The table is emptied first so that exactly these three stores exist. Their numbers have
    // gaps: store 3, the one set in the configuration, is second in the list, so a mix-up of
    // position and number shows. An empty string from exec means success.
    ASSERT_EQ(db().exec(QStringLiteral("DELETE FROM netbarstore")), QString());
    for (const auto& [id, name] : {std::pair{1, "一号仓"}, {3, "三号仓"}, {5, "五号仓"}})
        ASSERT_TRUE(db().admin().Execute(QStringLiteral("insert into netbarstore (storeId, storeName) values (?, ?)"),
                                         {id, QString::fromUtf8(name)}));
    m_netBar = std::make_unique<CNetBarConfig>(m_dal.get(), ini());
    // Loads after the rows above were written; options seeded later would not be seen by this
    // object.
    m_netBar->LoadFromDB();
    // The user classes are set directly instead of being read from tables. Class 1 is the default
    // class chosen in the configuration above.
    CMemberClassInfo member;
    member.classId = 1;
    member.className = QStringLiteral("普通会员");
    member.isMember = 1;
    CMemberClassInfo temp;
    temp.classId = 2;
    temp.className = QStringLiteral("临时用户");
    m_netBar->SetUserClasses({member, temp});

    CTTS::Parts parts;
    // Engine and player write to one shared record, so no sound is made. The lambda holds its own
    // share, which keeps the record alive after SetUp returns.
    auto record = std::make_shared<voicetest::Record>();
    parts.makeEngine = [record] { return std::make_unique<voicetest::RecordingEngine>(record, true); };
    parts.player = std::make_shared<voicetest::RecordingPlayer>(record);
    parts.log = [](const QString&) {};
    m_tts = std::make_unique<CTTS>(*m_config, m_dir.filePath(QStringLiteral("NomiConfig/NomiTTS.ini")), parts);
    nomi::ui::setAppServices(&m_services);
    // The string container is a single object for the whole process. Unloading it here and in
    // TearDown keeps strings loaded in one test out of the next.
    CStringContainer::GetInstance().Unload();
}

void SettingsTest::TearDown()
{
    // The services are a member of this fixture, so the global pointer has to be cleared before
    // the fixture is destroyed.
    nomi::ui::setAppServices(nullptr);
    CStringContainer::GetInstance().Unload();
    m_tts.reset();
    m_netBar.reset();
    m_config.reset();
    NetBarDbTest::TearDown();
}

QString SettingsTest::nomiIni() const { return m_dir.filePath(QStringLiteral("NomiConfig/Nomi.ini")); }

QString SettingsTest::scandockIni() const { return m_dir.filePath(QStringLiteral("NomiBin/Scandock.ini")); }

// A line "LOAD_ID = 3" under "[SCAN_LOAD]" becomes "scan_load/load_id" with the value "3".
// Trimming also removes the CR of each line. Values keep their case and any further equals signs;
// for a repeated key the last line wins. A file that cannot be opened gives an empty map.
QMap<QString, QString> SettingsTest::iniValues(const QString& path)
{
    QMap<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    QStringDecoder gbk("GBK");
    const QString text = gbk(file.readAll());
    QString section;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).toLower();
        } else if (const qsizetype eq = line.indexOf(QLatin1Char('=')); eq > 0) {
            values.insert(section + QLatin1Char('/') + line.left(eq).trimmed().toLower(), line.mid(eq + 1).trimmed());
        }
    }
    return values;
}

QStringList SettingsTest::changedKeys(const QMap<QString, QString>& before, const QMap<QString, QString>& after)
{
    QStringList keys = before.keys();
    // Keys found just in the second snapshot are added, so new settings are reported as well as
    // altered and removed ones. A new key with an empty value does not count as a change.
    for (const QString& key : after.keys())
        if (!keys.contains(key))
            keys << key;
    QStringList changed;
    for (const QString& key : keys)
        if (before.value(key) != after.value(key))
            changed << key;
    changed.sort();
    return changed;
}

// Gives one text for each row, its four cells joined by bars. The list is also empty when no
// connection was available or the query failed, so a test should not take an empty list alone as
// proof of an empty table.
QStringList SettingsTest::allRows()
{
    QStringList rows;
    CADODBConnInfo* conn = nullptr;
    if (!m_dal->GetDBConnInfo(conn, true))
        return rows;
    CADORecordset rs(conn->GetConn());
    // A failed query skips the loop but still reaches the Release below, so the connection is
    // given back either way.
    if (rs.Open(QStringLiteral("select keyString, keyValue1, keyValue2, keyValue3 from systemconfig order by keyString")))
        for (; !rs.IsEOF(); rs.MoveNext()) {
            QStringList cells;
            for (int i = 0; i < 4; ++i) {
                QString cell;
                rs.GetFieldValue(i, cell);
                cells << cell;
            }
            rows << cells.join(QLatin1Char('|'));
        }
    conn->Release();
    return rows;
}

void SettingsTest::setIni(const char* section, const char* key, const QString& value)
{
    ASSERT_TRUE(nomi::platform::writePrivateProfileString(QString::fromLatin1(section), QString::fromLatin1(key), value,
                                                          nomiIni()));
    // Reloads the existing object instead of making a new one, so a sheet that already holds the
    // pointer sees the new value. A failed write returns before this point.
    m_config->Load();
}

// The caller owns the sheet, but the sheet points into this fixture and has to be gone before
// TearDown resets those objects. It is shown before the page is changed; page 0 needs no change.
std::unique_ptr<CSetOfNomiPropertySheet> SettingsTest::sheet(int page)
{
    auto s = std::make_unique<CSetOfNomiPropertySheet>(nullptr, m_config.get(), m_netBar.get(), m_tts.get(),
                                                       m_dal.get());
    s->show();
    if (page != 0)
        s->SetActivePage(page);
    return s;
}
