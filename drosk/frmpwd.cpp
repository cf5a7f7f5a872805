#include "drosk/frmpwd.h"

#include "drosk/busyguard.h"
#include "drosk/frmlogin.h"
#include "drosk/httppost.h"
#include "drosk/pagerules.h"
#include "drosk/settings.h"
#include "drosk/texts.h"

#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace nomi::drosk {

frmPwd::frmPwd(ILoginPrompt& prompt, const QString& programFolder, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::Tool), m_prompt(prompt)
{
    setObjectName(QStringLiteral("frmPwd"));
    setWindowTitle(say(QStringLiteral("修改密码"), QStringLiteral("Change password")));
    setModal(true);
    setFixedSize(399, 249);

    const QString picture = picturePath(programFolder + QStringLiteral("/image"), QStringLiteral("window.jpg"));
    if (QFile::exists(picture))
        m_background = QPixmap(picture);

    const QString labels[5] = {say(QStringLiteral("用户名称:"), QStringLiteral("User:")),
                               say(QStringLiteral("原密码:"), QStringLiteral("Current password:")),
                               say(QStringLiteral("新密码:"), QStringLiteral("New password:")),
                               say(QStringLiteral("新密码确认:"), QStringLiteral("Confirm password:")),
                               say(QStringLiteral("真实姓名:"), QStringLiteral("Real name:"))};
    QLineEdit** boxes[5] = {&m_txtUserName, &m_txtOldPwd, &m_txtNewPwd1, &m_txtNewPwd2, &m_txtRealName};
    const char* names[5] = {"txtUserName", "txtOldPwd", "txtNewPwd1", "txtNewPwd2", "txtRealName"};
    for (int n = 0; n < 5; ++n) {
        auto* label = new QLabel(labels[n], this);
        // Right-aligned to the boxes; wide enough to the left for the
        // English captions of the passwords.
        label->setGeometry(20, 70 + n * 27, 124, 22);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* box = new QLineEdit(this);
        box->setObjectName(QString::fromLatin1(names[n]));
        box->setGeometry(150, 70 + n * 27, 180, 22);
        if (n >= 1 && n <= 3)
            box->setEchoMode(QLineEdit::Password);
        box->installEventFilter(this);
        *boxes[n] = box;
    }

    auto imageButton = [this, &programFolder](const QString& name, const QString& file, const QString& text,
                                             const QRect& place) {
        auto* button = new QPushButton(this);
        button->setObjectName(name);
        button->setGeometry(place);
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
        const QString path = picturePath(programFolder + QStringLiteral("/image"), file);
        const QPixmap pixmap(path);
        if (QFile::exists(path) && !pixmap.isNull()) {
            button->setIcon(QIcon(pixmap));
            button->setIconSize(pixmap.size().boundedTo(place.size()));
            button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
            button->setToolTip(text);
        } else {
            button->setText(text);
        }
        button->setCursor(Qt::PointingHandCursor);
        return button;
    };
    m_imgOk = imageButton(QStringLiteral("imgOk"), QStringLiteral("pwdok.gif"), say(QStringLiteral("确定"), QStringLiteral("OK")),
                          QRect(112, 212, 80, 28));
    m_imgCancel = imageButton(QStringLiteral("imgCancel"), QStringLiteral("cancel.gif"), say(QStringLiteral("取消"), QStringLiteral("Cancel")),
                              QRect(220, 212, 80, 28));
    connect(m_imgOk, &QPushButton::clicked, this, &frmPwd::Ok);
    connect(m_imgCancel, &QPushButton::clicked, this, &QDialog::reject);
    m_busy = new CBusyGuard(this, m_imgCancel, QRect(36, 242, 327, 5));

    m_txtUserName->setText(currentConnection().UserName);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void frmPwd::paintEvent(QPaintEvent* event)
{
    if (!m_background.isNull()) {
        QPainter painter(this);
        painter.drawPixmap(rect(), m_background);
    }
    QDialog::paintEvent(event);
}

void frmPwd::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_txtUserName->text().isEmpty())
        m_txtOldPwd->setFocus();
}

bool frmPwd::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        auto* box = qobject_cast<QLineEdit*>(watched);
        if (box)
            QTimer::singleShot(0, box, [box] { box->selectAll(); });
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Ok();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmPwd::info(const QString& text)
{
    m_prompt.ShowMessage(text, ILoginPrompt::Icon::Information, say(QStringLiteral("提示"), QStringLiteral("Note")));
}

void frmPwd::Ok()
{
    if (m_busy->IsBusy())
        return;
    const PasswordCheck check = CheckPasswordChange(m_txtUserName->text(), m_txtOldPwd->text(), m_txtNewPwd1->text(),
                                                    m_txtNewPwd2->text(), m_txtRealName->text());
    if (!check.message.isEmpty()) {
        info(check.message);
        if (check.closeWindow)
            reject();
        return;
    }
    const CurrentConnection& c = currentConnection();
    const QString body = FormBody({{QStringLiteral("userid"), m_txtUserName->text()},
                                   {QStringLiteral("oldpwd"), m_txtOldPwd->text()},
                                   {QStringLiteral("newpwd"), m_txtNewPwd1->text()},
                                   {QStringLiteral("userName"), m_txtRealName->text()}});
    const QString answer =
        HttpPost(c.Protocol, c.Address, c.Port, c.Path + QStringLiteral("chgpwd.jsp"), body, m_busy->Watch());
    if (m_busy->WasCancelled())
        return;
    const ReplyOutcome outcome = ChangeReply(answer);
    info(outcome.message);
    if (outcome.ok)
        accept();
}

} // namespace nomi::drosk
