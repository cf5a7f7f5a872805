/*
 * Lets the cashier choose the picture file of the seat plan by typing a path or browsing for it.
 * The file dialog is a replaceable function, preset to DefaultFileDialog, so onBrowse depends on
 * the returned path alone. Both onBrowse and OnOK set the path in the shared settings, but only
 * OnOK saves them.
 */
#include "mainwnd/settings/setpageofseat.h"

#include "core/config/cashierconfig.h"
#include "mainwnd/settings/pagehelpers.h"
#include "ui/base/controlid.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

using namespace nomi::settings;

CSetPageOfSeat::CSetPageOfSeat(CCashierConfig* config, QWidget* parent)
    : CLocalizedPropertyPage(IDD, 0, parent), m_config(config ? *config : *CCashierConfig::GetInstance()),
      m_fileDialog(&CSetPageOfSeat::DefaultFileDialog)
{
    setWindowTitle(QStringLiteral("座位设置"));
    addLabel(this, IDC_STATIC_PATH, QStringLiteral("座位图路径："), 14, 16, 60);
    m_path = addEdit(this, IDC_EDIT_PATH, 76, 16, 176);
    m_browse = nomi::ui::withId(new QPushButton(QStringLiteral("..."), this), IDC_BUTTON_BROWSE);
    nomi::ui::placeControl(m_browse, 256, 15, 20, 14);
    connect(m_browse, &QPushButton::clicked, this, [this] { onBrowse(); });
    setPageSize(this, 344, 200);
}

CSetPageOfSeat::~CSetPageOfSeat() = default;

QString CSetPageOfSeat::DefaultFileDialog(QWidget* parent, const QString& current)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("bmp"));
    dialog.setNameFilter(QStringLiteral("BMP Files (*.bmp *.BMP)"));
    // Starts in the folder of the current picture: "D:/map/seat.bmp" opens "D:/map". With no path
    // the dialog keeps its own starting folder.
    if (!current.isEmpty())
        dialog.setDirectory(QFileInfo(current).absolutePath());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

bool CSetPageOfSeat::OnInitDialog()
{
    // The seat plan may have changed the file since start-up.
    m_config.Load();
    m_path->setText(m_config.GetSeatBitmapPath());
    const bool result = CLocalizedPropertyPage::OnInitDialog();
    m_path->setFocus();
    return result;
}

void CSetPageOfSeat::onBrowse()
{
    // The edit's text is passed, not the stored path, so a path typed but not yet confirmed
    // decides the starting folder. An empty result means cancelled and changes nothing.
    const QString picked = m_fileDialog(this, m_path->text());
    if (picked.isEmpty())
        return;
    const QString path = QFileInfo(picked).absoluteFilePath();
    m_path->setText(path);
    // Taken at once; written to the file with the next save of the settings.
    m_config.SetSeatBitmapPath(path);
}

void CSetPageOfSeat::OnOK()
{
    if (!IsInitialised())
        return;
    // Stored again because the edit can have been changed by hand since the last browse; its text
    // is taken as it stands, even when empty.
    m_config.SetSeatBitmapPath(m_path->text());
    m_config.Save();
}
