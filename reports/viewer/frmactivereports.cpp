/*
 * Provides the viewer window with its menu, and the message, error and save dialogs used around
 * it. The window places a menu bar and a ReportViewer by hand and passes the report on to the
 * viewer, from which the PDF command later takes it back. That command runs the save dialog,
 * checks for pages, writes the file and reports the outcome. The save dialog is Qt's own widget
 * version, with a proxy model that rewords its columns. The dialogs block until they are answered.
 */
#include "reports/viewer/frmactivereports.h"

#include "reports/viewer/report.h"
#include "reports/viewer/reportviewer.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QListView>
#include <QLocale>
#include <QSplitter>
#include <QStyle>
#include <QTreeView>
#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QResizeEvent>

#include <algorithm>

namespace nomi::reports {

namespace {

// Twips of the window's designed place and size, at 15 twips a pixel.
constexpr int kDesignedLeft = 165 / 15;
constexpr int kDesignedTop = 450 / 15;
// The divisions come out even: a place of 11, 30 and a size of 799 by 517 pixels.
constexpr int kDesignedWidth = 11985 / 15;
constexpr int kDesignedHeight = 7755 / 15;

} // namespace

// Builds the menu bar and the viewer as children, which Qt deletes with the window. Both must
// exist before a resize event arrives, because Form_Resize uses them without a check.
frmActiveReports::frmActiveReports(const ViewerTexts& texts, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                          | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmActiveReports"));
    setWindowTitle(texts.caption);
    // The window must outlive its closing: Unity::ShowReport creates it on the stack, where
    // deleting itself would be fatal.
    setAttribute(Qt::WA_DeleteOnClose, false);

    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(QStringLiteral("menuBar"));
    QMenu* file = menuBar_->addMenu(texts.fileMenu);
    file->setObjectName(QStringLiteral("File"));
    QAction* pdf = file->addAction(texts.filePdf);
    pdf->setObjectName(QStringLiteral("File_PDF"));
    connect(pdf, &QAction::triggered, this, &frmActiveReports::File_PDF_Click);
    file->addSeparator()->setObjectName(QStringLiteral("File_Line"));
    QAction* exit = file->addAction(texts.fileExit);
    exit->setObjectName(QStringLiteral("File_Exit"));
    connect(exit, &QAction::triggered, this, &frmActiveReports::File_Exit_Click);

    // Tool 2 is the print tool; it keeps its own text if the edition gives none.
    ARViewer1 = new ReportViewer(this);
    if (QAction* print = ARViewer1->tool(2); print && !texts.printTool.isEmpty())
        print->setText(texts.printTool);
    // Kept because File_PDF_Click needs the dialog and message texts later.
    texts_ = texts;
    // showModal opens the window maximized, so this is the size it returns to when restored.
    setGeometry(kDesignedLeft, kDesignedTop, kDesignedWidth, kDesignedHeight);
    Form_Load();
}

void frmActiveReports::Form_Load()
{
    // The first two tools (copy and find) are not offered.
    for (int i : {0, 1})
        if (QAction* a = ARViewer1->tool(i)) {
            // Form_Load skips an index for which the viewer has no tool.
            a->setEnabled(false);
            a->setVisible(false);
        }
}

// Passes the plain pointer on. The report has to stay alive while the window is open, since
// File_PDF_Click reads it again.
void frmActiveReports::setReport(Report* report)
{
    ARViewer1->setReport(report);
}

void frmActiveReports::showModal()
{
    // Adds the maximized flag to the state and leaves its other flags alone. exec() then blocks
    // until the window is closed.
    setWindowState(windowState() | Qt::WindowMaximized);
    exec();
}

void frmActiveReports::resizeEvent(QResizeEvent* event)
{
    // The base class handles the event first; the children are then placed for the new size.
    QDialog::resizeEvent(event);
    Form_Resize();
}

// Menu bar and viewer are in no layout, so they keep their old size unless this runs after each
// resize. If the window is lower than the menu bar, say 10 against 25, the viewer's height becomes
// 0 and not -15.
void frmActiveReports::Form_Resize()
{
    // The viewer covers the client area below the menu bar.
    const int top = menuBar_->sizeHint().height();
    menuBar_->setGeometry(0, 0, width(), top);
    ARViewer1->setGeometry(0, top, qMax(0, width()), qMax(0, height() - top));
}

void frmActiveReports::File_Exit_Click()
{
    // Closing a dialog also ends its exec(), so showModal returns.
    close();
}

// Asks for the file name first, then looks at the report. An empty name means the user cancelled,
// which ends the command without a message.
void frmActiveReports::File_PDF_Click()
{
    const QString fileName = ShowSaveDialog(this, texts_.pdfFilter, QString(), texts_.saveTitle, texts_.allFiles,
                                            {texts_.folderType, texts_.fileType, texts_.plainFileType, texts_.bytes});
    if (fileName.isEmpty())
        return;
    // Puts the four entries in the order errorBoxText expects, with this window and function as
    // the place.
    const auto fail = [this](int number, const QString& description) {
        ShowErrorBox({QStringLiteral("frmActiveReports"), QStringLiteral("File_PDF_Click"), QString::number(number),
                      description},
                     this);
    };
    Report* report = ARViewer1->report();
    if (!report || report->pageCount() == 0) {
        // Nothing to save: say so rather than report a save that wrote nothing.
        fail(kErrorNoPages, texts_.noPages);
        return;
    }
    QString error;
    // writePdf puts its reason into error, which becomes the description in the box. The message
    // about the saved file is reached only if it returns true.
    if (!writePdf(*report, fileName, &error)) {
        fail(kErrorFileAccess, error);
        return;
    }
    showMessage(this, windowTitle(), texts_.saved, true, texts_.ok);
}

// Joins headings and entries line by line. An entry missing from a short list leaves its heading
// with nothing after it; a fifth entry gets a line of its own, and further ones are ignored.
QString errorBoxText(const QStringList& entries)
{
    const QStringList heads = {QStringLiteral("模块："), QStringLiteral("函数："), QStringLiteral("序号："),
                               QStringLiteral("描述：")};
    QString text;
    for (int i = 0; i < 4; ++i)
        text += heads[i] + entries.value(i) + QStringLiteral("\r\n");
    if (entries.size() > 4)
        text += QStringLiteral("信息：") + entries[4] + QStringLiteral("\r\n");
    return text;
}

void ShowErrorBox(const QStringList& entries, QWidget* parent)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("出错信息"), errorBoxText(entries), QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("ShowErrorBox"));
    box.exec();
}

