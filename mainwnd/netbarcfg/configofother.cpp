/*
 * Shows the entries of the system configuration in a list and lets the user edit two numbers and a
 * string of one entry at a time. FillList reads the entries into m_items and adds one row per
 * entry, a click passes the row number to ChooseRow, which fills the edits and remembers the key,
 * and the save button writes the edits back under that key and fills the list again. Rows and
 * m_items must stay in the same order, since the row number is the index into m_items.
 */
#include "mainwnd/netbarcfg/configofother.h"

#include "core/db/nomidal.h"
#include "core/db/readcheck.h"
#include "ui/base/controlid.h"
#include "ui/dialogs/ddxhelpers.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>

#include <algorithm>

using namespace nomi::ui;

CConfigOfOther::CConfigOfOther(QWidget* parent, CNomiDAL* dal)
    : CCashierDialog(IDD, parent), m_dal(dal ? dal : CNomiDAL::GetInstance())
{
    setWindowTitle(QStringLiteral(" 附加设置"));
    // One validator serves both number edits and belongs to the dialog. It keeps a minus sign from
    // being typed, but text put in by setText does not pass through it.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), this);
    auto label = [this](int id, const QString& text, int x, int y, int width) {
        placeControl(withId(new QLabel(text, this), id), x, y, width, 10);
    };
    auto edit = [this](int id, int x, int y, int width) {
        auto* e = withId(new QLineEdit(this), id);
        placeControl(e, x, y, width, 14);
        return e;
    };
    label(1486, QStringLiteral("数值1："), 7, 9, 34);
    m_value1 = edit(IDC_EDIT_VALUE1, 42, 7, 70);
    m_value1->setValidator(digits);
    label(1487, QStringLiteral("数值2："), 122, 9, 34);
    m_value2 = edit(IDC_EDIT_VALUE2, 157, 7, 70);
    m_value2->setValidator(digits);
    label(1506, QStringLiteral("字符串："), 7, 29, 34);
    m_string = edit(IDC_EDIT_STRING, 42, 27, 300);
    label(1508, QStringLiteral("说明："), 7, 49, 34);
    m_description = edit(IDC_EDIT_DESCRIPTION, 42, 47, 300);
    m_description->setReadOnly(true);
    m_save = withId(new QPushButton(QStringLiteral("保存(&S)"), this), IDC_BUTTON_SAVE);
    placeControl(m_save, 292, 67, 50, 14);
    auto* note = withId(new QLabel(QStringLiteral("(所有修改都要重启程序才能生效)"), this), 1507);
    placeControl(note, 7, 70, 200, 10);
    m_list = withId(new QTreeWidget(this), IDC_LIST_CONFIG);
    m_list->setRootIsDecorated(false);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setStyleSheet(QStringLiteral("QTreeView::item { border-right: 1px solid #d0d0d0; border-bottom: 1px solid #d0d0d0; }"));
    // An item that is not at the top level gives -1, which ChooseRow ignores.
    connect(m_list, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { ChooseRow(m_list->indexOfTopLevelItem(item)); });
    const QSize size = dialogUnitsToPixels(0, 0, 350, 230).size();
    setFixedSize(size);
    // The list below the edits: (5, 120) pixels with the client width - 10,
    // moved down below the save button where the font makes the edits
    // reach further than that.
    const int top = qMax(120, dialogUnitsToPixels(0, 0, 1, 67 + 14).height() + 6);
    m_list->setGeometry(5, top, size.width() - 10, size.height() - top - 5);
    placeControl(m_save, 292, 67, 50, 14);
}

CConfigOfOther::~CConfigOfOther() = default;

// Gives null when the id is unknown or belongs to a control that is not a line edit.
QLineEdit* CConfigOfOther::Edit(int id) const
{
    return qobject_cast<QLineEdit*>(GetDlgItem(id));
}

// The order matters: the font is set before placeEdits measures the label texts, and the columns
// get their count and widths before FillList, which uses those widths as minimums. Saving stays
// disabled until a row with a key is chosen.
bool CConfigOfOther::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    SetEditFont();
    // The column titles come as one text separated by '|', so the text decides how many columns
    // there are. Widths are preset for the first five at most.
    const QStringList columns = LoadText(IDS_COLUMNS).split(QLatin1Char('|'));
    m_list->setColumnCount(columns.size());
    m_list->setHeaderLabels(columns);
    const int widths[] = {150, 50, 50, 180, 150};
    for (int i = 0; i < columns.size() && i < 5; ++i)
        m_list->setColumnWidth(i, widths[i]);
    placeEdits();
    FillList();
    m_save->setEnabled(false);
    return true;
}

