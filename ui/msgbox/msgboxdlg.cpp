#include "ui/msgbox/msgboxdlg.h"

#include "ui/base/controlid.h"
#include "ui/base/linebreaks.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QHash>
#include <QScreen>
#include <QStyle>
#include <QtMath>

#include <optional>
#include <utility>

using namespace nomi::ui;

namespace {
// The topics the next box made on this thread takes (SetNextTopics).
thread_local QList<CMsgBoxDlg::TopicPart> t_nextTopics;
constexpr int kMinTextWidth = 160;
// About how many characters a line of a box holds.
constexpr int kLineCharacters = 60;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kIconSize = 32;
constexpr QPoint kIconPosition(15, 15);
// What a window frame takes of the screen's width.
constexpr int kFrameRoom = 16;

// Line breaks of the stored text (CR LF) as the label shows them.
QString displayText(const QString& text) {
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.remove(QLatin1Char('\r'));
    return shown;
}
} // namespace

CMsgBoxDlg::CMsgBoxDlg(QWidget* parent) : CLocalizedDialog(IDD, parent) {
    setWindowTitle(QStringLiteral(" Mirrowen收银台"));
    m_ok = withId(new QPushButton(QStringLiteral("确定"), this), IDOK);
    m_cancel = withId(new QPushButton(QStringLiteral("取消"), this), IDCANCEL);
    m_text = withId(new QLabel(QStringLiteral("确定退出Mirrowen收银台吗？"), this), IDC_STATIC_TEXT);
    m_yes = withId(new QPushButton(QStringLiteral("是(&Y)"), this), IDYES);
    m_no = withId(new QPushButton(QStringLiteral("否(&N)"), this), IDNO);
    placeControl(m_ok, 40, 36, 50, 14);
    placeControl(m_cancel, 97, 36, 50, 14);
    placeControl(m_text, 41, 12, 140, 11);
    placeControl(m_yes, 40, 36, 50, 14);
    placeControl(m_no, 97, 36, 50, 14);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The label is 15 px wider and taller than its text: the text is laid
    // out at exactly the width it was measured at.
    m_text->setContentsMargins(0, 0, 15, 15);
    m_yes->hide();
    m_no->hide();
    resize(dialogUnitsToPixels(0, 0, 188, 58).size());
    m_topics = std::exchange(t_nextTopics, {});
    // Over a window that stays on top, the box must too: under it, it could
    // be neither seen nor clicked.
    if (parent != nullptr && parent->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

CMsgBoxDlg::~CMsgBoxDlg() = default;

void CMsgBoxDlg::SetText(const QString& text, bool wrap) {
    m_rawText = text;
    m_wrapped = wrap;
    // The box breaks the lines where it lays them out, by the desk's one
    // rule: never a cut at a count of characters.
    m_strText = text;
}

QPushButton* CMsgBoxDlg::GetButton(int id) const {
    switch (id) {
    case IDOK: return m_ok;
    case IDCANCEL: return m_cancel;
    case IDYES: return m_yes;
    case IDNO: return m_no;
    default: return nullptr;
    }
}

void CMsgBoxDlg::SetNextTopic(const QString& topic) {
    if (topic.isEmpty())
        t_nextTopics.clear();
    else
        t_nextTopics = {TopicPart{topic, {}}};
}

void CMsgBoxDlg::SetNextTopics(const QList<TopicPart>& topics) { t_nextTopics = topics; }

namespace {
// The boxes open about a topic (GUI thread only).
QHash<QString, QPointer<CMsgBoxDlg>>& openTopics() {
    static QHash<QString, QPointer<CMsgBoxDlg>> open;
    return open;
}
} // namespace

int CMsgBoxDlg::DoModal() {
    // A Yes/No box has no close command (the close box goes); Esc still
    // ends it with Cancel. Window flags must change before the box shows.
    if ((m_nStyle & MB_OKCANCEL) == 0 && (m_nStyle & MB_YESNO) != 0)
        setWindowFlag(Qt::WindowCloseButtonHint, false);
    if (m_topics.isEmpty())
        return CLocalizedDialog::DoModal();
    for (const TopicPart& t : std::as_const(m_topics))
        openTopics().insert(t.topic, this);
    const int result = CLocalizedDialog::DoModal();
    for (const TopicPart& t : std::as_const(m_topics)) {
        if (openTopics().value(t.topic) == this)
            openTopics().remove(t.topic);
    }
    return result;
}

bool CMsgBoxDlg::ReplaceOpenText(const QString& topic, const QString& text, bool wrap) {
    const QPointer<CMsgBoxDlg> box = openTopics().value(topic);
    if (box.isNull() || !box->isVisible())
        return false;
    const QPoint centre = box->geometry().center();
    // The topic's words within the box's text, where the box has them:
    // the outcome in their place, the rest of the text kept.
    TopicPart* own = nullptr;
    for (TopicPart& t : box->m_topics) {
        if (t.topic == topic)
            own = &t;
    }
    if (own != nullptr && !own->part.isEmpty() && box->m_rawText.contains(own->part)) {
        QString raw = box->m_rawText;
        raw.replace(own->part, text);
        own->part = text;
        box->SetText(raw, box->m_wrapped);
    } else {
        box->SetText(text, wrap);
    }
    box->m_nStyle = (box->m_nStyle & ~0xF0u) | MB_ICONINFORMATION;
    box->layoutToText();
    box->chooseIcon();
    box->layoutButtons();
    box->placeAt(centre);
    box->update();
    return true;
}

bool CMsgBoxDlg::OnInitDialog() {
    CLocalizedDialog::OnInitDialog();
    layoutToText();
    chooseIcon();
    layoutButtons();

    // Centre on the parent (or on the screen without one).
    const QRect area = parentWidget() ? parentWidget()->window()->frameGeometry()
                                      : (screen() ? screen()->availableGeometry() : QRect());
    if (area.isValid())
        placeAt(area.center());
    return false;
}

void CMsgBoxDlg::placeAt(const QPoint& centre) {
    const QRect centred(centre - QPoint(width() / 2, height() / 2), size());
    move(centred.topLeft());
    // The balloons are frameless tip windows; the box's own frame (its
    // caption above all) is not known before it shows.
    constexpr int kGap = 6;
    constexpr int kCaptionRoom = 32;
    const auto withFrame = [](const QRect& r) { return r.adjusted(-kFrameRoom / 2, -kCaptionRoom, kFrameRoom / 2, kFrameRoom / 2); };
    QList<QRect> balloons;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != this && w->isVisible() && w->windowType() == Qt::ToolTip)
            balloons << w->geometry();
    }
    const auto covers = [&](const QRect& r) {
        for (const QRect& b : balloons)
            if (withFrame(r).intersects(b))
                return true;
        return false;
    };
    if (!covers(centred))
        return;
    const QScreen* where = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    const QRect area = where != nullptr ? where->availableGeometry() : QRect();
    // Beside each balloon it covers, on each of its four sides: the place
    // nearest the centre that is on the screen and covers no balloon.
    std::optional<QRect> best;
    const auto consider = [&](QRect r) {
        if ((area.isValid() && !area.contains(withFrame(r))) || covers(r))
            return;
        const auto distance = [&](const QRect& c) { return (c.center() - centred.center()).manhattanLength(); };
        if (!best || distance(r) < distance(*best))
            best = r;
    };
    for (const QRect& b : balloons) {
        if (!withFrame(centred).intersects(b))
            continue;
        QRect r = centred;
        r.moveBottom(b.top() - kGap - kFrameRoom / 2);
        consider(r);
        r = centred;
        r.moveTop(b.bottom() + kGap + kCaptionRoom);
        consider(r);
        r = centred;
        r.moveRight(b.left() - kGap - kFrameRoom / 2);
        consider(r);
        r = centred;
        r.moveLeft(b.right() + kGap + kFrameRoom / 2);
        consider(r);
    }
    if (best)
        move(best->topLeft());
}

