#pragma once
// The report viewer window every report component shows its report in,
// modally and maximized, with a File menu that saves the report as a PDF
// file or closes the window; the error box the components report failures
// in; and the save-file dialog.

#include <QDialog>
#include <QStringList>

class QMenuBar;
class QAction;

namespace nomi::reports {

class Report;
class ReportViewer;

// The texts in which the deliverables differ: the window's, and those of
// the viewer's print tool and of the save step (the save dialog, the saved
// message and its OK button), which speak the deliverable's language.
struct ViewerTexts {
    QString caption;
    QString fileMenu;
    QString filePdf;
    QString fileExit;
    QString printTool;
    QString ok;
    // The save dialog's title, its PDF entry ("description|pattern") and
    // its entry for all files.
    QString saveTitle = QStringLiteral("保存");
    QString pdfFilter = QStringLiteral("PDF文件(*.PDF)|*.PDF");
    QString allFiles = QStringLiteral("所有文件(*.*)");
    // The message after a save, and the error when there was no page.
    QString saved = QStringLiteral("保存交班报表成功！");
    QString noPages = QStringLiteral("没有可保存的报表页");
    // The save dialog's Type column: a folder, a file with an extension
    // ("%1" the extension in capitals) and one without.
    QString folderType = QStringLiteral("文件夹");
    QString fileType = QStringLiteral("%1 文件");
    QString plainFileType = QStringLiteral("文件");
    // A size under a kilobyte ("%1" the bytes).
    QString bytes = QStringLiteral("%1 字节");
};

// The save dialog's words that Qt's translation may lack: its Type and
// Size columns'.
struct SaveDialogWords {
    QString folderType = QStringLiteral("文件夹");
    QString fileType = QStringLiteral("%1 文件");
    QString plainFileType = QStringLiteral("文件");
    QString bytes = QStringLiteral("%1 字节");
};

inline constexpr int kErrorNoPages = 5;
inline constexpr int kErrorFileAccess = 75;

class frmActiveReports : public QDialog {
    Q_OBJECT
public:
    explicit frmActiveReports(const ViewerTexts& texts, QWidget* parent = nullptr);

    // Hands the report (not owned) to the viewer.
    void setReport(Report* report);
    ReportViewer* viewer() const { return ARViewer1; }
    QMenuBar* menuBar() const { return menuBar_; }

    // Shows the window modally and maximized; returns when it is closed.
    void showModal();

    void File_PDF_Click();
    void File_Exit_Click();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Form_Load();
    void Form_Resize();

    ReportViewer* ARViewer1 = nullptr;
    QMenuBar* menuBar_ = nullptr;
    ViewerTexts texts_;
};

// The error box: "模块：" entry 0, "函数：" entry 1, "序号：" entry 2,
// "描述：" entry 3 and, with a fifth entry, "信息：" entry 4, each line
// ending in CR LF; error icon, OK, titled "出错信息". Missing entries
// of the first four show empty.
QString errorBoxText(const QStringList& entries);
void ShowErrorBox(const QStringList& entries, QWidget* parent = nullptr);

// A message with an OK button and no icon (`icon` false) or the
// information icon; returns when it is closed. `okText` names the button
// (Qt's own text when empty).
void showMessage(QWidget* parent, const QString& title, const QString& text, bool informationIcon = false,
                 const QString& okText = {});

// The save-file dialog. `filter` is "description|pattern|..."; the list
// always ends with `allFiles` ("所有文件(*.*)"). A name typed without an extension gets
// the extension of the chosen entry (".PDF" for "*.PDF"). Choosing an
// existing file asks before replacing it (in Qt's words, so in the language
// of Qt's installed translation). Its file list shows the Type and Size
// columns in `words` (larger sizes in KB, MB, GB) and the dates as digits (yyyy-MM-dd HH:mm, whatever the machine's
// locale), each column and the places on its left wide enough for their
// texts. Returns the chosen path,
// or an empty text when cancelled.
QString ShowSaveDialog(QWidget* owner, const QString& filter, const QString& initialFolder, const QString& title,
                       const QString& allFiles = QStringLiteral("所有文件(*.*)"), const SaveDialogWords& words = {});
// The Qt name filters for a filter text of that form.
QStringList saveDialogFilters(const QString& filter, const QString& allFiles = QStringLiteral("所有文件(*.*)"));

} // namespace nomi::reports
