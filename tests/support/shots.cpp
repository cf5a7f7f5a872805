#include "shots.h"

#include "core/text/stringcontainer.h"
#include "core/util/workfolder.h"
#include "ui/base/controlid.h"
#include "ui/base/looks.h"
#include "ui/controls/imagebutton.h"

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSizeGrip>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeView>

namespace shots {

namespace {

bool hasChinese(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x3400 && u <= 0x9FFF) || (u >= 0xFF01 && u <= 0xFF5E) || (u >= 0x3000 && u <= 0x303F))
            return true;
    }
    return false;
}

QString plain(QString text)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    text.remove(tags);
    text.remove(QLatin1Char('&'));
    return text.simplified();
}

// A widget the check looks at as one control: its parts (a combo box's
// edit, a list's scroll bars and headers) are its own business.
bool isCompound(const QWidget* w)
{
    return qobject_cast<const QAbstractScrollArea*>(w) != nullptr || qobject_cast<const QComboBox*>(w) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(w) != nullptr || qobject_cast<const QCalendarWidget*>(w) != nullptr ||
           qobject_cast<const QTabBar*>(w) != nullptr || qobject_cast<const QToolBar*>(w) != nullptr ||
           qobject_cast<const QMenu*>(w) != nullptr || w->inherits("QWebEngineView");
}

// Parts of Qt's own widgets that are not controls of the window.
bool isPart(const QWidget* w)
{
    return qobject_cast<const QScrollBar*>(w) != nullptr || qobject_cast<const QSizeGrip*>(w) != nullptr ||
           w->inherits("QFocusFrame") || w->inherits("QRubberBand");
}

// A control that frames others: what lies wholly inside it may overlap it.
bool frames(const QWidget* w)
{
    if (qobject_cast<const QGroupBox*>(w) != nullptr || qobject_cast<const QTabWidget*>(w) != nullptr ||
        qobject_cast<const QStackedWidget*>(w) != nullptr || qobject_cast<const QScrollArea*>(w) != nullptr)
        return true;
    if (auto* label = qobject_cast<const QLabel*>(w); label != nullptr && !label->pixmap().isNull())
        return true; // a picture drawn under controls
    if (auto* frame = qobject_cast<const QFrame*>(w); frame != nullptr && frame->frameShape() != QFrame::NoFrame &&
                                                       qobject_cast<const QAbstractScrollArea*>(w) == nullptr &&
                                                       (qobject_cast<const QLabel*>(w) == nullptr ||
                                                        static_cast<const QLabel*>(w)->text().isEmpty()))
        return true;
    // A panel: a plain widget holding controls of its own.
    if (!isCompound(w) && qobject_cast<const QLabel*>(w) == nullptr && qobject_cast<const QAbstractButton*>(w) == nullptr)
        for (const QObject* child : w->children())
            if (child->isWidgetType() && !static_cast<const QWidget*>(child)->isWindow())
                return true;
    return false;
}

QString describe(const QWidget* w)
{
    QString d = QString::fromLatin1(w->metaObject()->className());
    if (const int id = nomi::ui::controlId(w); id != nomi::ui::kNoControlId)
        d += QStringLiteral(" #%1").arg(id);
    if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
        d += QStringLiteral(" '%1'").arg(w->objectName());
    const QString text = plain(nomi::ui::GetWindowText(w));
    if (!text.isEmpty() && !w->isWindow())
        d += QStringLiteral(" \"%1\"").arg(text.left(40));
    return d;
}

struct Control {
    QWidget* widget;
    QRect inWindow;
};

class Checker {
public:
    Checker(QWidget* window, Language language, const Options& options)
        : m_window(window), m_language(language), m_options(options)
    {
    }

    QStringList run()
    {
        walk(m_window);
        checkEmptyRight();
        if (m_language == English) {
            checkEnglishText(m_window->windowTitle(), m_window);
            checkEnglish(m_window); // a window that is itself a label (a tip)
        }
        return m_problems;
    }

private:
    bool skipped(const QWidget* w) const { return m_options.skip.contains(w); }

    void problem(const QWidget* w, const QString& what) { m_problems << describe(w) + QStringLiteral(": ") + what; }

    void walk(QWidget* parent)
    {
        QList<QWidget*> siblings;
        for (QObject* object : parent->children()) {
            if (!object->isWidgetType())
                continue;
            auto* w = static_cast<QWidget*>(object);
            if (w->isWindow() || !w->isVisibleTo(m_window) || isPart(w) || skipped(w))
                continue;
            // Qt's own containers (a tab widget's stack, a scroll area's
            // viewport) are not controls: look inside them.
            if (w->objectName().startsWith(QLatin1String("qt_"))) {
                if (!isCompound(w))
                    walk(w);
                continue;
            }
            siblings << w;
            checkControl(w);
            if (auto* area = qobject_cast<QScrollArea*>(w); area != nullptr && area->widget() != nullptr)
                walk(area->widget());
            else if (!isCompound(w))
                walk(w);
        }
        checkOverlaps(siblings);
    }

