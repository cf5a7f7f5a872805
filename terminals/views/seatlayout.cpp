/*
 * Shows seats, each tied to a terminal by id and IP, as status icons over a background picture,
 * and lets them be added, dragged, rotated and deleted. Seats are loaded from an ini file into
 * m_seats, whose positions are in picture coordinates; MapPoint brings mouse points into that
 * system and paintEvent goes the other way. m_mode decides what a click or the context menu does,
 * and m_fit whether the picture is stretched or scrolled. Menu choices for the layout go through
 * OnCommand, which checks IsCommandEnabled, changes the state and repaints. A terminal's status is
 * looked up at each paint, so a status change needs a Redraw to become visible.
 */
#include "terminals/views/seatlayout.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>

#include "platform/text/ini.h"
#include "terminals/computerlist.h"
#include "terminals/views/computerlistview.h"
#include "terminals/views/viewhost.h"
#include "core/text/stringcontainer.h"
#include "ui//base/controlid.h"
#include "core/util/textformat.h"

using namespace nomi::terminals;
using namespace nomi::ui;

namespace {

const QString kSection = QStringLiteral("SeatConfig");

// Builds the key of one seat's value: "TerminID" and 3 give "TerminID 3". Load and Save must both
// use it, or saved seats are not found again.
QString key(const char* name, int i)
{
    return QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(i);
}

} // namespace

// ---- seat list ----

QList<CSeat> CSeatList::Load(const QString& path)
{
    // A file that does not load yields an empty list, the same result as a file without seats.
    QList<CSeat> seats;
    nomi::platform::IniFile ini(path);
    if (!ini.load())
        return seats;
    for (int i = 0;; ++i) {
        // The list ends at the first seat number without a terminal key.
        if (!ini.contains(kSection, key("TerminID", i)))
            break;
        CSeat s;
        s.termId = ini.readString(kSection, key("TerminID", i)).left(260).trimmed();
        s.ip = ini.readString(kSection, key("TerminIP", i)).left(260).trimmed();
        // An entry without an id or IP is dropped, but reading goes on with the next number. The
        // seats after it move up in the list, so a later Save numbers them without the gap.
        if (s.termId.isEmpty() || s.ip.isEmpty())
            continue;
        // Missing or smaller positions become 1. The lower bound matters beyond tidiness:
        // mouseMoveEvent takes the point (0, 0) to mean that no seat was pressed.
        s.x = std::max(1, ini.readInt(kSection, key("SeatPosX", i), 1));
        s.y = std::max(1, ini.readInt(kSection, key("SeatPosY", i), 1));
        // Keeps the orientation within 0 to 7, the columns paintEvent cuts from the icon sheet; a
        // stored 9 becomes 1.
        s.orientation = ini.readInt(kSection, key("ComputerDirection", i), 0) & 7;
        seats << s;
    }
    return seats;
}

bool CSeatList::Save(const QString& path, const QList<CSeat>& seats)
{
    // Starting without the old file keeps entries of a longer former list from surviving: Load
    // reads on until a number is missing, so leftovers of seats 5 and 6 would reappear behind a
    // new list of five (0 to 4).
    QFile::remove(path);
    nomi::platform::IniFile ini(path);
    for (int i = 0; i < seats.size(); ++i) {
        const CSeat& s = seats[i];
        ini.writeString(kSection, key("SeatPosX", i), QStringLiteral(" %1").arg(std::max(1, s.x)));
        ini.writeString(kSection, key("SeatPosY", i), QStringLiteral(" %1").arg(std::max(1, s.y)));
        ini.writeString(kSection, key("TerminID", i), s.termId);
        ini.writeString(kSection, key("TerminIP", i), s.ip);
        ini.writeString(kSection, key("ComputerDirection", i), QStringLiteral(" %1").arg(s.orientation));
    }
    return ini.save();
}

// Turns a terminal status into a row of the icon sheet. Several statuses share a row, for example
// 4, 5 and 10 all give row 3. For an unknown status the result is -1, which paintEvent takes as
// "keep the row shown before".
int CSeatList::StatusRow(int status)
{
    switch (status) {
    case 0: return 0;
    case 1: return 2;
    case 2: return 5;
    case 3: return 1;
    case 4: case 5: case 10: return 3;
    case 6: return 8;
    case 7: case 9: return 7;
    case 8: return 4;
    case 11: return 6;
    default: return -1;
    }
}

