#include "mainwnd/databasenotice.h"

#include <QApplication>
#include <QHeaderView>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextLayout>
#include <QTimer>
#include <QWidget>

#include <optional>

#include "center/cashier/pendingrows.h"
#include "mainwnd/fastlane/dlgnomifastlane.h"
#include "mainwnd/fastlane/fastlanebar.h"
#include "mainwnd/outputbar/outputbar.h"
#include "core/text/stringcontainer.h"
#include "core/util/textformat.h"
#include "ui/base/linebreaks.h"
#include "ui/msgbox/msgboxdlg.h"

namespace nomi::mainwnd {

namespace {
constexpr unsigned kTextDatabaseAway = 9860;
constexpr unsigned kTextDatabaseBack = 9861;
constexpr unsigned kTextDatabaseMisSet = 9862;
// The OK button of the program's message box (its template 238, control 1).
constexpr unsigned kTextBoxOk = (238u << 16) | 1u;
// The space between the box and the window it is placed beside.
constexpr int kGap = 8;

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

// The area two rectangles share.
qint64 overlap(const QRect& a, const QRect& b)
{
    const QRect shared = a.intersected(b);
    return shared.isValid() ? qint64(shared.width()) * shared.height() : 0;
}

// The rows of the output bar's lists shown now (their cells, on the screen):
// what the cashier reads there, whatever the number of rows.
QList<QRect> outputRows(const QWidget* frame)
{
    QList<QRect> rows;
    if (!frame)
        return rows;
    for (const COutputListCtrl* list : frame->findChildren<COutputListCtrl*>()) {
        if (!list->isVisible() || list->Model()->columnCount() == 0)
            continue;
        const QRect viewport(list->viewport()->mapToGlobal(QPoint(0, 0)), list->viewport()->size());
        const int last = list->Model()->columnCount() - 1;
        for (int row = 0; row < list->RowCount(); ++row) {
            const QRect cells = list->visualRect(list->Model()->index(row, 0))
                                    .united(list->visualRect(list->Model()->index(row, last)));
            const QRect shown = QRect(list->viewport()->mapToGlobal(cells.topLeft()), cells.size()) & viewport;
            if (!shown.isEmpty())
                rows << shown;
        }
    }
    return rows;
}

}  // namespace

QList<QRect> DeskReadPlaces(const QWidget* frame)
{
    QList<QRect> places = outputRows(frame);
    if (!frame)
        return places;
    for (const COutputListCtrl* list : frame->findChildren<COutputListCtrl*>()) {
        const QWidget* header = list->horizontalHeader();
        if (list->isVisible() && header->isVisible())
            places << QRect(header->mapToGlobal(QPoint(0, 0)), header->size());
    }
    for (const CFastlaneBar* lane : frame->findChildren<CFastlaneBar*>())
        if (lane->isVisible())
            places << QRect(lane->mapToGlobal(QPoint(0, 0)), lane->size());
    return places;
}

namespace {

// The balloons shown now, of any window: a balloon tells what the cashier
// just did and stays until the next click.
QList<QRect> balloons(const QWidget* box)
{
    QList<QRect> shown;
    for (const QWidget* window : QApplication::topLevelWidgets())
        if (window != box && window->isVisible() && window->windowType() == Qt::ToolTip)
            shown << window->frameGeometry();
    return shown;
}

bool coversAny(const QRect& place, const QList<QRect>& rects)
{
    for (const QRect& r : rects)
        if (place.intersects(r))
            return true;
    return false;
}

// The text broken into lines no wider than `width` in `font`, where a label
// that wraps would break them.
QString wrappedTo(const QString& text, const QFont& font, int width)
{
    return nomi::ui::WrappedLines(text, font, width);
}

// The box's top-left corner of `size` so that it stays within `screen`.
QPoint within(const QRect& screen, QPoint at, const QSize& size)
{
    at.setX(qBound(screen.left(), at.x(), qMax(screen.left(), screen.right() + 1 - size.width())));
    at.setY(qBound(screen.top(), at.y(), qMax(screen.top(), screen.bottom() + 1 - size.height())));
    return at;
}
}  // namespace

DatabaseNotice::DatabaseNotice(QWidget* frame)
    : QObject(frame), m_frame(frame), m_waitTimer(new QTimer(this)), m_followTimer(new QTimer(this))
{
    m_waitTimer->setInterval(kLookMs);
    connect(m_waitTimer, &QTimer::timeout, this, [this] { present(); });
    m_followTimer->setInterval(kLookMs);
    connect(m_followTimer, &QTimer::timeout, this, [this] { follow(); });
}

QMessageBox* DatabaseNotice::openBox()
{
    if (!m_box) {
        m_box = new QMessageBox(m_frame);
        m_box->setAttribute(Qt::WA_DeleteOnClose);
        m_box->setWindowModality(Qt::NonModal);
        m_box->setStandardButtons(QMessageBox::Ok);
        m_box->button(QMessageBox::Ok)->setText(LoadTextOr(kTextBoxOk, QStringLiteral("确定")));
        m_box->setWindowTitle(m_frame ? m_frame->windowTitle() : QString());
    }
    return m_box;
}

QWidget* DatabaseNotice::ownerNow() const
{
    QWidget* modal = openModal();
    if (!modal || modal == m_box)
        return m_frame;
    // A message box over the dialog is short-lived: the box stays where it is.
    if (isMessageBox(modal))
        return m_box && m_box->parentWidget() ? m_box->parentWidget() : m_frame;
    return modal;
}

void DatabaseNotice::moveTo(QWidget* owner)
{
    if (!m_box)
        return;
    QWidget* before = m_box->parentWidget();
    if (before != owner) {
        if (before && before != m_frame)
            before->removeEventFilter(this);
        // A window given a new parent hides; the box shows again over its
        // new one (a box the cashier closed is gone: it closes for good).
        m_box->setParent(owner, m_box->windowFlags());
        if (owner && owner != m_frame)
            owner->installEventFilter(this);
    }
    if (!m_box->isVisible())
        m_box->show();
    place();
    m_box->raise();
    m_followTimer->start();
}

QWidget* DatabaseNotice::workWindow() const
{
    QWidget* active = QApplication::activeWindow();
    if (active && active != m_box && active->isVisible() && !isMessageBox(active))
        return active;
    return m_box ? m_box->parentWidget() : m_frame;
}

void DatabaseNotice::place()
{
    QWidget* owner = workWindow();
    m_placedBeside = owner;
    if (!owner)
        return;
    QScreen* screen = owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect work = owner->isVisible() ? owner->frameGeometry() : area;
    // At its own width first (a box made narrower before takes it again).
    if (m_box->text() != nomi::ui::WrappedForMessageBox(m_boxText, m_box->font()))
        m_box->setText(nomi::ui::WrappedForMessageBox(m_boxText, m_box->font()));
    const QSize size = m_box->frameGeometry().size();
    // What the box never covers while it has a choice: the output bar's
    // rows and headers, the fast lane and every balloon shown.
    const QList<QRect> keepClear = DeskReadPlaces(m_frame) + balloons(m_box);
    // Beside the window: to its right, its left, below it, above it, each
    // within the screen; the first that covers least of the window.
    const QPoint tries[] = {
        {work.right() + 1 + kGap, work.top()},
        {work.left() - kGap - size.width(), work.top()},
        {work.left(), work.bottom() + 1 + kGap},
        {work.left(), work.top() - kGap - size.height()},
    };
    // Clear of the window first: clear of the headers and the fast lane
    // too where the screen has room for that, else of the rows alone (a
    // screen too small for a box beside the window).
    const QList<QRect> rowsOnly = outputRows(m_frame) + balloons(m_box);
    for (const QList<QRect>* clear : {&keepClear, &rowsOnly}) {
        for (const QPoint& at : tries) {
            const QRect place(within(area, at, size), size);
            if (!coversAny(place, *clear) && overlap(place, work) == 0) {
                m_box->move(place.topLeft());
                return;
            }
        }
        if (clear == &keepClear && work != area && placeNarrowed(area, work, keepClear))
            return;
    }
    QPoint best;
    qint64 least = -1;
    for (const QPoint& at : tries) {
        const QPoint fitted = within(area, at, size);
        if (coversAny(QRect(fitted, size), keepClear))
            continue;
        const qint64 covered = overlap(QRect(fitted, size), work);
        if (least < 0 || covered < least) {
            least = covered;
            best = fitted;
        }
    }
    if (least >= 0 && least < qint64(size.width()) * size.height()) {
        m_box->move(best);
        return;
    }
    // No free room beside it (the main window fills the screen, or what is
    // beside it holds a balloon): the free place nearest to the window's
    // lower right corner, away from where the cashier's lists and forms
    // begin: the screen searched in steps for the place that covers least of
    // the window, then lies nearest to that corner.
    const QPoint corner = within(
        area, work.intersected(area).bottomRight() - QPoint(size.width() + kGap, size.height() + kGap), size);
    constexpr int kStep = 8;
    std::optional<QPoint> free;
    qint64 freeCovered = 0;
    qint64 freeDistance = 0;
    const auto consider = [&](const QPoint& at) {
        const QRect place(at, size);
        if (!area.contains(place) || coversAny(place, keepClear))
            return;
        const qint64 covered = overlap(place, work);
        const QPoint d = at - corner;
        const qint64 distance = qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
        if (!free || covered < freeCovered || (covered == freeCovered && distance < freeDistance)) {
            free = at;
            freeCovered = covered;
            freeDistance = distance;
        }
    };
    consider(corner);
    for (int y = area.top(); y + size.height() <= area.bottom() + 1; y += kStep)
        for (int x = area.left(); x + size.width() <= area.right() + 1; x += kStep)
            consider(QPoint(x, y));
    // Nowhere free (a screen full of rows and balloons): the corner.
    m_box->move(free.value_or(corner));
}

bool DatabaseNotice::placeNarrowed(const QRect& area, const QRect& work, const QList<QRect>& keepClear)
{
    // Narrower than this the text would stand a few words a line.
    constexpr int kNarrowestText = 160;
    constexpr int kStep = 8;
    QLabel* label = m_box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!label)
        return false;
    // What the box holds beside its text: its icon, margins and frame.
    const int around = m_box->frameGeometry().width() - label->width();
    const int rightRoom = area.right() - work.right() - kGap;
    const int leftRoom = work.left() - area.left() - kGap;
    const int textWidth = std::max(rightRoom, leftRoom) - around;
    if (textWidth < kNarrowestText || textWidth >= label->width())
        return false;
    m_box->setText(wrappedTo(m_boxText, label->font(), textWidth));
    const QSize size = m_box->frameGeometry().size();
    // To the window's right, then its left, from its top down along its side.
    for (const int x : {work.right() + 1 + kGap, work.left() - kGap - size.width()}) {
        for (int y = work.top(); y + size.height() <= work.bottom() + 1; y += kStep) {
            const QRect place(QPoint(x, y), size);
            if (area.contains(place) && !coversAny(place, keepClear)) {
                m_box->move(place.topLeft());
                return true;
            }
        }
    }
    m_box->setText(nomi::ui::WrappedForMessageBox(m_boxText, m_box->font()));
    return false;
}

