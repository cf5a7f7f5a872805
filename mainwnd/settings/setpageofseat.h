#pragma once
// CSetPageOfSeat: the background picture of the seat plan (template 254).
// A picture picked with "..." is taken into the settings at once (in
// memory); the page's OK stores the edit's path and saves the settings
// file.

#include "ui/dialogs/localizedpage.h"

#include <functional>

class CCashierConfig;
class QLineEdit;
class QPushButton;

class CSetPageOfSeat : public CLocalizedPropertyPage {
    Q_OBJECT
public:
    enum {
        IDD = 254,
        IDC_EDIT_PATH = 1354,
        IDC_STATIC_PATH = 1486,
        IDC_BUTTON_BROWSE = 1042,
    };
    // Asks for a picture (filter *.bmp and *.BMP); empty when cancelled.
    using FileDialog = std::function<QString(QWidget* parent, const QString& current)>;

    explicit CSetPageOfSeat(CCashierConfig* config = nullptr, QWidget* parent = nullptr);
    ~CSetPageOfSeat() override;

    void OnOK() override;

    void SetFileDialog(FileDialog dialog) { m_fileDialog = std::move(dialog); }
    QLineEdit* PathEdit() const { return m_path; }
    QPushButton* BrowseButton() const { return m_browse; }

    static QString DefaultFileDialog(QWidget* parent, const QString& current);

protected:
    bool OnInitDialog() override;

private:
    void onBrowse();

    CCashierConfig& m_config;
    FileDialog m_fileDialog;
    QLineEdit* m_path;
    QPushButton* m_browse;
};