// Expects p in picture coordinates, as MapPoint returns them. The square around a seat includes
// its left and top edge but not its right and bottom one: with x 100 and radius 16, 84 to 115 hit
// and 116 misses. Where seats overlap, the earliest in the list wins; -1 means none.
int CSeatList::HitTest(const QList<CSeat>& seats, const QPoint& p)
{
    for (int i = 0; i < seats.size(); ++i) {
        const CSeat& s = seats[i];
        if (p.x() >= s.x - s.radius && p.x() < s.x + s.radius && p.y() >= s.y - s.radius && p.y() < s.y + s.radius)
            return i;
    }
    return -1;
}

// ---- add-terminal dialog ----

CDlgAddTerm::CDlgAddTerm(const CComputerList* terminals, const QList<CSeat>& seats, QWidget* parent)
    : CCashierDialog(IDD, parent), m_terminals(terminals), m_seats(seats)
{
    setWindowTitle(QStringLiteral("添加终端"));
    auto* l1 = new QLabel(ViewText(9014), this);
    auto* l2 = new QLabel(ViewText(9015), this);
    m_termCombo = withId(new QComboBox(this), IDC_TERMID);
    m_ipCombo = withId(new QComboBox(this), IDC_IP);
    // The IP cannot be chosen by hand; OnTermSelected sets it to match the terminal.
    m_ipCombo->setEnabled(false);
    auto* ok = withId(new QPushButton(QStringLiteral("确定"), this), IDOK);
    auto* cancel = withId(new QPushButton(QStringLiteral("取消"), this), IDCANCEL);
    // The labels are wide enough for the English texts, with a gap before
    // their combo boxes.
    placeControl(l1, 7, 9, 48, 10);
    placeControl(m_termCombo, 58, 7, 102, 80);
    placeControl(l2, 7, 27, 48, 10);
    placeControl(m_ipCombo, 58, 25, 102, 80);
    placeControl(ok, 55, 48, 50, 14);
    placeControl(cancel, 110, 48, 50, 14);
    setFixedSize(dialogUnitsToPixels(0, 0, 168, 70).size());
    connect(m_termCombo, &QComboBox::currentIndexChanged, this, &CDlgAddTerm::OnTermSelected);
}

bool CDlgAddTerm::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    // Adding the first item to an empty combo box makes it current and would run OnTermSelected
    // before that terminal's IP is in the other box. The blocker lasts until the function returns,
    // so setCurrentIndex below is silent too and OnTermSelected has to be called explicitly.
    const QSignalBlocker block(m_termCombo);
    for (int i = 0; i < m_terminals->GetCount(); ++i) {
        const CComputerInfo& t = m_terminals->GetAt(i);
        if (t.GetTermId().isEmpty())
            continue;
        // Only terminals without a seat are offered, which keeps a terminal from being seated
        // twice through this dialog.
        const bool seated = std::any_of(m_seats.begin(), m_seats.end(),
                                        [&](const CSeat& s) { return s.termId == t.GetTermId(); });
        if (seated)
            continue;
        m_termCombo->addItem(t.GetTermId());
        if (!t.GetIP().isEmpty())
            m_ipCombo->addItem(t.GetIP());
    }
    m_termCombo->setCurrentIndex(0);
    OnTermSelected();
    m_termCombo->setFocus();
    return false;
}

void CDlgAddTerm::OnTermSelected()
{
    const int index = m_terminals->FindByText(0, m_termCombo->currentText());
    if (index >= 0) {
        // The IP is searched by text because the two boxes need not have equal indexes: a terminal
        // without an IP adds an entry only to the first.
        const int ip = m_ipCombo->findText(m_terminals->GetAt(index).GetIP());
        if (ip >= 0)
            m_ipCombo->setCurrentIndex(ip);
    }
}

bool CDlgAddTerm::DoDataExchange(bool saveAndValidate)
{
    // Copies the choice out of the combo boxes, so that mouseReleaseEvent can read it after
    // DoModal returns. No choice is refused here; an empty terminal id is filtered out by the
    // caller.
    if (saveAndValidate) {
        m_termId = m_termCombo->currentText();
        m_ip = m_ipCombo->currentText();
    }
    return true;
}

// ---- view ----