void DatabaseNotice::follow()
{
    if (!m_box || !m_box->isVisible()) {
        m_followTimer->stop();
        return;
    }
    if (QWidget* owner = ownerNow(); owner != m_box->parentWidget()) {
        moveTo(owner);
        return;
    }
    // The window it stood beside closed (one that is not modal, such as
    // the goods window): the box goes back to where it stands on the
    // window the cashier works in now, as after a modal dialog.
    if (!m_placedBeside || (m_placedBeside != m_frame && !m_placedBeside->isVisible())) {
        place();
        m_box->raise();
        return;
    }
    // A window opened after the box (not modal: the goods window, say)
    // over it or under it: the box goes beside that one and stays above.
    QWidget* work = workWindow();
    if (work && work != m_placedBeside && work != m_frame && work->frameGeometry().intersects(m_box->frameGeometry())) {
        place();
        m_box->raise();
        return;
    }
    // A row added to the output bar or a balloon shown since under the box:
    // it moves off them.
    if (coversAny(m_box->frameGeometry(), DeskReadPlaces(m_frame) + balloons(m_box))) {
        place();
        m_box->raise();
    }
}

bool DatabaseNotice::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide && m_box && watched == m_box->parentWidget() && watched != m_frame) {
        // Before the dialog goes (and would take its child with it): the
        // main window's, or the dialog's under it once this one is gone.
        moveTo(m_frame);
        QTimer::singleShot(0, this, [this] { follow(); });
    }
    return QObject::eventFilter(watched, event);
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
    QMessageBox* box = openBox();
    if (what == Away) {
        box->setIcon(QMessageBox::Warning);
        m_boxText = m_awayText;
    } else {
        box->setIcon(QMessageBox::Information);
        m_boxText = LoadTextOr(kTextDatabaseBack, QStringLiteral("本地数据库已恢复响应。"));
    }
    box->setText(nomi::ui::WrappedForMessageBox(m_boxText, box->font()));
    // Over a modal dialog the box is that dialog's own, where it takes
    // clicks; else the main window's; beside either.
    moveTo(ownerNow());
    if (what == Away)
        return;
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