// Without okText the button keeps Qt's own caption, which may be in another language than the
// message.
void showMessage(QWidget* parent, const QString& title, const QString& text, bool informationIcon,
                 const QString& okText)
{
    QMessageBox box(informationIcon ? QMessageBox::Information : QMessageBox::NoIcon, title, text, QMessageBox::Ok,
                    parent);
    box.setObjectName(QStringLiteral("messageBox"));
    if (!okText.isEmpty())
        box.button(QMessageBox::Ok)->setText(okText);
    box.exec();
}

// Turns "description|pattern" pairs into Qt's name filters. "Images|*.png;*.jpg" becomes "Images
// (*.png *.jpg)", while "PDF files (*.PDF)|*.PDF" already ends in its pattern and is taken as it
// is.
QStringList saveDialogFilters(const QString& filter, const QString& allFiles)
{
    QStringList filters;
    const QStringList parts = filter.split(u'|');
    // Splitting an empty filter still gives one empty part, hence the check. The step of 2 goes
    // from pair to pair.
    for (qsizetype i = 0; !filter.isEmpty() && i < parts.size(); i += 2) {
        const QString description = parts[i];
        QString pattern = parts.value(i + 1);
        // Qt separates the patterns of one filter by spaces.
        pattern.replace(u';', u' ');
        if (description.isEmpty() && pattern.isEmpty())
            continue;
        // Qt reads the patterns from the last parentheses of the entry.
        if (description.endsWith(QStringLiteral("(") + pattern + QStringLiteral(")")))
            filters << description;
        else
            filters << description + QStringLiteral(" (") + pattern + QStringLiteral(")");
    }
    // Added last in each case, so the list is never empty and ShowSaveDialog can take its first
    // entry.
    filters << allFiles;
    return filters;
}