CSeatLayoutView::CSeatLayoutView(CComputerList* terminals, CComputerListView* terminalView, QWidget* parent)
    : QAbstractScrollArea(parent), m_terminals(terminals), m_terminalView(terminalView)
{
    m_sheet.load(ConfigFolder() + QStringLiteral("STATUS.BMP"));
    if (!m_sheet.isNull()) {
        // White pixels of the sheet are transparent.
        m_sheet = m_sheet.convertToFormat(QImage::Format_ARGB32);
        // Reading a scan line as QRgb relies on the conversion to 32-bit pixels above. The mask
        // ignores alpha, so opaque white 0xFFFFFFFF matches, and writing 0 clears the alpha with
        // the colour.
        for (int y = 0; y < m_sheet.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(m_sheet.scanLine(y));
            for (int x = 0; x < m_sheet.width(); ++x)
                if ((line[x] & 0xFFFFFF) == 0xFFFFFF)
                    line[x] = 0;
        }
    }
    const QString background = viewHost().SeatBitmapPath();
    if (!background.isEmpty())
        m_background.load(background);
    // Without tracking, move events arrive only while a button is held, which is all that dragging
    // needs.
    viewport()->setMouseTracking(false);
    LoadSeats();
    UpdateScrollSize();
}

CSeatLayoutView::~CSeatLayoutView() = default;

QString CSeatLayoutView::ConfigPath() const
{
    return ConfigFolder() + QStringLiteral("SeatConfig.ini");
}

// Replaces the seats in memory by those of the file; edits not yet saved are lost.
void CSeatLayoutView::LoadSeats()
{
    m_seats = CSeatList::Load(ConfigPath());
}

bool CSeatLayoutView::SaveSeats()
{
    return CSeatList::Save(ConfigPath(), m_seats);
}

void CSeatLayoutView::SetBackground(const QImage& image)
{
    m_background = image;
    UpdateScrollSize();
    Redraw();
}

// Must run whenever the picture, m_fit or the viewport size changes. When scrolling, a picture
// 1000 wide in a viewport 800 wide gives the range 0 to 200. When fitted, the size equals the
// viewport, so both ranges shrink to 0 and the bars' values with them, which removes the scroll
// offset from MapPoint.
void CSeatLayoutView::UpdateScrollSize()
{
    QSize size(2000, 2000);
    if (!m_background.isNull())
        size = m_fit ? viewport()->size() : m_background.size();
    horizontalScrollBar()->setRange(0, std::max(0, size.width() - viewport()->width()));
    verticalScrollBar()->setRange(0, std::max(0, size.height() - viewport()->height()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    verticalScrollBar()->setPageStep(viewport()->height());
}

void CSeatLayoutView::Redraw()
{
    viewport()->update();
}

QPoint CSeatLayoutView::MapPoint(const QPoint& p) const
{
    QPoint m(p.x() + horizontalScrollBar()->value(), p.y() + verticalScrollBar()->value());
    if (m_fit && !m_background.isNull() && width() > 0 && height() > 0) {
        // Multiplies before dividing, as these are integers: with a picture 2000 wide in a view
        // 1000 wide, x 300 becomes 600, while 300 / 1000 first would give 0.
        m.setX(m.x() * m_background.width() / width());
        m.setY(m.y() * m_background.height() / height());
    }
    return m;
}

// Appends a seat centred on `at`, given in picture coordinates, with the same limits as Load.
// Being last in the list, it is painted over the others. Only memory changes; the file follows
// with SaveSeats.
void CSeatLayoutView::AddSeat(const QString& termId, const QString& ip, const QPoint& at, int orientation)
{
    CSeat s;
    s.termId = termId;
    s.ip = ip;
    s.x = std::max(1, at.x());
    s.y = std::max(1, at.y());
    s.orientation = orientation & 7;
    m_seats << s;
    Redraw();
}

QString CSeatLayoutView::SeatTip(const CSeat& seat) const
{
    const int index = m_terminals->FindByKey(seat.termId, seat.ip);
    // A terminal that is not listed still gets a tip, with the seat's own id in place of the
    // terminal's and empty texts for the rest, so that every placeholder of the format has a
    // value.
    if (index < 0)
        return formatText(ViewFormat(261), seat.termId, seat.ip, seat.termId, QString(), QString(), QString(),
                          QString(), QString(), QString());
    const CComputerInfo& t = m_terminals->GetAt(index);
    return formatText(ViewFormat(261), seat.termId, seat.ip, t.GetTermId(), t.GetUserName(false), t.GetSexText(),
                      t.GetClassNameText(), t.GetCheckInTimeText(), t.GetUseTimeText(), t.GetStatusText());
}

void CSeatLayoutView::paintEvent(QPaintEvent*)
{
    // Without a picture nothing is drawn, not even the seats, and the scale factors below would
    // have no width and height to divide by.
    if (m_background.isNull())
        return;
    QPainter painter(viewport());
    double sx = 1.0, sy = 1.0;
    const QPoint offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    if (m_fit) {
        painter.drawImage(viewport()->rect(), m_background);
        sx = double(viewport()->width()) / m_background.width();
        sy = double(viewport()->height()) / m_background.height();
    } else {
        painter.drawImage(-offset, m_background);
    }
    for (CSeat& s : m_seats) {
        const int index = m_terminals->FindByKey(s.termId, s.ip);
        // A seat whose terminal is not listed shows as off.
        const int row = index >= 0 ? CSeatList::StatusRow(m_terminals->GetAt(index).GetStatus()) : 0;
        // The row is kept in the seat, which is why the loop takes it by reference: an unknown
        // status (-1) leaves the icon as it was at the last paint.
        if (row >= 0)
            s.statusRow = row;
        const int size = 2 * s.radius;
        if (!m_sheet.isNull()) {
            // Only the centre is scaled, while the icon keeps its size: x 400 at scale 0.5 with
            // radius 16 starts at 184. In the sheet, columns are orientations and rows statuses,
            // so orientation 3 and row 2 with radius 16 take the 32 by 32 cell at (96, 64).
            const QPoint at(int(s.x * sx) - s.radius, int(s.y * sy) - s.radius);
            painter.drawImage(m_fit ? at : at - offset, m_sheet,
                              QRect(s.orientation * size, s.statusRow * size, size, size));
        } else {
            QRect r(int((s.x - s.radius) * sx), int((s.y - s.radius) * sy), int(size * sx), int(size * sy));
            if (!m_fit)
                r.translate(-offset);
            painter.setPen(Qt::black);
            painter.setBrush(Qt::black);
            painter.drawRect(r);
        }
    }
    // During a drag the seat stays drawn at its old place and a dashed frame follows m_anchor, the
    // centre in picture coordinates.
    if (m_dragging && m_selected >= 0 && m_selected < m_seats.size()) {
        const int size = 2 * m_seats[m_selected].radius;
        QRect r(int((m_anchor.x() - size / 2) * sx), int((m_anchor.y() - size / 2) * sy), int(size * sx),
                int(size * sy));
        if (!m_fit)
            r.translate(-offset);
        painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r);
    }
}

void CSeatLayoutView::mousePressEvent(QMouseEvent* event)
{
    if (m_mode == ModeEdit && event->button() == Qt::LeftButton) {
        m_dragging = false;
        // A hit puts the seat's centre into m_anchor, which cannot be the null point because
        // positions are at least 1. A miss leaves m_anchor as it is, null after an earlier release
        // in edit mode, and then mouseMoveEvent starts no drag.
        m_selected = CSeatList::HitTest(m_seats, MapPoint(event->pos()));
        if (m_selected >= 0)
            m_anchor = QPoint(m_seats[m_selected].x, m_seats[m_selected].y);
    }
}

void CSeatLayoutView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_mode == ModeEdit && event->buttons() == Qt::LeftButton && !m_anchor.isNull() && !m_seats.isEmpty()) {
        m_dragging = true;
        m_anchor = MapPoint(event->pos());
        Redraw();
    }
}

