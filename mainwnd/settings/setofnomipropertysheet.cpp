#include "mainwnd/settings/setofnomipropertysheet.h"

#include "core/text/stringcontainer.h"
#include "mainwnd/settings/setpageoftts.h"
#include "ui/base/controlid.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// The sheet's texts come straight from the container: a number it lacks
// shows as such ("Unknown string ID"), as on the other settings sheets.
QString sheetText(nomi::ui::UINT id, const QString& builtIn)
{
    const CStringContainer& texts = CStringContainer::GetInstance();
    return texts.IsBound() ? texts.GetText(id) : builtIn;
}
} // namespace

CSetOfNomiPropertySheet::CSetOfNomiPropertySheet(QWidget* parent, CCashierConfig* config, CNetBarConfig* netBar,
                                                 CTTS* tts)
    : QDialog(parent)
{
    m_list = new QListWidget(this);
    m_pages = new QStackedWidget(this);
    m_ok = new QPushButton(this);
    m_cancel = new QPushButton(this);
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

    m_ttsPage = new CSetPageOfTTS(config, netBar, tts);
    addPage(m_ttsPage, QStringLiteral("语音设置"));

    setWindowTitle(sheetText(IDS_CAPTION, QStringLiteral(" 收银台设置")));
    m_ok->setText(sheetText(IDS_OK, QStringLiteral("确定")));
    m_cancel->setText(sheetText(IDS_CANCEL, QStringLiteral("取消")));
    m_ok->setMinimumWidth(nomi::ui::dialogUnitsToPixels(0, 0, 50, 14).width());
    m_cancel->setMinimumWidth(m_ok->minimumWidth());

    // The list is as wide as its longest page name.
    int width = 0;
    for (int i = 0; i < m_list->count(); ++i)
        width = std::max(width, m_list->fontMetrics().horizontalAdvance(m_list->item(i)->text()));
    m_list->setFixedWidth(width + 3 * m_list->fontMetrics().averageCharWidth() + 2 * m_list->frameWidth());

    connect(m_list, &QListWidget::currentRowChanged, m_pages, &QStackedWidget::setCurrentIndex);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_list->setCurrentRow(0);
}

CSetOfNomiPropertySheet::~CSetOfNomiPropertySheet() = default;

void CSetOfNomiPropertySheet::addPage(CLocalizedPropertyPage* page, const QString& name)
{
    // The page's name in the list is its caption text (template id << 16).
    const QString text = sheetText(nomi::ui::textNumber(page->GetTemplateId(), 0), name);
    auto* item = new QListWidgetItem(text, m_list);
    item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(page)));
    m_pages->addWidget(page);
    m_allPages.append(page);
}

void CSetOfNomiPropertySheet::accept()
{
    // Pages never shown were never created: they write nothing.
    for (CLocalizedPropertyPage* page : m_allPages)
        if (auto* tts = qobject_cast<CSetPageOfTTS*>(page))
            tts->OnOK();
    QDialog::accept();
}