namespace {

// "*.pdf" gives "pdf"; a pattern with wildcards in the extension gives none.
QString extensionOf(const QString& nameFilter)
{
    // The pattern must be a single one at the very end. "PDF files (*.PDF)" gives "PDF", while
    // "(*.*)" and "(*.png *.jpg)" give nothing.
    static const QRegularExpression re(QStringLiteral("\\(\\*\\.([^*?. ()]+)\\)$"));
    const auto m = re.match(nameFilter);
    return m.hasMatch() ? m.captured(1) : QString();
}

// The file list's Size, Type and Date columns in the dialog's own words:
// Qt names a folder's type and a size in bytes in English where its
// translation lacks the words, and writes the dates in the machine's
// locale, whatever the program's.
class SaveDialogColumns : public QIdentityProxyModel {
public:
    SaveDialogColumns(const SaveDialogWords& words, QObject* parent) : QIdentityProxyModel(parent), words_(words) {}

    QVariant data(const QModelIndex& index, int role) const override
    {
        // The file dialog puts its own QFileSystemModel under the proxy. Without one, or for a
        // role other than the displayed text, the values pass through unchanged.
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || !index.isValid())
            return QIdentityProxyModel::data(index, role);
        // The file system model accepts only its own indexes, not those of the proxy.
        const QModelIndex source = mapToSource(index);
        switch (index.column()) {
        case kSizeColumn: {
            if (files->isDir(source))
                return QIdentityProxyModel::data(index, role);
            return sizeText(files->size(source), words_.bytes);
        }
        case kTypeColumn: {
            const QFileInfo info = files->fileInfo(source);
            if (info.isDir())
                return words_.folderType;
            const QString suffix = info.suffix();
            // With "%1 File" a name ending in .pdf shows as "PDF File". Only the part after the
            // last dot counts, so a .tar.gz shows as GZ.
            return suffix.isEmpty() ? words_.plainFileType : words_.fileType.arg(suffix.toUpper());
        }
        case kDateColumn:
            return files->lastModified(source).toString(kDateFormat);
        default:
            return QIdentityProxyModel::data(index, role);
        }
    }

    // Under a kilobyte in the dialog's words, else in KB, MB or GB (the
    // units need no translation), one decimal.
    static QString sizeText(qint64 size, const QString& bytes)
    {
        // A size of 1023 is still written in bytes; 1024 is the first to get a unit. The C locale
        // keeps the decimal point the same on each machine.
        if (size < 1024)
            return bytes.arg(size);
        return QLocale::c().formattedDataSize(size, 1, QLocale::DataSizeTraditionalFormat);
    }

    // These numbers follow the column order of QFileSystemModel, where 0 is the name.
    static constexpr int kSizeColumn = 1;
    static constexpr int kTypeColumn = 2;
    static constexpr int kDateColumn = 3;
    static constexpr const char16_t* kDateFormat = u"yyyy-MM-dd HH:mm";

private:
    // A copy, so the proxy does not depend on how long the caller's words live.
    SaveDialogWords words_;
};

