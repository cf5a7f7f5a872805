/*
 * Supplies what the account-dialog tests share: automatic answers to message boxes, a capture of
 * log lines, and changes to the center's data made on top of the base fixture's. The answerer and
 * the capture work by scope: the constructor installs them and the destructor takes them out, so a
 * test keeps the object alive for as long as it needs the effect.
 */
#include "acct2fixture.h"

#include "center/link/centerenv.h"
#include "core/db/dblog.h"
#include "ui/base/controlid.h"
#include "ui/msgbox/msgboxdlg.h"

#include <QApplication>
#include <QJsonArray>
#include <QTest>

namespace acct2test {

MessageBoxAnswerer::MessageBoxAnswerer()
{
    qApp->installEventFilter(this);
}

MessageBoxAnswerer::~MessageBoxAnswerer()
{
    qApp->removeEventFilter(this);
}

bool MessageBoxAnswerer::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show) {
        if (auto* box = qobject_cast<CMsgBoxDlg*>(watched)) {
            texts << box->GetText();
            // Queued because the Show event arrives while the box is still being shown; closing it
            // waits until control is back in the event loop. With box as the context, the call is
            // dropped if the box is destroyed first.
            QMetaObject::invokeMethod(box, [box] { box->done(1); }, Qt::QueuedConnection);
        }
    }
    return false;
}

LogLines::LogLines()
{
    nomi::center::setCenterLogSink(
        [this](quint32 option, const QString& line) {
            std::lock_guard lock(m_mutex);
            m_lines << QStringLiteral("%1|%2").arg(option).arg(line);
        },
        [](quint32) { return true; });
    nomi::core::setDbLogSink([this](const QString& text, quint32 option) {
        std::lock_guard lock(m_mutex);
        // This sink gets the text first and the option second, the reverse of the center's. Both
        // store the same form: option 3 with text "x" becomes "3|x".
        m_lines << QStringLiteral("%1|%2").arg(option).arg(text);
    });
}

LogLines::~LogLines()
{
    // The sinks set in the constructor capture this, so they must be replaced before the object is
    // gone.
    nomi::center::setCenterLogSink([](quint32, const QString&) {}, [](quint32) { return false; });
    nomi::core::setDbLogSink([](const QString&, quint32) {});
}

QStringList LogLines::lines()
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

void AccountDialogTest::AdjustCenterFixture(QJsonObject& fixture)
{
    MemberDialogTest::AdjustCenterFixture(fixture);
    QJsonArray classes = fixture.value(QStringLiteral("classes")).toArray();
    classes.append(QJsonObject{{QStringLiteral("id"), kUpgradeClass},
                               {QStringLiteral("name"), QStringLiteral("钻石会员")},
                               {QStringLiteral("cost"), 0},
                               {QStringLiteral("deposit"), 0},
                               {QStringLiteral("isMember"), 1}});
    // The Qt JSON getters return copies, so the changed array has to be put back; the same goes
    // for each member and the members array below.
    fixture.insert(QStringLiteral("classes"), classes);
    // The member's password is one no other field of the center's answers
    // holds, so that a log line that shows it is found.
    QJsonArray members = fixture.value(QStringLiteral("members")).toArray();
    for (int i = 0; i < members.size(); ++i) {
        QJsonObject m = members[i].toObject();
        if (m.value(QStringLiteral("memberId")).toInt() == memberstest::kMember) {
            m.insert(QStringLiteral("password"), QLatin1String(kMemberPassword));
            members[i] = m;
        }
    }
    fixture.insert(QStringLiteral("members"), members);
}

bool AccountDialogTest::waitFor(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, 10000);
}

QString AccountDialogTest::shown(const CCashierDialog& dialog, int controlId)
{
    return nomi::ui::GetWindowText(dialog.GetDlgItem(controlId));
}

} // namespace acct2test