    void checkControl(QWidget* w)
    {
        QWidget* parent = w->parentWidget();
        const bool scrolled = parent != nullptr && parent->parentWidget() != nullptr &&
                              qobject_cast<QScrollArea*>(parent->parentWidget()) != nullptr;
        if (parent != nullptr && !scrolled && !parent->rect().contains(w->geometry()))
            problem(w, QStringLiteral("reaches past its parent (%1,%2 %3x%4 in %5x%6)")
                           .arg(w->x()).arg(w->y()).arg(w->width()).arg(w->height())
                           .arg(parent->width()).arg(parent->height()));
        m_controls << Control{w, QRect(w->mapTo(m_window, QPoint(0, 0)), w->size())};

        if (auto* label = qobject_cast<QLabel*>(w); label != nullptr && label->wordWrap()) {
            if (!label->text().isEmpty() && label->heightForWidth(label->width()) > label->height())
                problem(w, QStringLiteral("text needs %1 px of height, has %2").arg(label->heightForWidth(label->width())).arg(label->height()));
        } else if (const int needed = nomi::ui::textWidthNeeded(w); needed > w->width()) {
            problem(w, QStringLiteral("text needs %1 px, has %2").arg(needed).arg(w->width()));
        }
        if (auto* combo = qobject_cast<QComboBox*>(w))
            checkCombo(combo);
        if (auto* view = qobject_cast<QAbstractItemView*>(w))
            checkList(view);
        // Without its picture an image button draws as a text button: only
        // one with neither draws nothing.
        if (auto* button = qobject_cast<CImageButton*>(w);
            button != nullptr && !button->HasPicture() && button->text().isEmpty())
            problem(w, QStringLiteral("image button without a picture or a text draws nothing"));
        if (m_language == English)
            checkEnglish(w);
    }

    void checkCombo(QComboBox* combo)
    {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.frame = combo->hasFrame();
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        const int needed = combo->fontMetrics().horizontalAdvance(combo->currentText()) +
                           (combo->itemIcon(combo->currentIndex()).isNull() ? 0 : combo->iconSize().width() + 4);
        if (needed > field.width())
            problem(combo, QStringLiteral("current entry needs %1 px, the field has %2").arg(needed).arg(field.width()));
    }

    static QHeaderView* headerOf(QAbstractItemView* view)
    {
        if (auto* table = qobject_cast<QTableView*>(view))
            return table->horizontalHeader();
        if (auto* tree = qobject_cast<QTreeView*>(view))
            return tree->header();
        return nullptr;
    }

    void checkList(QAbstractItemView* view)
    {
        QHeaderView* header = headerOf(view);
        QAbstractItemModel* model = view->model();
        if (header == nullptr || model == nullptr)
            return;
        const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        const int free = view->viewport()->width() - header->length();
        for (int visual = 0; visual < header->count(); ++visual) {
            const int column = header->logicalIndex(visual);
            if (header->isSectionHidden(column) || header->sectionSize(column) <= 0)
                continue;
            const int size = header->sectionSize(column);
            const QString title = model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
            if (!header->isHidden()) {
                int needed = header->fontMetrics().horizontalAdvance(title) + 2 * margin;
                if (header->isSortIndicatorShown() && header->sortIndicatorSection() == column)
                    needed += header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
                if (needed > size + 2)
                    problem(view, QStringLiteral("column header \"%1\" needs %2 px, has %3").arg(title).arg(needed).arg(size));
            }
            // A cut cell is wrong only while the list has room to spare.
            if (free <= 24)
                continue;
            const int rows = qMin(model->rowCount(), 100);
            for (int row = 0; row < rows; ++row) {
                const QModelIndex index = model->index(row, column);
                const QString text = index.data(Qt::DisplayRole).toString();
                if (text.isEmpty())
                    continue;
                QFont font = view->font();
                if (const QVariant f = index.data(Qt::FontRole); f.isValid())
                    font = f.value<QFont>();
                const int needed = QFontMetrics(font).horizontalAdvance(text) + 8;
                if (needed > size + 2) {
                    problem(view, QStringLiteral("cell \"%1\" of column \"%2\" needs %3 px, has %4, while %5 px of the list stand empty")
                                      .arg(text.left(30), title).arg(needed).arg(size).arg(free));
                    break;
                }
            }
        }
    }