// In locked mode a click shows the seat's tip. In edit mode a click on empty ground offers to add
// a terminal there, and the end of a drag moves the seat. A plain click on a seat takes neither
// branch and leaves it selected, ready for ID_DELETE or ID_ROTATE.
void CSeatLayoutView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint p = MapPoint(event->pos());
    if (m_mode == ModeLocked) {
        const int hit = CSeatList::HitTest(m_seats, p);
        if (hit >= 0) {
            m_lastTip = SeatTip(m_seats[hit]);
            QToolTip::showText(event->globalPosition().toPoint(), m_lastTip, this);
        }
        return;
    }
    if (m_mode != ModeEdit)
        return;
    if (m_selected < 0 && !m_dragging) {
        if (m_seats.size() < m_terminals->GetCount()) {
            CDlgAddTerm dialog(m_terminals, m_seats, this);
            if (dialog.DoModal() == IDOK && !dialog.GetTermId().isEmpty())
                AddSeat(dialog.GetTermId(), dialog.GetIP(), p);
        } else {
            viewHost().MessageBox(QStringLiteral("没有终端可以添加！"), MB_OK | MB_ICONWARNING);
        }
        m_selected = -1;
    } else if (m_dragging && m_selected >= 0 && m_selected < m_seats.size()) {
        // Moving means taking the seat out and appending it anew at the drop point. The index in
        // m_selected then belongs to another seat or none, so it is cleared.
        const CSeat moved = m_seats.takeAt(m_selected);
        AddSeat(moved.termId, moved.ip, p, moved.orientation);
        m_dragging = false;
        m_selected = -1;
    }
    m_anchor = QPoint();
}