void CMsgBoxDlg::layoutToText() {
    if (!m_strCaption.isEmpty())
        setWindowTitle(m_strCaption);
    // The label's own font measures the text, so that it is never clipped.
    // The text's own lines stay its lines; one longer than about 60 of its
    // characters wraps, so that a long line reads as a paragraph and the
    // desk stays in sight beside it, whether or not the caller asked for
    // wrapping: a box looks the same wherever it is made. It wraps by the
    // desk's one rule (ui/base/linebreaks.h): never inside a date, an
    // account, an amount, a path or a short phrase in brackets, nor inside
    // a Chinese word (only a clause wider than the lines breaks between its
    // characters), no lone last line; its lines are as even as their number
    // allows. The box grows up to the screen's width for a run wider than
    // its lines, and only a path wider than that breaks, after a folder's
    // separator.
    const QString shown = displayText(m_strText);
    const QFont font = m_text->font();
    const QFontMetrics metrics(font);
    const QScreen* where = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    const int screenWidth = where != nullptr ? where->availableGeometry().width() : 0;
    const int widestOnScreen = where != nullptr ? qMax(kMinTextWidth, screenWidth - kFrameRoom - 115) : 100000;
    // Lines about as long as 60 of the text's characters, as the desk's
    // boxes always had them (but broken where the rule allows, never at a
    // count of characters), within the screen.
    const QString flat = shown.simplified();
    const int sixty = flat.isEmpty() ? kMinTextWidth
                                     : qCeil(metrics.horizontalAdvance(flat) * qreal(kLineCharacters) / flat.size());
    int widest = qMax(kMinTextWidth, qMin(widestOnScreen, sixty));
    constexpr int kAlign = Qt::AlignLeft | Qt::AlignTop;
    QRect bounds = metrics.boundingRect(QRect(0, 0, 100000, 100000), kAlign, shown);
    const bool wraps = bounds.width() > widest;
    m_text->setWordWrap(wraps);
    m_text->setText(shown);
    if (wraps) {
        const auto sizeAt = [&metrics](const QString& text, int width) {
            return metrics.boundingRect(QRect(0, 0, width, 100000), kAlign | Qt::TextWordWrap, text);
        };
        // The widest run a line must hold whole.
        const auto longestRun = [&sizeAt](const QString& text) { return sizeAt(text, 1).width(); };
        QString marked = KeepPlainWordsWhole(shown, font, widest);
        if (longestRun(marked) > widestOnScreen) {
            // A path wider than the screen: on lines as wide as the screen
            // allows, broken as seldom as may be.
            marked = FreePathSeparators(marked);
            widest = widestOnScreen;
        }
        if (longestRun(marked) > widestOnScreen)
            marked = FreePathSeparators(KeepPlainRunsWhole(shown));
        if (longestRun(marked) > widestOnScreen)
            marked = shown; // a word wider than the screen: any break will do
        widest = qMin(widestOnScreen, qMax(widest, longestRun(marked)));
        // As narrow as the box can be in as few lines: lines of even
        // length, not full ones over a word or two.
        const int height = sizeAt(marked, widest).height();
        int narrow = qMin(widest, qMax(kMinTextWidth, longestRun(marked))), wide = widest;
        while (narrow < wide) {
            const int middle = (narrow + wide) / 2;
            if (sizeAt(marked, middle).height() <= height)
                wide = middle;
            else
                narrow = middle + 1;
        }
        // The lines as the label lays them out, at the width they take.
        const int lineWidth = qMax(sizeAt(marked, wide).width(), kMinTextWidth);
        // The label takes the lines as they are, its words as they were
        // given (a reader of its text finds them).
        marked = LinesOfTheRule(TakeDownLoneLastWords(marked, font, lineWidth), font, lineWidth);
        m_text->setText(marked);
        // Plain, a line may measure a pixel wider than it did marked: the
        // label is as wide as its widest line, so that it breaks none again.
        widest = qMax(lineWidth, sizeAt(marked, 100000).width() + 1);
        bounds = sizeAt(marked, widest);
    }
    // A wrapped text keeps the width its lines were laid out at.
    const int w = wraps ? widest : qMax(qMin(bounds.width(), widest), kMinTextWidth);
    int h = bounds.height();
    if (m_text->wordWrap())
        h = qMax(h, m_text->heightForWidth(w + 15) - 15);
    m_text->resize(w + 15, h + 15);
    setFixedSize(w + 100, h + 120);
}