    void checkOverlaps(const QList<QWidget*>& siblings)
    {
        for (int i = 0; i < siblings.size(); ++i)
            for (int j = i + 1; j < siblings.size(); ++j) {
                QWidget* a = siblings[i];
                QWidget* b = siblings[j];
                const QRect ra = a->geometry();
                const QRect rb = b->geometry();
                const QRect both = ra.intersected(rb);
                if (both.width() <= 1 || both.height() <= 1)
                    continue;
                if ((frames(a) && ra.contains(rb)) || (frames(b) && rb.contains(ra)))
                    continue;
                if (qobject_cast<QGroupBox*>(a) != nullptr || qobject_cast<QGroupBox*>(b) != nullptr)
                    problem(qobject_cast<QGroupBox*>(a) != nullptr ? b : a,
                            QStringLiteral("crosses the border of the group box %1").arg(describe(qobject_cast<QGroupBox*>(a) != nullptr ? a : b)));
                else
                    problem(a, QStringLiteral("overlaps %1 by %2x%3 px").arg(describe(b)).arg(both.width()).arg(both.height()));
            }
    }

    void checkEmptyRight()
    {
        if (m_options.allowEmptyRight || m_window->width() < 240 || m_controls.isEmpty())
            return;
        int right = 0;
        for (const Control& c : std::as_const(m_controls))
            right = qMax(right, c.inWindow.right() + 1);
        if (right < m_window->width() * 6 / 10)
            m_problems << QStringLiteral("window %1 px wide, its controls end at %2 px (empty right part)")
                              .arg(m_window->width()).arg(right);
    }

    void checkEnglishText(const QString& text, const QWidget* w)
    {
        QString rest = plain(text);
        for (const QString& data : m_options.dataTexts)
            if (!data.isEmpty())
                rest.remove(data);
        if (hasChinese(rest))
            problem(w, QStringLiteral("Chinese in English: \"%1\"").arg(plain(text).left(60)));
    }

    void checkEnglish(QWidget* w)
    {
        if (auto* label = qobject_cast<QLabel*>(w))
            checkEnglishText(label->text(), w);
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            checkEnglishText(button->text(), w);
        else if (auto* box = qobject_cast<QGroupBox*>(w))
            checkEnglishText(box->title(), w);
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            checkEnglishText(edit->text() + QLatin1Char(' ') + edit->placeholderText(), w);
        else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < combo->count(); ++i)
                checkEnglishText(combo->itemText(i), w);
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                checkEnglishText(tabs->tabText(i), w);
        } else if (auto* text = qobject_cast<QTextEdit*>(w)) {
            checkEnglishText(text->toPlainText(), w);
        } else if (auto* text = qobject_cast<QPlainTextEdit*>(w)) {
            checkEnglishText(text->toPlainText(), w);
        } else if (auto* view = qobject_cast<QAbstractItemView*>(w); view != nullptr && view->model() != nullptr) {
            QAbstractItemModel* model = view->model();
            for (int column = 0; column < model->columnCount(); ++column) {
                checkEnglishText(model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), w);
                for (int row = 0; row < qMin(model->rowCount(), 200); ++row)
                    checkEnglishText(model->index(row, column).data(Qt::DisplayRole).toString(), w);
            }
        }
        if (auto* tabs = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < tabs->count(); ++i)
                checkEnglishText(tabs->tabText(i), w);
    }

    QWidget* m_window;
    Language m_language;
    const Options& m_options;
    QList<Control> m_controls;
    QStringList m_problems;
};

} // namespace

QString tag(Language language) { return language == Chinese ? QStringLiteral("zh") : QStringLiteral("en"); }

QString container(Language language)
{
    return language == Chinese ? QStringLiteral("Nomi0.grc") : QStringLiteral("Nomi1.grc");
}

QString folder(const QString& area)
{
    const QString path = QStringLiteral(NOMI_SCREENSHOTS_DIR "/") + area;
    QDir().mkpath(path);
    return path;
}

QStringList problems(QWidget* window, Language language, const Options& options)
{
    return Checker(window, language, options).run();
}

void Check(QWidget* window, const QString& area, const QString& name, Language language, const Options& options)
{
    const QString where = QStringLiteral("%1/%2-%3").arg(area, name, tag(language));
    if (!window->isVisible())
        window->show();
    QApplication::processEvents();
    // Drawing first builds the image buttons' looks the check reads.
    const QPixmap picture = window->grab();
    EXPECT_TRUE(picture.save(folder(area) + QStringLiteral("/%1-%2.png").arg(name, tag(language)))) << where.toStdString();
    for (const QString& p : problems(window, language, options))
        ADD_FAILURE() << where.toStdString() << ": " << p.toStdString();
}

void UseProgramLook()
{
    nomi::core::setWorkFolder(QStringLiteral(NOMI_STAGE_DIR));
    nomi::ui::ApplyLook(nomi::ui::kDefaultLook);
}

bool LoadLanguage(Language language)
{
    return CStringContainer::GetInstance().Load(QStringLiteral(TEXTBANK_LIBRARY),
                                                QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/") + container(language));
}

} // namespace shots
