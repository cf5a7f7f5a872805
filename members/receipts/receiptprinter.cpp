/*
 * Paints a receipt text with QPainter, either on a printer or into a PDF file. PrintReceiptText()
 * checks the text, chooses the device, opens the painter and then walks the lines, tracking the
 * height used in device dots to know when a new page is due. The font size and the PDF time stamp
 * come from the receipt environment.
 */
#include "members/receipts/receiptprinter.h"

#include "core/log/applog.h"
#include "core/util/helpers.h"
#include "members/receipts/printtemplates.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>
#include <QStringList>

namespace nomi::members {
namespace {

PrinterLookup& lookupSlot()
{
    static PrinterLookup lookup;
    return lookup;
}

void printLog(const QString& text)
{
    CAppLog::GetInstance()->Write(text);
}

// The folder for PDF receipts; empty when receipts go to the printer.
QString pdfFolder()
{
    return qEnvironmentVariable("NOMI_RECEIPT_PDF_DIR");
}

// A new file name in the folder: receipt-<time>-<n>.pdf.
QString newPdfPath(const QString& folder)
{
    // The counter runs for the life of the program and separates receipts of the same second; the
    // loop steps past files already in the folder.
    static int counter = 0;
    const QString stamp = receiptEnvironment().Now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path;
    do {
        ++counter;
        path = QDir(folder).filePath(QStringLiteral("receipt-%1-%2.pdf").arg(stamp).arg(counter));
    } while (QFile::exists(path));
    return path;
}

// points x dpi / 72, rounded half away from zero.
int pointsToDots(int points, int dpi)
{
    // Adding half of 72 before the truncating division does the rounding: 10 points at 600 dpi
    // give 6000, and 6036 / 72 is 83 dots.
    const long long product = static_cast<long long>(points) * dpi;
    return static_cast<int>(product >= 0 ? (product + 36) / 72 : (product - 36) / 72);
}

QFont receiptFont(int pixelHeight)
{
    QFont font;
    // "黑体" first; where it is missing a CJK sans font of the machine.
    font.setFamilies({QStringLiteral("黑体"), QStringLiteral("SimHei"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC")});
    font.setBold(true);
    // Qt accepts only pixel sizes above zero, so a font size setting of 0 or less still gives a
    // usable font.
    font.setPixelSize(qMax(1, pixelHeight));
    return font;
}

} // namespace

void setReceiptPrinterLookup(PrinterLookup lookup)
{
    lookupSlot() = std::move(lookup);
}

bool PrintReceiptText(const QString& text)
{
    const QString content = text.trimmed();
    // A missing template ends here, since its loader returns an empty text.
    if (content.isEmpty()) {
        printLog(QStringLiteral("The Content to print is empty!"));
        return false;
    }

    std::unique_ptr<QPrinter> printer;
    const QString folder = pdfFolder();
    if (!folder.isEmpty()) {
        if (!core::CreateDirectoryIfMissing(folder)) {
            printLog(QStringLiteral("The receipt folder %1 cannot be created").arg(folder));
            return false;
        }
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(newPdfPath(folder));
    } else {
        const QPrinterInfo info = lookupSlot() ? lookupSlot()() : QPrinterInfo::defaultPrinter();
        if (info.isNull()) {
            printLog(QStringLiteral("Can not find any printers!"));
            return false;
        }
        printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    }
    printer->setDocName(QStringLiteral("Nomi"));
    printer->setCreator(QStringLiteral("Nomi"));

    // Declared after the printer so that it is destroyed first; a painter must not outlive its
    // device.
    QPainter painter;
    if (!painter.begin(printer.get())) {
        printLog(QStringLiteral("The receipt cannot be printed on %1").arg(printer->printerName()));
        return false;
    }
    const QFont font = receiptFont(pointsToDots(receiptEnvironment().PrintFontSize(), printer->logicalDpiY()));
    painter.setFont(font);
    const QFontMetrics metrics(font, printer.get());
    const int lineHeight = metrics.height();
    const int pageHeight = printer->pageRect(QPrinter::DevicePixel).toRect().height();

    int y = 0;
    for (QString line : content.split(u'\n')) {
        // A line of a text with Windows line ends keeps its carriage return:
        // it is not drawn.
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (y > 0 && y + lineHeight > pageHeight) {
            printer->newPage();
            y = 0;
        }
        // drawText() takes the baseline, so the ascent is added to make `y` the top of the line.
        painter.drawText(0, y + metrics.ascent(), line);
        y += lineHeight + 4;
    }
    return painter.end();
}

bool PrintShiftCashReceipt(const CShiftCashInfo& info)
{
    QString text;
    LoadShiftCashReceipt(text, info);
    return PrintReceiptText(text);
}

} // namespace nomi::members
