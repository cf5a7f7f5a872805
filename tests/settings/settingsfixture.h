#pragma once
// The settings sheet on a temporary work folder (NomiConfig/Nomi.ini with a
// value for every setting, NomiBin/Scandock.ini) and the private MariaDB
// (systemconfig rows, ID types, PC classes, stores). Message boxes are
// recorded instead of shown.

#include "core/config/cashierconfig.h"
#include "core/netbar/netbarconfig.h"
#include "core/voice/tts.h"
#include "mainwnd/settings/setofnomipropertysheet.h"
#include "netbardbfixture.h"
#include "ui/base/appservices.h"

#include <QMap>
#include <QStringList>

#include <memory>

class RecordingServices : public nomi::ui::DefaultAppServices {
public:
    int MsgBox(const QString& text, nomi::ui::UINT, bool) override {
        messages << text;
        return 1;
    }
    QStringList messages;
};

class SettingsTest : public NetBarDbTest {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    QString nomiIni() const;
    QString scandockIni() const;
    // "section/key" -> value of an ini file (GBK), keys in lower case.
    static QMap<QString, QString> iniValues(const QString& path);
    // The keys whose values differ between two snapshots (missing = "").
    static QStringList changedKeys(const QMap<QString, QString>& before, const QMap<QString, QString>& after);
    // Every systemconfig row as text, in key order.
    QStringList allRows();

    // Writes one Nomi.ini value and reloads the settings.
    void setIni(const char* section, const char* key, const QString& value);
    // A new sheet on the test's settings, shown on the page at that index.
    std::unique_ptr<CSetOfNomiPropertySheet> sheet(int page = 0);

    std::unique_ptr<CCashierConfig> m_config;
    std::unique_ptr<CNetBarConfig> m_netBar;
    std::unique_ptr<CTTS> m_tts;
    RecordingServices m_services;
};
