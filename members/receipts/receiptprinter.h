#pragma once
// The receipt printer: prints a filled receipt text (printtemplates.h) on
// the default printer, one printed line per line of the text, in the font
// "黑体" bold at the [Print] FontSize setting, each line below the one
// before by its height plus 4 dots; a text longer than a page goes on over
// the following pages. The document is called "Nomi".
//
// With the environment variable NOMI_RECEIPT_PDF_DIR set, each receipt goes
// to a new PDF file in that folder instead (receipt-<time>-<n>.pdf); the
// tests and the demo read them there.
//
// Failures are only logged: the operation that printed goes on.
//
// UI thread (a QGuiApplication must exist).

#include <QPrinterInfo>
#include <QString>

#include <functional>

struct CShiftCashInfo;

namespace nomi::members {

// Prints the text. Empty text: "The Content to print is empty!" in the
// program log; no default printer: "Can not find any printers!". True
// when a document was produced.
bool PrintReceiptText(const QString& text);

// The shift ticket (ShiftCash%d.txt) of a shift record, printed.
bool PrintShiftCashReceipt(const CShiftCashInfo& info);

// The printer lookup (tests); null restores QPrinterInfo::defaultPrinter.
// Not asked while NOMI_RECEIPT_PDF_DIR is set.
using PrinterLookup = std::function<QPrinterInfo()>;
void setReceiptPrinterLookup(PrinterLookup lookup);

} // namespace nomi::members
