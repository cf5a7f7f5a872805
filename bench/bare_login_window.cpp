// The bare baseline of bench_startup: a minimal Qt widgets program that
// shows a window like the login window (a dialog with labels, two edits, a
// list and buttons) and, once its event loop runs, prints the same line as
// Nomi does at its login window (NOMI_EXIT_AT_LOGIN_WINDOW) and ends.

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

long statusKb(const QByteArray& status, const char* key)
{
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').value(0).toLong();
    return 0;
}

void reportAndExit()
{
    QFile status(QStringLiteral("/proc/self/status"));
    const QByteArray text = status.open(QIODevice::ReadOnly) ? status.readAll() : QByteArray();
    QSet<QByteArray> libraries;
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (maps.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : maps.readAll().split('\n')) {
            const qsizetype slash = line.indexOf('/');
            if (slash >= 0 && line.contains(".so"))
                libraries.insert(line.mid(slash));
        }
    }
    std::printf("login-window rss_kb=%ld hwm_kb=%ld libraries=%lld\n", statusKb(text, "VmRSS:"),
                statusKb(text, "VmHWM:"), qlonglong(libraries.size()));
    std::fflush(stdout);
    ::_exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("收银台登录"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout;
    auto* user = new QComboBox(&dialog);
    user->setEditable(true);
    user->addItems({QStringLiteral("demo"), QStringLiteral("alice")});
    form->addRow(QStringLiteral("收银员"), user);
    auto* password = new QLineEdit(&dialog);
    password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("密码"), password);
    form->addRow(QStringLiteral("服务器"), new QLineEdit(QStringLiteral("127.0.0.1:8080"), &dialog));
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("星河网咖"), &dialog));
    auto* buttons = new QHBoxLayout;
    for (const char16_t* text : {u"登录", u"设置", u"全场结账", u"退出"})
        buttons->addWidget(new QPushButton(QString::fromUtf16(text), &dialog));
    layout->addLayout(buttons);
    dialog.resize(420, 300);
    if (qEnvironmentVariableIsSet("NOMI_EXIT_AT_LOGIN_WINDOW"))
        QTimer::singleShot(0, &dialog, [] { reportAndExit(); });
    return dialog.exec();
}