void CSeatLayoutView::contextMenuEvent(QContextMenuEvent* event)
{
    const QPoint viewportPoint = viewport()->mapFrom(this, event->pos());
    QMenu menu;
    // Each action carries its command id as data, from which the chosen command is read back after
    // the menu closes.
    const auto add = [&](const QString& text, int id) {
        QAction* a = menu.addAction(LoadTextOr(UINT(id), text));
        a->setData(id);
        a->setEnabled(IsCommandEnabled(id));
        a->setCheckable(id == ID_FIT || id == ID_SCROLL);
        a->setChecked(IsCommandChecked(id));
    };
    if (m_mode == ModeLocked) {
        add(QStringLiteral("完整显示(&A)"), ID_FIT);
        add(QStringLiteral("滚动显示(&S)"), ID_SCROLL);
    } else if (m_mode == ModeEdit) {
        // The selection must be set before the entries are added, since add asks IsCommandEnabled,
        // and delete and rotate depend on a selected seat.
        m_selected = CSeatList::HitTest(m_seats, MapPoint(viewportPoint));
        add(QStringLiteral("刷新(&R)"), ID_REDRAW);
        add(QStringLiteral("删除座位(&D)"), ID_DELETE);
        add(QStringLiteral("顺时钟旋转(&W)"), ID_ROTATE);
    } else if (m_mode == ModeMachineMenu) {
        const int hit = CSeatList::HitTest(m_seats, MapPoint(viewportPoint));
        if (hit < 0 || !m_terminalView)
            return;
        // The menu here is the terminal list's own: the seat's terminal is selected there first,
        // and the chosen command goes to that view instead of this one's OnCommand.
        m_terminalView->FindAndSelect(0, m_seats[hit].termId);
        std::unique_ptr<QMenu> terminalMenu(m_terminalView->PrepareContextMenu(QPoint(-1, -1)));
        if (terminalMenu)
            if (QAction* chosen = terminalMenu->exec(event->globalPos()))
                m_terminalView->OnCommand(chosen->data().toInt());
        return;
    } else {
        return;
    }
    if (QAction* chosen = menu.exec(event->globalPos()))
        OnCommand(chosen->data().toInt());
}

bool CSeatLayoutView::IsCommandEnabled(int id) const
{
    switch (id) {
    case ID_LOCK:
    case ID_EDIT:
    case ID_LOAD:
        return viewHost().IsOnDuty();
    case ID_DELETE:
    case ID_ROTATE:
        return m_selected >= 0 && m_selected < m_seats.size();
    default:
        return true;
    }
}

bool CSeatLayoutView::IsCommandChecked(int id) const
{
    switch (id) {
    case ID_LOCK: return m_mode == ModeLocked;
    case ID_EDIT: return m_mode == ModeEdit;
    case ID_MACHINE_MENU: return m_mode == ModeMachineMenu;
    case ID_FIT: return m_fit;
    case ID_SCROLL: return !m_fit;
    default: return false;
    }
}

void CSeatLayoutView::OnCommand(int id)
{
    // Also protects the index: ID_DELETE and ID_ROTATE use m_selected unchecked below and rely on
    // this test having found it in range.
    if (!IsCommandEnabled(id))
        return;
    switch (id) {
    case ID_LOCK:
        SaveSeats();
        m_mode = ModeLocked;
        break;
    case ID_EDIT:
        m_mode = ModeEdit;
        break;
    case ID_LOAD:
        LoadSeats();
        m_mode = ModeLocked;
        break;
    case ID_MACHINE_MENU:
        m_mode = ModeMachineMenu;
        break;
    case ID_FIT:
    case ID_SCROLL:
        // Set before UpdateScrollSize, which reads it.
        m_fit = id == ID_FIT;
        UpdateScrollSize();
        break;
    case ID_DELETE:
        m_seats.removeAt(m_selected);
        m_selected = -1;
        break;
    case ID_ROTATE:
        // Steps to the next of eight directions, 7 going back to 0. The selection is dropped, so
        // another turn needs the seat to be selected again.
        m_seats[m_selected].orientation = (m_seats[m_selected].orientation + 1) % 8;
        m_selected = -1;
        break;
    default:
        break;
    }
    Redraw();
}

void CSeatLayoutView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The scroll ranges depend on the viewport size, so they are computed anew after the base
    // class has handled the resize.
    UpdateScrollSize();
}

void CSeatLayoutView::closeEvent(QCloseEvent* event)
{
    viewHost().SetSeatDisplayType(0);
    QAbstractScrollArea::closeEvent(event);
}
