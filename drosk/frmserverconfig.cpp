#include "drosk/frmserverconfig.h"

#include "drosk/settings.h"
#include "drosk/texts.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace nomi::drosk {

namespace {

int leadingPort(const QString& text)
{
    int value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        value = value * 10 + (c.unicode() - '0');
        if (value > 99999)
            break;
    }
    return value;
}

} // namespace

frmServerConfig::frmServerConfig(QWidget* parent, const QString& iniFile)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_iniFile(iniFile.isEmpty() ? appSettings().IniFile : iniFile)
{
    setObjectName(QStringLiteral("frmServerConfig"));
    setWindowTitle(say(QStringLiteral("配置文件"), QStringLiteral("Servers")));
    setFixedSize(569, 396);

    auto* listFrame = new QGroupBox(say(QStringLiteral("服务器项"), QStringLiteral("Servers")), this);
    listFrame->setGeometry(10, 8, 220, 330);
    m_lstServer = new QListWidget(listFrame);
    m_lstServer->setObjectName(QStringLiteral("lstServer"));
    m_lstServer->setGeometry(10, 22, 160, 296);
    auto button = [](QWidget* parent, const QString& text, const QRect& place) {
        auto* b = new QPushButton(text, parent);
        b->setGeometry(place);
        b->setAutoDefault(false);
        return b;
    };
    m_cmdUp = button(listFrame, QStringLiteral("↑"), QRect(176, 22, 36, 28));
    m_cmdDown = button(listFrame, QStringLiteral("↓"), QRect(176, 56, 36, 28));
    m_cmdAdd = button(listFrame, say(QStringLiteral("增"), QStringLiteral("+")), QRect(176, 256, 36, 28));
    m_cmdRemove = button(listFrame, say(QStringLiteral("删"), QStringLiteral("-")), QRect(176, 290, 36, 28));

    auto* valueFrame = new QGroupBox(say(QStringLiteral("服务器参数"), QStringLiteral("Server")), this);
    valueFrame->setGeometry(240, 8, 319, 330);
    const QString labels[4] = {say(QStringLiteral("服务器名称："), QStringLiteral("Name:")),
                               say(QStringLiteral("服务器地址："), QStringLiteral("Address:")),
                               say(QStringLiteral("服务器路径："), QStringLiteral("Path:")),
                               say(QStringLiteral("服务器端口："), QStringLiteral("Port:"))};
    for (int n = 0; n < 4; ++n) {
        auto* label = new QLabel(labels[n], valueFrame);
        label->setGeometry(12, 34 + n * 40, 90, 22);
        m_txtKeyValue[n] = new QLineEdit(valueFrame);
        m_txtKeyValue[n]->setObjectName(QStringLiteral("txtKeyValue%1").arg(n));
        m_txtKeyValue[n]->setGeometry(104, 34 + n * 40, 200, 22);
        label->setBuddy(m_txtKeyValue[n]);
    }
    // The port: digits only, at most five.
    m_txtKeyValue[3]->setMaxLength(5);
    m_txtKeyValue[3]->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,5}")), m_txtKeyValue[3]));

    m_cmdOK = button(this, say(QStringLiteral("保存(&S)"), QStringLiteral("&Save")), QRect(364, 352, 92, 30));
    m_cmdCancel = button(this, say(QStringLiteral("取消(&C)"), QStringLiteral("&Cancel")), QRect(466, 352, 92, 30));

    connect(m_lstServer, &QListWidget::currentRowChanged, this, &frmServerConfig::selectionChanged);
    connect(m_cmdUp, &QPushButton::clicked, this, &frmServerConfig::MoveUp);
    connect(m_cmdDown, &QPushButton::clicked, this, &frmServerConfig::MoveDown);
    connect(m_cmdAdd, &QPushButton::clicked, this, &frmServerConfig::Add);
    connect(m_cmdRemove, &QPushButton::clicked, this, &frmServerConfig::Remove);
    connect(m_cmdOK, &QPushButton::clicked, this, &frmServerConfig::Save);
    connect(m_cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    m_configs.LoadConfig(m_iniFile);
    if (m_configs.Count() == 0)
        m_configs.Add(ServerConfig());
    for (int p = 0; p < m_configs.Count(); ++p)
        m_lstServer->addItem(p == 0 ? say(QStringLiteral("通用配置"), QStringLiteral("Common")) : listText(*m_configs.Item(p + 1)));
    m_lastIndex = -1;
    select(0);
}

QString frmServerConfig::listText(const ServerConfig& entry)
{
    return entry.ServerName().isEmpty() ? entry.ServerAddress() : entry.ServerName();
}

void frmServerConfig::select(int position)
{
    if (m_lstServer->currentRow() == position)
        selectionChanged(position);
    else
        m_lstServer->setCurrentRow(position);
}

void frmServerConfig::commit()
{
    if (m_lastIndex < 0)
        return;
    ServerConfig* entry = m_configs.Item(m_lastIndex + 1);
    if (!entry)
        return;
    entry->setServerName(m_txtKeyValue[0]->text());
    entry->setServerAddress(m_txtKeyValue[1]->text());
    // A path or port box left as it was keeps a missing value missing, so
    // the common defaults go on applying to the section.
    if (m_txtKeyValue[2]->text() != m_filled[2])
        entry->setServerPath(m_txtKeyValue[2]->text());
    if (m_txtKeyValue[3]->text() != m_filled[3]) {
        const int port = leadingPort(m_txtKeyValue[3]->text());
        if (port <= 65535) // a larger number is no port: the entry keeps its own
            entry->setServerPort(port);
    }
    if (m_lastIndex > 0)
        m_lstServer->item(m_lastIndex)->setText(listText(*entry));
}

