/*
 * Builds the fixed-size port window in code and carries a change from the button click to the
 * result message. A click has m_change check the text on the GUI thread, then runs the change on a
 * worker thread while a nested event loop keeps the window painting. m_running is true for that
 * whole time and turns away a second click or a close request. Messages go through the m_prompt
 * reference, so the prompt object must outlive the window.
 */
#include "lineset/frmmain.h"

#include "lineset/texts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QThread>

namespace nomi::lineset {

namespace {
// The window is laid out in twips, 15 to a pixel.
QRect twips(int left, int top, int width, int height)
{
    // Integer division drops fractions of a pixel: the window's 5820 by 2775 twips become 388 by
    // 185 pixels.
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

QFont songti(qreal points, bool bold = false)
{
    QFont font(QStringLiteral("宋体"));
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                      QStringLiteral("WenQuanYi Zen Hei")});
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}
} // namespace

void CMessageBoxPrompt::ShowMessage(const QString& text)
{
    QMessageBox box(QMessageBox::Information, say(QStringLiteral("提示"), QStringLiteral("Note")), text, QMessageBox::Ok, m_parent);
    box.exec();
}

frmMain::frmMain(const LinesetPlaces& places, nomi::platform::IServiceControl& services, ILinesetPrompt& prompt,
                 QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      m_change(places, services), m_prompt(prompt)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(say(QStringLiteral("修改Mirrowen数据库端口"), QStringLiteral("Change the Mirrowen database port")));
    setFixedSize(twips(0, 0, 5820, 2775).size());

    Label2 = new QLabel(say(QStringLiteral("提示：当Mirrowen数据库服务器与其他程序端口冲突时，才需要使此工具修改端口"),
                            QStringLiteral("Needed only when another program uses the Mirrowen database port.")),
                        this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setFont(songti(12, true));
    Label2->setStyleSheet(QStringLiteral("color: #0000FF"));
    Label2->setWordWrap(true);
    Label2->setGeometry(twips(240, 180, 5340, 780));

    Label1 = new QLabel(say(QStringLiteral("请输入新端口号："), QStringLiteral("New port:")), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(songti(12));
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label1->setGeometry(twips(240, 1170, 2520, 480));

    txtPort = new QLineEdit(QStringLiteral("3308"), this);
    txtPort->setObjectName(QStringLiteral("txtPort"));
    txtPort->setFont(songti(15.75));
    txtPort->setAlignment(Qt::AlignCenter);
    txtPort->setGeometry(twips(2820, 1140, 1560, 540));

    cmdOK = new QPushButton(say(QStringLiteral("执行修改"), QStringLiteral("Change")), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setFont(songti(12));
    cmdOK->setGeometry(twips(2040, 1950, 1740, 540));
    connect(cmdOK, &QPushButton::clicked, this, &frmMain::cmdOK_Click);

    // A Chinese tip breaks after its comma rather than inside a word: the
    // label is as wide as the text up to the comma; the window grows for it
    // and the controls below stay centred.
    if (const qsizetype comma = Label2->text().indexOf(u'，'); comma > 0) {
        // The measured clause includes the comma, with 2 pixels of slack against wrapping early.
        // Text without a full-width comma, such as the English one, skips this block.
        const int clause = QFontMetrics(Label2->font()).horizontalAdvance(Label2->text().left(comma + 1)) + 2;
        Label2->resize(clause, Label2->height());
        // QRect::right() is x + width - 1, hence the + 1; adding x again gives the right side the
        // left margin. With x 16, a clause of 400 and a window of 388 this is 416 + 16 - 388 = 44,
        // so the controls below move by 22.
        const int grown = Label2->geometry().right() + 1 + Label2->x() - width();
        if (grown > 0) {
            setFixedSize(width() + grown, height());
            for (QWidget* control : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(txtPort),
                                     static_cast<QWidget*>(cmdOK)})
                control->move(control->x() + grown / 2, control->y());
        }
    }

    // Centring comes last because it needs the final size.
    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void frmMain::cmdOK_Click()
{
    if (m_running)
        return;
    int port = 0;
    const QString stop = m_change.Check(txtPort->text(), &port);
    if (!stop.isEmpty()) {
        m_prompt.ShowMessage(stop);
        return;
    }
    // The services are waited for on a worker; the window repaints but
    // takes no input meanwhile.
    m_running = true;
    setEnabled(false);
    QString result;
    QEventLoop loop;
    QThread* worker = QThread::create([this, port, &result] { result = m_change.Apply(port); });
    // Connected before the start so the signal cannot be missed. The loop belongs to the GUI
    // thread, so quit() is queued and still ends exec() when the worker finishes before exec()
    // begins.
    connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // A QThread must not be deleted before it has ended, and finished is emitted slightly earlier.
    // After wait() the worker no longer writes to result, which it captured by reference.
    worker->wait();
    delete worker;
    setEnabled(true);
    m_running = false;
    m_prompt.ShowMessage(result);
}

void frmMain::closeEvent(QCloseEvent* event)
{
    if (m_running)
        event->ignore();
    else
        QWidget::closeEvent(event);
}

} // namespace nomi::lineset
