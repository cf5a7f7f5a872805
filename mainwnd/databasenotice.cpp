#include "mainwnd/databasenotice.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "center/cashier/pendingrows.h"
#include "core/text/stringcontainer.h"
#include "core/util/textformat.h"
#include "ui/msgbox/msgboxdlg.h"

namespace nomi::mainwnd {

namespace {
constexpr unsigned kTextDatabaseAway = 9860;
constexpr unsigned kTextDatabaseBack = 9861;
constexpr unsigned kTextDatabaseMisSet = 9862;
// The OK button of the program's message box (its template 238, control 1).
constexpr unsigned kTextBoxOk = (238u << 16) | 1u;
// How often a box that waits looks whether the modal box is closed.
constexpr int kWaitLookMs = 200;

// The modal window open now, or null.
QWidget* openModal()
{
    QWidget* modal = QApplication::activeModalWidget();
    return modal && modal->isVisible() ? modal : nullptr;
}

// A message box: the program's own or Qt's.
bool isMessageBox(const QWidget* widget)
{
    return qobject_cast<const CMsgBoxDlg*>(widget) || qobject_cast<const QMessageBox*>(widget);
}
}  // namespace

DatabaseNotice::DatabaseNotice(QWidget* frame) : QObject(frame), m_frame(frame), m_waitTimer(new QTimer(this))
{
    m_waitTimer->setInterval(kWaitLookMs);
    connect(m_waitTimer, &QTimer::timeout, this, [this] { present(); });
}

QMessageBox* DatabaseNotice::openBox(QWidget* owner)
{
    // A box open over another window than the one it should open over now
    // (a dialog closed meanwhile takes its box with it) is made anew.
    if (m_box && m_box->parentWidget() != owner) {
        m_box->close();
        m_box = nullptr;
    }
    if (!m_box) {
        m_box = new QMessageBox(owner);
        m_box->setAttribute(Qt::WA_DeleteOnClose);
        m_box->setWindowModality(Qt::NonModal);
        m_box->setStandardButtons(QMessageBox::Ok);
        m_box->button(QMessageBox::Ok)->setText(LoadTextOr(kTextBoxOk, QStringLiteral("确定")));
        m_box->setWindowTitle(m_frame ? m_frame->windowTitle() : QString());
    }
    return m_box;
}

void DatabaseNotice::StateChanged(int before, int now, int kind, const QString& reason)
{
    if (now == CNomiDAL::DBUnreachable) {
        if (kind == CNomiDAL::MisSet) {
            m_awayText = nomi::util::formatText(
                LoadFormat(kTextDatabaseMisSet,
                           QStringLiteral("本地数据库设置有误，收银台无法连接：%s\r\n"
                                          "请管理员检查数据库的用户、密码、数据库名和服务器地址。"
                                          "已完成的收款记录会暂存，修复后自动补写。")),
                reason);
        } else {
            m_awayText = LoadTextOr(kTextDatabaseAway,
                                    QStringLiteral("本地数据库没有响应。需要数据库的操作暂时无法进行；"
                                                   "已完成的收款记录会暂存，数据库恢复后自动补写。"));
        }
        show(Away);
        return;
    }
    if (now != CNomiDAL::DBReachable || before != CNomiDAL::DBUnreachable)
        return;
    // An outage whose box never showed (it waited for a modal box) needs
    // no note of its end.
    if (m_waiting == Away) {
        m_waiting = Nothing;
        m_waitTimer->stop();
        return;
    }
    show(Back);
}

void DatabaseNotice::show(Wanted what)
{
    m_waiting = what;
    present();
}

void DatabaseNotice::present()
{
    if (m_waiting == Nothing) {
        m_waitTimer->stop();
        return;
    }
    QWidget* modal = openModal();
    // A modal message box open: its text stays readable and it keeps the
    // cashier's click; the notice comes once it is closed.
    if (modal && modal != m_box && isMessageBox(modal)) {
        if (!m_waitTimer->isActive())
            m_waitTimer->start();
        return;
    }
    m_waitTimer->stop();
    const Wanted what = m_waiting;
    m_waiting = Nothing;
    // Over a modal dialog the box is that dialog's own, where it takes
    // clicks; else the main window's.
    QMessageBox* box = openBox(modal && modal != m_box ? modal : m_frame);
    if (what == Away) {
        box->setIcon(QMessageBox::Warning);
        box->setText(m_awayText);
        box->show();
        return;
    }
    box->setIcon(QMessageBox::Information);
    box->setText(LoadTextOr(kTextDatabaseBack, QStringLiteral("本地数据库已恢复响应。")));
    box->show();
    // Closes itself unless the database went away again meanwhile.
    QPointer<QMessageBox> shown = box;
    QTimer::singleShot(m_backNoteMs, box, [shown] {
        if (shown && shown->icon() == QMessageBox::Information)
            shown->close();
    });
}

DatabaseNotice* InstallDatabaseNotice(QWidget* frame, CNomiDAL& dal)
{
    auto* notice = new DatabaseNotice(frame);
    const QPointer<DatabaseNotice> target = notice;
    // Any thread: the change and the outage's kind, as the DAL knows them
    // when it tells, go to the GUI thread by a queued call and nothing
    // waits for it.
    dal.SetStateHook([target, &dal](int before, int now) {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application)
            return;
        const int kind = dal.GetOutageKind();
        const QString reason = dal.GetOutageReason();
        QMetaObject::invokeMethod(
            application,
            [target, before, now, kind, reason] {
                if (target)
                    target->StateChanged(before, now, kind, reason);
            },
            Qt::QueuedConnection);
    });
    // The outage is told by the notice: the pending rows add no box of
    // their own for rows that only wait for the database.
    nomi::center::CPendingRows::SetOutageNotice(&dal);
    // Away already (since the start-up): told now.
    if (dal.GetDBState() == CNomiDAL::DBUnreachable)
        notice->StateChanged(CNomiDAL::DBNotProbed, CNomiDAL::DBUnreachable, dal.GetOutageKind(), dal.GetOutageReason());
    return notice;
}

void UninstallDatabaseNotice(CNomiDAL& dal)
{
    dal.SetStateHook(nullptr);
    nomi::center::CPendingRows::SetOutageNotice(nullptr);
}

}  // namespace nomi::mainwnd