// The list's Size, Type and Date columns as wide as their longest texts
// (a date of the dialog's format, the longer type word) or their headers.
void widenColumns(QFileDialog& dialog, const SaveDialogWords& words)
{
    // Looks up widgets by the object names Qt gives them inside its own dialog. If the list is not
    // found, the columns and the places on the left stay as Qt made them.
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!list)
        return;
    QHeaderView* header = list->header();
    const QFontMetrics text = list->fontMetrics();
    const QFontMetrics caption = header->fontMetrics();
    const int margins = 2 * list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 16;
    const auto widthFor = [&](int column, const QStringList& samples) {
        int width = caption.horizontalAdvance(header->model()->headerData(column, Qt::Horizontal).toString()) + 24;
        for (const QString& sample : samples)
            width = std::max(width, text.horizontalAdvance(sample) + margins);
        return width;
    };
    // The places on the left ("Computer", the home folder) whole.
    auto* places = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
    auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
    // The code below reads two sizes, so the splitter must have exactly two parts.
    if (places && splitter && places->model() && splitter->count() == 2) {
        int widest = 0;
        for (int row = 0; row < places->model()->rowCount(); ++row)
            widest = std::max(widest, places->fontMetrics().horizontalAdvance(
                                          places->model()->index(row, 0).data().toString()));
        const int needed = widest + places->iconSize().width() + 32;
        QList<int> sizes = splitter->sizes();
        // With sizes of 100 and 500 and 150 needed, the parts become 150 and 450. A total of 0
        // means there are no sizes to share out yet; the minimum width set below still applies.
        const int total = sizes[0] + sizes[1];
        if (total > 0 && sizes[0] < needed) {
            sizes = {needed, std::max(0, total - needed)};
            splitter->setSizes(sizes);
        }
        places->setMinimumWidth(needed);
    }
    // The name column takes the spare width. Otherwise the last column would stretch and the
    // widths set below would not hold for it.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // The samples are the largest size written in bytes and one just under the next unit, 1023 *
    // 1024.
    header->resizeSection(SaveDialogColumns::kSizeColumn,
                          widthFor(SaveDialogColumns::kSizeColumn,
                                   {SaveDialogColumns::sizeText(1023, words.bytes),
                                    SaveDialogColumns::sizeText(1023 * 1024, words.bytes)}));
    header->resizeSection(SaveDialogColumns::kTypeColumn,
                          widthFor(SaveDialogColumns::kTypeColumn,
                                   {words.folderType, words.fileType.arg(QStringLiteral("PDF")), words.plainFileType}));
    // The date is just a sample: each date in this format has the same number of characters.
    header->resizeSection(SaveDialogColumns::kDateColumn,
                          widthFor(SaveDialogColumns::kDateColumn,
                                   {QDateTime(QDate(2026, 12, 28), QTime(20, 58))
                                        .toString(QString::fromUtf16(SaveDialogColumns::kDateFormat))}));
}

} // namespace

// Returns the chosen path, or an empty text if the user cancels. A file that exists is returned
// only after the user agrees to replace it.
QString ShowSaveDialog(QWidget* owner, const QString& filter, const QString& initialFolder, const QString& title,
                       const QString& allFiles, const SaveDialogWords& words)
{
    QFileDialog dialog(owner, title, initialFolder);
    dialog.setObjectName(QStringLiteral("ShowSaveDialog"));
    // The system's own dialog would have neither the proxy model nor the child widgets that
    // widenColumns looks for.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true); // asked below, by name
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QStringList filters = saveDialogFilters(filter, allFiles);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.first());
    // Added to a name typed without a suffix: "shift" becomes "shift.PDF" under the PDF filter.
    dialog.setDefaultSuffix(extensionOf(filters.first()));
    // Choosing another filter changes the suffix as well. A filter such as "(*.*)" clears it, and
    // the name then stays as typed.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString& f) { dialog.setDefaultSuffix(extensionOf(f)); });
    // The dialog is the parent and deletes the proxy. It is set before widenColumns, which reads
    // the captions from the model shown.
    dialog.setProxyModel(new SaveDialogColumns(words, &dialog));
    widenColumns(dialog, words);
    // Repeats until there is a new name, a confirmed replacement or a cancel.
    for (;;) {
        if (dialog.exec() != QDialog::Accepted)
            return {};
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.isEmpty() || chosen.first().isEmpty())
            return {};
        const QString path = chosen.first();
        if (!QFileInfo::exists(path))
            return path;
        // Qt's own question, which its installed translation puts in the
        // program's language.
        QMessageBox ask(QMessageBox::Warning, title,
                        QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?")
                            .arg(QFileInfo(path).fileName()),
                        QMessageBox::Yes | QMessageBox::No, &dialog);
        ask.setObjectName(QStringLiteral("overwriteQuestion"));
        // Pressing Enter without thinking keeps the existing file.
        ask.setDefaultButton(QMessageBox::No);
        if (ask.exec() == QMessageBox::Yes)
            return path;
        // After any answer but Yes the dialog opens again with the same file selected, so the name
        // can be changed and need not be typed anew.
        dialog.selectFile(path);
    }
}

} // namespace nomi::reports