void CConfigOfOther::placeEdits()
{
    // The edits stand 6 pixels right of the longest of their labels' texts
    // (the English ones are longer than the template's column); the long
    // edits keep their right edge, the second value follows the first.
    constexpr int kGap = 6;
    auto textEnd = [this](int id) {
        QWidget* label = GetDlgItem(id);
        return label->x() + textWidthNeeded(label);
    };
    const int left = std::max({textEnd(1486), textEnd(1506), textEnd(1508)}) + kGap;
    for (QLineEdit* edit : {m_value1, m_string, m_description}) {
        if (edit->x() >= left)
            continue;
        // QRect::right() is the last pixel inside the edit, hence the + 1. With left 60 and right
        // 359 the width becomes 300, and the edit still ends at 359. The first value edit is moved
        // with its width unchanged.
        const int right = edit->geometry().right();
        edit->setGeometry(left, edit->y(), edit == m_value1 ? edit->width() : right - left + 1, edit->height());
    }
    QWidget* label2 = GetDlgItem(1487);
    if (label2->x() < m_value1->geometry().right() + 2 * kGap)
        label2->move(m_value1->geometry().right() + 2 * kGap, label2->y());
    // Measured after the second label may have moved, so that its edit follows the new position.
    const int left2 = textEnd(1487) + kGap;
    if (m_value2->x() < left2)
        m_value2->move(left2, m_value2->y());
}

void CConfigOfOther::FillList()
{
    m_list->clear();
    m_items.clear();
    // A failed read may have left some entries behind, so they are dropped and the list stays
    // empty. Without a database there is nothing to ask for the reason, and no tip is shown.
    if (!m_dal || !m_dal->GetOtherConfigs(m_items)) {
        m_items.clear();
        // Not "no settings": the list says why it is empty.
        if (m_dal) {
            SetTipAnchor(IDC_LIST_CONFIG);
            ShowBalloonTip(nomi::core::ReadFailureText(nomi::core::FailedRead(*m_dal)), true);
        }
    }
    // The café's key belongs to the café setup, which shows it masked only.
    m_items.removeIf([](const CSystemConfigItem& item) {
        return item.GetKeyString().compare(QLatin1String("currNetBar"), Qt::CaseInsensitive) == 0;
    });
    for (int i = 0; i < m_items.size(); ++i) {
        const CSystemConfigItem& item = m_items[i];
        auto* line = new QTreeWidgetItem(
            QStringList{item.GetKeyName(), QString::number(item.GetKeyValue1()),
                        QString::number(item.GetKeyValue2()), item.GetKeyValue3(), item.GetDescription()});
        line->setData(0, Qt::UserRole, i);
        m_list->addTopLevelItem(line);
    }
    // A column never cuts its header or a cell (the addresses are long):
    // the list scrolls sideways instead.
    for (int c = 0; c < m_list->columnCount(); ++c) {
        const int header = m_list->header()->fontMetrics().horizontalAdvance(m_list->headerItem()->text(c)) + 16;
        // The present width is the lower limit, so a column does not shrink when the list is
        // filled again after a save. With a width of 50, a header needing 56 and contents needing
        // 84, the column becomes 84.
        const int template_ = m_list->columnWidth(c);
        m_list->resizeColumnToContents(c);
        m_list->setColumnWidth(c, std::max({m_list->columnWidth(c) + 4, header, template_}));
    }
}

void CConfigOfOther::ChooseRow(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    const CSystemConfigItem& item = m_items[index];
    m_value1->setText(QString::number(item.GetKeyValue1()));
    m_value2->setText(QString::number(item.GetKeyValue2()));
    m_string->setText(item.GetKeyValue3());
    m_description->setText(item.GetDescription());
    // Saving goes by this key and not by the row. It outlives the refill after a save, so the
    // edits can be saved again without another click.
    m_keyString = item.GetKeyString();
    m_save->setEnabled(!m_keyString.isEmpty());
}

bool CConfigOfOther::OnCommand(int id)
{
    if (id == IDC_BUTTON_SAVE) {
        OnBnClickedSave();
        return true;
    }
    // Enter does not close the dialog.
    if (id == IDOK)
        return true;
    return CCashierDialog::OnCommand(id);
}

void CConfigOfOther::OnBnClickedSave()
{
    if (m_keyString.isEmpty())
        return;
    // An empty edit saves 0; a number beyond the column's range is refused
    // rather than wrapped.
    auto number = [](const QString& text) -> std::optional<int> {
        return text.trimmed().isEmpty() ? std::optional<int>(0) : parseIntText(text);
    };
    const std::optional<int> v1 = number(m_value1->text());
    const std::optional<int> v2 = number(m_value2->text());
    // Negative numbers are refused too; one can reach the edit from a stored value, past the
    // validator.
    if (!v1 || !v2 || *v1 < 0 || *v2 < 0) {
        // The tip points at the first value that is wrong. With 5 and 99999999999 the first is
        // valid, so it stands at the second edit; if both are wrong, at the first.
        SetTipAnchor(v1 && *v1 >= 0 ? IDC_EDIT_VALUE2 : IDC_EDIT_VALUE1);
        ShowBalloonTipById(IDS_INPUTERROR, false);
        return;
    }
    // The item carries just the key and the three edited values; the read-only description is not
    // set on it.
    CSystemConfigItem item;
    item.SetKeyString(m_keyString);
    item.SetKeyValue1(*v1);
    item.SetKeyValue2(*v2);
    item.SetKeyValue3(m_string->text());
    if (!m_dal || !m_dal->SetSystemConfig(item, 0))
        return;
    // Reached only after a successful write, so the list shows what was read back from the
    // database before the message appears.
    FillList();
    MsgBoxById(IDS_SAVED);
}
