#pragma once
// The fixture of the account-dialog tests: the member-dialog fixture with
// a third user class at the center (the upgrade target), a message-box
// answerer that records what the program's message boxes said, and a
// capture of the center's and the database's log lines.

#include "memberdialogfixture.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLineEdit>
#include <QStringList>

#include <functional>
#include <mutex>

namespace acct2test {

inline constexpr int kUpgradeClass = 3; // "钻石会员"
inline constexpr auto kMemberPassword = "Kp4u7Y"; // member 1001's

// Answers every message box of the program with OK as soon as it shows,
// keeping its text.
class MessageBoxAnswerer : public QObject {
public:
    MessageBoxAnswerer();
    ~MessageBoxAnswerer() override;
    QStringList texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The center link's lines of every option and the database code's lines.
class LogLines {
public:
    LogLines();
    ~LogLines();
    QStringList lines();

private:
    std::mutex m_mutex;
    QStringList m_lines;
};

class AccountDialogTest : public memberstest::MemberDialogTest {
protected:
    void AdjustCenterFixture(QJsonObject& fixture) override;

    // Processes events until the predicate holds.
    static bool waitFor(const std::function<bool()>& done);
    static void type(const CCashierDialog& dialog, int editId, const QString& text)
    {
        static_cast<QLineEdit*>(dialog.GetDlgItem(editId))->setText(text);
    }
    static void press(const CCashierDialog& dialog, int buttonId)
    {
        static_cast<QAbstractButton*>(dialog.GetDlgItem(buttonId))->click();
    }
    static QString shown(const CCashierDialog& dialog, int controlId);
    static bool enabled(const CCashierDialog& dialog, int controlId)
    {
        return dialog.GetDlgItem(controlId)->isEnabled();
    }
    // The account typed and the query pressed.
    static void query(const CCashierDialog& dialog, const QString& account)
    {
        type(dialog, 1094, account);
        press(dialog, 1067);
    }
    int requests(const char* wireName) const { return m_sim->requestCount(QLatin1String(wireName)); }
    qint64 centerValue(const QString& what) const { return m_sim->stateValue(what); }
};

} // namespace acct2test