void frmServerConfig::selectionChanged(int position)
{
    commit();
    if (position == m_lastIndex || position < 0)
        return;
    const ServerConfig* entry = m_configs.Item(position + 1);
    if (!entry)
        return;
    const bool common = position == 0;
    for (int n = 0; n < 2; ++n) {
        m_txtKeyValue[n]->setEnabled(!common);
        m_txtKeyValue[n]->setBackgroundRole(common ? QPalette::Window : QPalette::Base);
    }
    m_filled = {entry->ServerName(), entry->ServerAddress(), entry->ServerPath(),
                entry->hasServerPort() ? QString::number(entry->ServerPort()) : QString()};
    for (int n = 0; n < 4; ++n)
        m_txtKeyValue[n]->setText(m_filled[n]);
    QLineEdit* focus = common ? m_txtKeyValue[2] : m_txtKeyValue[0];
    if (focus->isVisible())
        focus->setFocus();
    m_lastIndex = position;
}

void frmServerConfig::Add()
{
    const int selected = m_lstServer->currentRow();
    m_lastIndex = selected;
    commit();
    const ServerConfig* from = m_configs.Item(selected + 1);
    ServerConfig entry;
    entry.setServerName(say(QStringLiteral("服务器 "), QStringLiteral("Server ")) + QString::number(m_configs.Count()));
    if (from) {
        entry.setServerAddress(from->ServerAddress());
        if (from->hasServerPath())
            entry.setServerPath(from->ServerPath());
        if (from->hasServerPort())
            entry.setServerPort(from->ServerPort());
    }
    m_configs.Add(entry);
    m_lstServer->addItem(listText(entry));
    m_lastIndex = -1;
    select(m_lstServer->count() - 1);
}

void frmServerConfig::Remove()
{
    const int p = m_lstServer->currentRow();
    if (p <= 0)
        return;
    m_lastIndex = -1;
    m_configs.Remove(p + 1);
    {
        const QSignalBlocker block(m_lstServer);
        delete m_lstServer->takeItem(p);
    }
    select(p < m_lstServer->count() ? p : p - 1);
}

void frmServerConfig::MoveUp()
{
    const int p = m_lstServer->currentRow();
    if (p < 2)
        return;
    m_configs.MoveUp(p + 1);
    const QString above = m_lstServer->item(p - 1)->text();
    m_lstServer->item(p - 1)->setText(m_lstServer->item(p)->text());
    m_lstServer->item(p)->setText(above);
    m_lastIndex = -1;
    select(p - 1);
}

void frmServerConfig::MoveDown()
{
    const int p = m_lstServer->currentRow();
    if (p <= 0 || p >= m_lstServer->count() - 1)
        return;
    m_configs.MoveDown(p + 1);
    const QString below = m_lstServer->item(p + 1)->text();
    m_lstServer->item(p + 1)->setText(m_lstServer->item(p)->text());
    m_lstServer->item(p)->setText(below);
    m_lastIndex = -1;
    select(p + 1);
}

void frmServerConfig::Save()
{
    m_lastIndex = m_lstServer->currentRow();
    commit();
    if (!m_configs.SaveConfig(m_iniFile))
        return reject(); // the old file stays as it was
    appSettings().ConfigSaved = true;
    accept();
}

QList<ServerMenuEntry> ServerMenuEntries(const QString& iniFile, const QString& serverText)
{
    QList<ServerMenuEntry> entries;
    for (int n = 1;; ++n) {
        const QString section = QStringLiteral("server%1").arg(n);
        const QString address = GetIniString(section, QStringLiteral("ServerAddress"), QString(), iniFile);
        if (address.isEmpty())
            break;
        const QString name = GetIniString(section, QStringLiteral("ServerName"), QString(), iniFile);
        ServerMenuEntry entry;
        entry.caption = name.isEmpty() ? address : name;
        entry.number = n;
        entry.checked = entry.caption == serverText;
        if (GetIniInt(section, QStringLiteral("savePassword"), 0, iniFile) == 1 &&
            GetIniInt(section, QStringLiteral("safeLogin"), 0, iniFile) == 1)
            entry.caption += QStringLiteral("(*)");
        entries.append(entry);
    }
    return entries;
}

void BuildServerMenu(QMenu* menu, bool clearOnly, const std::function<void(int)>& choose)
{
    menu->clear();
    if (clearOnly)
        return;
    for (const ServerMenuEntry& entry : ServerMenuEntries(appSettings().IniFile, currentConnection().ServerText)) {
        QAction* action = menu->addAction(entry.caption);
        action->setData(entry.number);
        action->setCheckable(true);
        action->setChecked(entry.checked);
        const int number = entry.number;
        const bool checked = entry.checked;
        QObject::connect(action, &QAction::triggered, menu, [choose, number, action, checked] {
            // The mark shows the current connection; a choice does not move it.
            action->setChecked(checked);
            if (choose)
                choose(number);
        });
    }
}

} // namespace nomi::drosk
