#pragma once
// CConfigOfOther: the editor of the free-form "others" rows of systemconfig
// (template 208): a list of the rows, the chosen row's two numbers and its
// text, and a save button. The settings take effect after a restart.

#include "core/db/systemconfigitem.h"
#include "ui/dialogs/cashierdialog.h"

#include <QList>

class CNomiDAL;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class CConfigOfOther : public CCashierDialog {
    Q_OBJECT
public:
    enum {
        IDD = 208,
        IDC_LIST_CONFIG = 1180,
        IDC_EDIT_VALUE1 = 1243,
        IDC_EDIT_VALUE2 = 1244,
        IDC_EDIT_STRING = 1245,
        IDC_EDIT_DESCRIPTION = 1203,
        IDC_BUTTON_SAVE = 1246,
        IDS_COLUMNS = 218,
        IDS_SAVED = 209,
        IDS_INPUTERROR = 166,
    };

    // Null: the program's database.
    explicit CConfigOfOther(QWidget* parent = nullptr, CNomiDAL* dal = nullptr);
    ~CConfigOfOther() override;

    QTreeWidget* List() const { return m_list; }
    QLineEdit* Edit(int id) const;
    QPushButton* SaveButton() const { return m_save; }

    // A click on the line at that index (also for tests).
    void ChooseRow(int index);
    // The save button's work.
    void OnBnClickedSave();

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id) override;

private:
    void placeEdits();
    void FillList();

    CNomiDAL* m_dal;
    QList<CSystemConfigItem> m_items;
    QString m_keyString;
    QTreeWidget* m_list;
    QLineEdit* m_value1;
    QLineEdit* m_value2;
    QLineEdit* m_string;
    QLineEdit* m_description;
    QPushButton* m_save;
};
