#include "mainwnd/databasenotice.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include "core/db/nomidal.h"
#include "core/text/stringcontainer.h"

namespace nomi::mainwnd {

namespace {
constexpr unsigned kTextDatabaseAway = 9860;
constexpr unsigned kTextDatabaseBack = 9861;
}  // namespace

DatabaseNotice::DatabaseNotice(QWidget* frame) : QObject(frame), m_frame(frame) {}

QMessageBox* DatabaseNotice::openBox()
{
    if (!m_box) {
        m_box = new QMessageBox(m_frame);
        m_box->setAttribute(Qt::WA_DeleteOnClose);
        m_box->setWindowModality(Qt::NonModal);
        m_box->setStandardButtons(QMessageBox::Ok);
        m_box->setWindowTitle(m_frame ? m_frame->windowTitle() : QString());
    }
    return m_box;
}

void DatabaseNotice::StateChanged(int before, int now)
{
    if (now == CNomiDAL::DBUnreachable) {
        QMessageBox* box = openBox();
        box->setIcon(QMessageBox::Warning);
        box->setText(LoadTextOr(kTextDatabaseAway,
                                QStringLiteral("本地数据库没有响应。需要数据库的操作暂时无法进行；"
                                               "已完成的收款记录会暂存，数据库恢复后自动补写。")));
        box->show();
        return;
    }
    if (now != CNomiDAL::DBReachable || before != CNomiDAL::DBUnreachable)
        return;
    QMessageBox* box = openBox();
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
    // Any thread: the change goes to the GUI thread by a queued call and
    // nothing waits for it.
    dal.SetStateHook([target](int before, int now) {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application)
            return;
        QMetaObject::invokeMethod(
            application,
            [target, before, now] {
                if (target)
                    target->StateChanged(before, now);
            },
            Qt::QueuedConnection);
    });
    // Away already (since the start-up): told now.
    if (dal.GetDBState() == CNomiDAL::DBUnreachable)
        notice->StateChanged(CNomiDAL::DBNotProbed, CNomiDAL::DBUnreachable);
    return notice;
}

void UninstallDatabaseNotice(CNomiDAL& dal)
{
    dal.SetStateHook(nullptr);
}

}  // namespace nomi::mainwnd
