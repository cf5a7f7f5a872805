// The duty dialog: the running shift printed (the ticket or the A4
// report) and the goods' grid printed.

#include "mainwnd/duty/dlgnomiduty.h"

#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "mainwnd/duty/dutycommon.h"
#include "mainwnd/shiftprintnotice.h"
#include "members/receipts/receiptprinter.h"
#include "platform/toolkit/clock.h"
#include "ui/controls/groupedgrid.h"

#include <QDateTime>
#include <QDir>
#include <QLineEdit>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>

using namespace nomi::ui;
using namespace nomi::mainwnd::duty;
using nomi::center::ShiftEntries;
using nomi::center::ShiftTotals;

namespace {

constexpr int kTextPrintConfirm = 9757; // "仍要打印交班表吗？"

} // namespace

void CDlgNomiDuty::OnPrintShiftReport()
{
    // The entries as they stand now, refused as at the hand-over; the
    // figures follow them, so that the paper shows what the screen does.
    // The drawer's edges are named and confirmed first, as at the hand-over.
    if (m_totalsReceived) {
        if (!checkEntries())
            return;
        OnAmountChange();
        const QString edges = drawerEdgeText();
        if (!edges.isEmpty()
            && !confirmDrawerEdges(edges, LoadTextOr(kTextPrintConfirm, QStringLiteral("仍要打印交班表吗？"))))
            return;
    }
    printRunningShift();
}

void CDlgNomiDuty::printRunningShift()
{
    nomi::center::ShiftPrintSettings print;
    print.shiftReportType = settings().GetShiftReportType();
    print.languageType = settings().GetLanguageType();
    const QString now = cashier().Context().Clock().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const ShiftEntries entries{m_nPayout, m_nNextRemain, int(m_nHandIn), withRefusedRows(m_remark->text())};
    nomi::mainwnd::TellShiftPrintOutcome(
        this,
        nomi::center::PrintRunningShift(print, totals(), localCash(), entries, shiftContext(now),
                                        [](const CShiftCashInfo& info) { return nomi::members::PrintShiftCashReceipt(info); },
                                        m_registry),
        print.languageType);
}

void CDlgNomiDuty::OnPrintGoods()
{
    // Tests and the demo print to a PDF file in that folder.
    const QString pdfFolder = qEnvironmentVariable("NOMI_RECEIPT_PDF_DIR");
    if (!pdfFolder.isEmpty()) {
        const QString file = QDir(pdfFolder).filePath(
            QStringLiteral("goods-%1.pdf").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmsszzz"))));
        QPdfWriter writer(file);
        writer.setTitle(QStringLiteral("Nomi"));
        m_grid->Print(&writer);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        m_grid->Print(&printer);
}