void CMsgBoxDlg::chooseIcon() {
    const UINT icon = m_nStyle & MB_ICONMASK;
    QStyle::StandardPixmap which = QStyle::SP_MessageBoxInformation;
    if (icon == MB_ICONWARNING)
        which = QStyle::SP_MessageBoxWarning;
    else if (icon & MB_ICONINFORMATION)
        which = QStyle::SP_MessageBoxInformation;
    else if (icon & MB_ICONQUESTION)
        which = QStyle::SP_MessageBoxQuestion;
    else if (icon & MB_ICONERROR)
        which = QStyle::SP_MessageBoxCritical;
    m_icon = style()->standardIcon(which, nullptr, this).pixmap(kIconSize, kIconSize);
    setProperty("nomiIcon", static_cast<int>(which));
}

void CMsgBoxDlg::layoutButtons() {
    const int y = m_text->y() + m_text->height() + 20;
    const int w = width();
    const QRect first(w / 2 - 78, y, kButtonWidth, kButtonHeight);
    const QRect second(w / 2 + 3, y, kButtonWidth, kButtonHeight);
    if (m_nStyle & MB_OKCANCEL) {
        m_yes->hide();
        m_no->hide();
        m_ok->setGeometry(first);
        m_cancel->setGeometry(second);
        m_ok->show();
        m_cancel->show();
        if (m_nStyle & MB_DEFBUTTON2)
            m_cancel->setFocus();
    } else if (m_nStyle & MB_YESNO) {
        m_ok->hide();
        m_cancel->hide();
        m_yes->setGeometry(first);
        m_no->setGeometry(second);
        m_yes->show();
        m_no->show();
        // Enter answers the button that has the focus.
        m_yes->setAutoDefault(true);
        m_no->setAutoDefault(true);
        m_ok->setDefault(false);
        if (m_nStyle & MB_DEFBUTTON2)
            m_no->setFocus();
        else
            m_yes->setFocus();
    } else {
        m_yes->hide();
        m_no->hide();
        m_cancel->hide();
        m_ok->setGeometry((w - kButtonWidth) / 2, y, kButtonWidth, kButtonHeight);
        m_ok->show();
    }
}

bool CMsgBoxDlg::OnCommand(int id) {
    if (id == IDYES || id == IDNO) {
        EndDialog(id);
        return true;
    }
    return CLocalizedDialog::OnCommand(id);
}

bool CMsgBoxDlg::PreTranslateMessage(QObject* target, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            QPushButton* partner = nullptr;
            if (target == m_ok)
                partner = m_cancel;
            else if (target == m_cancel)
                partner = m_ok;
            else if (target == m_yes)
                partner = m_no;
            else if (target == m_no)
                partner = m_yes;
            if (partner != nullptr) {
                partner->setFocus(Qt::TabFocusReason);
                return true;
            }
        }
    }
    return CLocalizedDialog::PreTranslateMessage(target, event);
}

void CMsgBoxDlg::paintEvent(QPaintEvent* event) {
    CLocalizedDialog::paintEvent(event);
    if (!m_icon.isNull()) {
        QPainter painter(this);
        painter.drawPixmap(kIconPosition, m_icon);
    }
}
