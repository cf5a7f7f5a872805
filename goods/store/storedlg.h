#pragma once
// CStoreDlg: the stock-taking window of the duty dialog. On opening it
// takes the store quantities from the center into the local stock, then
// lists every commodity of the store grouped by group, by price or by both,
// with the duty's sales of each while the cashier is on duty. The list can
// be printed with every group open.

#include "goods/store/storelogic.h"
#include "ui/dialogs/cashierdialog.h"

class CGroupedGridCtrl;
class QComboBox;
class QPushButton;

class CStoreDlg : public CCashierDialog {
    Q_OBJECT
public:
    enum { IDD = 272, IDC_VIEW = 1306, IDC_LABEL_VIEW = 1486, IDC_GRID_FRAME = 1386, IDC_PRINT = 1042 };

    explicit CStoreDlg(QWidget* parent = nullptr);
    ~CStoreDlg() override;

    // Print into this PDF file instead of the printer (tests, demo); without
    // it the folder NOMI_RECEIPT_PDF_DIR when set, else the default printer.
    void SetPdfOutput(const QString& path) { m_pdfPath = path; }

    CGroupedGridCtrl* Grid() const { return m_grid; }
    QComboBox* ViewList() const { return m_view; }

    void LoadStoreQuantities();
    void OnViewChanged(int index);
    // False when nothing could be printed.
    bool OnPrint();

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id) override;
    // 关闭 (the OK button, also Enter): the window closes with the OK result.
    void OnOK() override;

private:
    // Fits the grid's columns to its width (see nomi::goods::FitStoreColumns),
    // measuring the header and every row, those of closed groups included.
    void FitColumns(const QList<int>& templateWidths);

    QComboBox* m_view = nullptr;
    CGroupedGridCtrl* m_grid = nullptr;
    QPushButton* m_close = nullptr;
    QString m_pdfPath;
};
