#pragma once
// The server list editor ("配置文件"): the common defaults and the servers
// of the settings file, edited in a list and saved as a whole; and the
// server menu the main window pops up from its login button.

#include "drosk/serverconfig.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <array>
#include <functional>

class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;

namespace nomi::drosk {

class frmServerConfig final : public QDialog {
    Q_OBJECT
public:
    // Edits `iniFile` (the settings file of the program when empty).
    explicit frmServerConfig(QWidget* parent = nullptr, const QString& iniFile = QString());

    QListWidget* list() const { return m_lstServer; }
    QLineEdit* box(int n) const { return m_txtKeyValue[n]; }
    QPushButton* upButton() const { return m_cmdUp; }
    QPushButton* downButton() const { return m_cmdDown; }
    QPushButton* addButton() const { return m_cmdAdd; }
    QPushButton* removeButton() const { return m_cmdRemove; }
    QPushButton* okButton() const { return m_cmdOK; }
    const ServerConfigs& configs() const { return m_configs; }

    void Add();
    void Remove();
    void MoveUp();
    void MoveDown();
    void Save();

private:
    void selectionChanged(int position);
    void commit();
    void select(int position);
    static QString listText(const ServerConfig& entry);

    QString m_iniFile;
    ServerConfigs m_configs;
    int m_lastIndex = -1;
    std::array<QString, 4> m_filled; // the boxes' texts as filled
    QListWidget* m_lstServer;
    std::array<QLineEdit*, 4> m_txtKeyValue{};
    QPushButton* m_cmdUp;
    QPushButton* m_cmdDown;
    QPushButton* m_cmdAdd;
    QPushButton* m_cmdRemove;
    QPushButton* m_cmdOK;
    QPushButton* m_cmdCancel;
};

// One server of the menu.
struct ServerMenuEntry {
    QString caption;
    int number = 0;
    bool checked = false;
};
// The servers of the settings file up to the first without an address:
// the name (or the address), checked when it is `serverText`, "(*)" after
// it when the server's password is saved for the USB-key login.
QList<ServerMenuEntry> ServerMenuEntries(const QString& iniFile, const QString& serverText);
// Rebuilds `menu` from the settings file (emptied only when `clearOnly`);
// a chosen item calls `choose` with its server number.
void BuildServerMenu(QMenu* menu, bool clearOnly, const std::function<void(int)>& choose);

} // namespace nomi::drosk
