// The bare baseline of bench_startup: a minimal Qt widgets program that
// shows a window like the login window (a dialog with labels, two edits, a
// list and buttons) and, once its event loop runs, prints the same line as
// Nomi does at its login window (NOMI_EXIT_AT_LOGIN_WINDOW) and ends.
// With NOMI_EXIT_AT_MAIN_WINDOW it prints that line without ending, reads
// an account and a password (a line each), closes the login window and
// shows a window like the main window (menus, a tool bar, tabs with a list
// of terminals and one of members, a side bar and a status bar), and once
// its event loop runs prints the line Nomi prints at its main window.

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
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

void report(const char* window)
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
    std::printf("%s rss_kb=%ld hwm_kb=%ld libraries=%lld webengine=0 paycard=0\n", window, statusKb(text, "VmRSS:"),
                statusKb(text, "VmHWM:"), qlonglong(libraries.size()));
    std::fflush(stdout);
}

void reportAndExit(const char* window)
{
    report(window);
    ::_exit(0);
}

QTableWidget* table(const QStringList& headers, int rows)
{
    auto* t = new QTableWidget(rows, int(headers.size()));
    t->setHorizontalHeaderLabels(headers);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < t->columnCount(); ++c)
            t->setItem(r, c, new QTableWidgetItem(QStringLiteral("T%1-%2").arg(r + 1, 4, 10, QLatin1Char('0')).arg(c)));
    return t;
}

// A window like the main window, shown.
QMainWindow* showMainWindow()
{
    auto* window = new QMainWindow;
    window->setWindowTitle(QStringLiteral("星河网咖 - 收银台"));
    for (const char16_t* menu : {u"系统", u"用户", u"商品", u"查询", u"视图", u"帮助"}) {
        QMenu* m = window->menuBar()->addMenu(QString::fromUtf16(menu));
        for (int i = 0; i < 8; ++i)
            m->addAction(QStringLiteral("%1 %2").arg(QString::fromUtf16(menu)).arg(i + 1));
    }
    QToolBar* tools = window->addToolBar(QStringLiteral("tools"));
    for (const char16_t* text : {u"充值", u"退款", u"结账", u"注册", u"包时", u"商品", u"查询", u"上下班"})
        tools->addAction(QString::fromUtf16(text));
    auto* tabs = new QTabWidget;
    tabs->addTab(table({QStringLiteral("终端"), QStringLiteral("IP"), QStringLiteral("状态"), QStringLiteral("用户"),
                        QStringLiteral("余额")},
                       40),
                 QStringLiteral("终端"));
    tabs->addTab(table({QStringLiteral("账号"), QStringLiteral("姓名"), QStringLiteral("级别"), QStringLiteral("终端"),
                        QStringLiteral("上机时间"), QStringLiteral("余额")},
                       20),
                 QStringLiteral("在线用户"));
    window->setCentralWidget(tabs);
    auto* side = new QDockWidget(QStringLiteral("侧边栏"), window);
    side->setWidget(new QLabel(QStringLiteral("收银员：demo\n上班时间：08:00")));
    window->addDockWidget(Qt::LeftDockWidgetArea, side);
    window->statusBar()->showMessage(QStringLiteral("就绪"));
    window->resize(1024, 700);
    window->show();
    return window;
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
    if (qEnvironmentVariableIsSet("NOMI_EXIT_AT_LOGIN_WINDOW")) {
        QTimer::singleShot(0, &dialog, [] { reportAndExit("login-window"); });
        return dialog.exec();
    }
    if (qEnvironmentVariableIsSet("NOMI_EXIT_AT_MAIN_WINDOW")) {
        QTimer::singleShot(0, &dialog, [&dialog, user, password] {
            report("login-window");
            char line[256];
            if (!std::fgets(line, sizeof line, stdin))
                ::_exit(3);
            user->setCurrentText(QString::fromLocal8Bit(line).trimmed());
            if (!std::fgets(line, sizeof line, stdin))
                ::_exit(3);
            password->setText(QString::fromLocal8Bit(line).trimmed());
            dialog.accept();
        });
        if (dialog.exec() != QDialog::Accepted)
            return 1;
        showMainWindow();
        QTimer::singleShot(0, [] { reportAndExit("main-window"); });
        return application.exec();
    }
    return dialog.exec();
}
