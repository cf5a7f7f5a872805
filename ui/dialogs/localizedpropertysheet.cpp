/*
 * Pairs a list of names with a stack of pages; one index addresses the list, the stack and
 * m_allPages alike. Pages are added first, then InitSheet sets the texts and selects row 0. After
 * that a row change, by click or through SetActivePage, reaches onRowChanged, which asks the shown
 * page before the stack moves. accept asks that page once more before the created pages run OnOK,
 * while Cancel goes straight to QDialog::reject and asks no page.
 */
#include "ui/dialogs/localizedpropertysheet.h"

#include "core/text/stringcontainer.h"
#include "ui/base/controlid.h"
#include "ui/dialogs/localizedpage.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// The container's text as it stands, "Unknown string ID" included; the
// built-in text only when no container is loaded.
QString sheetText(nomi::ui::UINT id, const QString& builtIn)
{
    const CStringContainer& texts = CStringContainer::GetInstance();
    return texts.IsBound() ? texts.GetText(id) : builtIn;
}
} // namespace

CLocalizedPropertySheet::CLocalizedPropertySheet(nomi::ui::UINT captionId, const QString& builtInCaption,
                                                 QWidget* parent)
    : QDialog(parent), m_captionId(captionId), m_builtInCaption(builtInCaption)
{
    m_list = new QListWidget(this);
    m_pages = new QStackedWidget(this);
    m_ok = new QPushButton(QStringLiteral("确定"), this);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_ok->setDefault(true);

    auto* top = new QHBoxLayout;
    top->addWidget(m_list);
    top->addWidget(m_pages, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);

    connect(m_list, &QListWidget::currentRowChanged, this, &CLocalizedPropertySheet::onRowChanged);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CLocalizedPropertySheet::~CLocalizedPropertySheet() = default;

void CLocalizedPropertySheet::AddPage(CLocalizedPropertyPage* page)
{
    auto* item = new QListWidgetItem(page->windowTitle());
    // The pointer is stored as void* made from CLocalizedPropertyPage*, so InitSheet must cast it
    // back to exactly that type.
    item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(page)));
    {
        // The first entry is shown by InitSheet, not while pages are added.
        const QSignalBlocker blocker(m_list);
        m_list->addItem(item);
    }
    // The stack becomes the page's parent and deletes it; m_allPages only refers to it. Both
    // append, so their indexes stay equal.
    m_pages->addWidget(page);
    m_allPages.append(page);
}

void CLocalizedPropertySheet::InitSheet()
{
    // Each entry's text is its page's caption number (template id << 16).
    for (int i = m_list->count() - 1; i >= 0; --i) {
        QListWidgetItem* item = m_list->item(i);
        auto* page = static_cast<CLocalizedPropertyPage*>(item->data(Qt::UserRole).value<void*>());
        item->setText(sheetText(nomi::ui::textNumber(page->GetTemplateId(), 0), page->windowTitle()));
    }
    setWindowTitle(sheetText(m_captionId, m_builtInCaption));
    m_ok->setText(sheetText(IDS_OK, m_ok->text()));
    m_cancel->setText(sheetText(IDS_CANCEL, m_cancel->text()));
    // Only a minimum, so a longer text can still widen the button.
    m_ok->setMinimumWidth(nomi::ui::dialogUnitsToPixels(0, 0, 50, 14).width());
    m_cancel->setMinimumWidth(m_ok->minimumWidth());

    // The list is as wide as its longest page name.
    int width = 0;
    for (int i = 0; i < m_list->count(); ++i)
        width = std::max(width, m_list->fontMetrics().horizontalAdvance(m_list->item(i)->text()));
    // Needs the final texts set above. A longest name of 100 px, an average character of 7 px and
    // a frame of 1 px give 100 + 21 + 2 = 123 px.
    m_list->setFixedWidth(width + 3 * m_list->fontMetrics().averageCharWidth() + 2 * m_list->frameWidth());

    if (!m_allPages.isEmpty()) {
        // With the list's signals blocked onRowChanged does not run, so the stack is set by hand
        // and no page is asked to give way.
        const QSignalBlocker blocker(m_list);
        m_list->setCurrentRow(0);
        m_pages->setCurrentIndex(0);
    }
}

CLocalizedPropertyPage* CLocalizedPropertySheet::GetActivePage() const
{
    // An empty stack has index -1, for which value() returns null.
    return m_allPages.value(m_pages->currentIndex());
}

bool CLocalizedPropertySheet::SetActivePage(int index)
{
    if (index < 0 || index >= m_allPages.size())
        return false;
    // The signal runs onRowChanged before this call returns, so the stack's index already tells
    // the outcome. If page 0 refuses a move to 2, the list is back at 0 and 0 == 2 gives false.
    m_list->setCurrentRow(index);
    return m_pages->currentIndex() == index;
}

void CLocalizedPropertySheet::onRowChanged(int row)
{
    // Row -1 means the list has no current entry. m_switching ends the nested call made when a
    // refused move puts the old row back.
    if (m_switching || row < 0)
        return;
    CLocalizedPropertyPage* shown = GetActivePage();
    if (shown && shown->IsInitialised() && row != m_pages->currentIndex() && !shown->OnKillActive()) {
        // The page refused its values: it stays, and so does its entry.
        m_switching = true;
        m_list->setCurrentRow(m_pages->currentIndex());
        m_switching = false;
        return;
    }
    m_pages->setCurrentIndex(row);
}

void CLocalizedPropertySheet::accept()
{
    CLocalizedPropertyPage* shown = GetActivePage();
    if (shown && shown->IsInitialised() && !shown->OnKillActive())
        return;
    // Pages left earlier were asked by onRowChanged at that time. OnOK has no say in whether the
    // sheet closes: a refusal must come from OnKillActive above.
    for (CLocalizedPropertyPage* page : m_allPages)
        if (page->IsInitialised())
            page->OnOK();
    QDialog::accept();
}
