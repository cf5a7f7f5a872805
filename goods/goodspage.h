#pragma once
// What the goods window's pages share: CGoodsPage, the balloon of a page,
// the steps of the commodity entry (a code edit looked up as the end of a
// bar code, the fields of the commodity found, a quantity and an add
// button that turns the commodity into a line) and the local rows of a
// booking. The pages that collect lines build on linepage.h.

#include "center/cashier/pendingrows.h"
#include "center/commands/commands.h"
#include "core/db/goodsrecords.h"
#include "ui/dialogs/balloontip.h"
#include "ui/dialogs/cashierdialog.h"

#include <QHideEvent>
#include <QString>

#include <functional>
#include <vector>

class CCurrentCashier;
class CJXCCommodityDlg;
namespace nomi::center {
struct CashierContext;
}
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace nomi::goods::page {

// What a page says once the center has done its part: its success text
// when the local booking is stored; the same with a line saying that the
// local records wait for the café database and land by themselves when
// they wait in the pending rows (whose fault may have been told before,
// with another row); the success alone when whether they are stored is
// being checked (the pending rows' word of it follows in the same box);
// nothing when the cashier was shown a failure.
QString SaidAfterBooking(const QString& success, nomi::center::CPendingRows::Outcome outcome);

// The one box of a booking whose local rows met a fault of the database
// that is not an outage, or whose rows are being checked: what the page
// says of the booking (when it says anything) and the pending rows' words
// (held, see CPendingRows::HeldNotices). A row being checked keys the box:
// its outcome takes the place of its words there (CPendingRows::TellHeld).
void BoxAfterBooking(const QString& said, const QList<nomi::center::CPendingRows::HeldNotices::Word>& fault);

} // namespace nomi::goods::page

// A page of the goods window on top of its dialog base: its balloon tips
// point at one control, and the balloon goes when the page is hidden.
template <class Base>
class CGoodsPage : public Base {
public:
    using Base::Base;

protected:
    void tip(int anchor, const QString& text, bool error)
    {
        this->SetTipAnchor(nomi::ui::UINT(anchor));
        this->ShowBalloonTip(text, error);
    }

    // The page's word once the center has booked its work (see
    // SaidAfterBooking), in a balloon; with the pending rows' word of a
    // fault (held while the rows were stored), both in one box.
    void tipBooked(int anchor, const QString& success, nomi::center::CPendingRows::Outcome outcome,
                   const QList<nomi::center::CPendingRows::HeldNotices::Word>& fault = {})
    {
        const QString said = nomi::goods::page::SaidAfterBooking(success, outcome);
        if (!fault.isEmpty())
            nomi::goods::page::BoxAfterBooking(said, fault);
        else if (!said.isEmpty())
            tip(anchor, said, false);
    }

    void hideEvent(QHideEvent* event) override
    {
        if (this->GetToolTip())
            this->GetToolTip()->HideTooltip();
        Base::hideEvent(event);
    }
};

namespace nomi::goods::page {

// The cashier on duty, whose requests and database the pages use.
CCurrentCashier& cashier();

// The controls of one page's commodity entry.
struct CommodityEntry {
    QLineEdit* code = nullptr;
    QLabel* name = nullptr;
    QLabel* price = nullptr;
    QLabel* group = nullptr;
    QLabel* stock = nullptr;
    QLineEdit* quantity = nullptr;
    QPushButton* add = nullptr;
};

void ClearCommodityFields(const CommodityEntry& entry);

// Looks the code in the entry up as the end of a bar code: one commodity
// fills the fields and enables add, several open the chooser, none calls
// notFound with an empty text, a read that failed with what the cashier is
// told of it (ReadFailureText). With points only goods that carry points are found and the
// price field shows their points. startPause runs before the chooser may
// show, so that the Enter that closes it is not taken for a second lookup.
// Nothing happens for an empty code.
void LookupByBarCode(CJXCCommodityDlg& chooser, const CommodityEntry& entry, bool points,
                     const std::function<void()>& startPause,
                     const std::function<void(const QString& readFailure)>& notFound);

// The sale line of quantity pieces of a commodity; amount and points are
// held to the range of their fields.
CSellRecord SellLine(const CCommodityInfo& c, int quantity);

// Adds the chooser's first commodity with the entry's quantity as a line
// (through addLine) and clears the entry for the next code. A quantity
// that is not a positive number calls badQuantity and adds nothing.
void AddChosenCommodity(const CJXCCommodityDlg& chooser, const CommodityEntry& entry,
                        const std::function<void(const CSellRecord&)>& addLine,
                        const std::function<void()>& badQuantity);

// Removes the line of the list's selected row; false when none is selected.
bool DeleteSelectedLine(QTableWidget* list, std::vector<CSellRecord>& lines);

// Writes the local rows of a booking the center accepted: the voucher, with
// its number, reference and time from the answer and the desk, cashier and
// month filled in here, and a detail row per line with the voucher number,
// commodity and price. `voucher` brings what differs between the pages (pay
// and retail type, member, an earlier voucher); fillDetail sets the
// quantities, amount and points of a line's row as the page books them.
// The voucher, its lines and the stock they take land in one transaction;
// when the database refuses them they wait in the pending rows, the
// cashier is shown the failure and the result is false. Nothing is read
// from the database before the booking. A voucher number the database
// already holds for another voucher is refused for good by the booking:
// the cashier is told what happened and what to do (VoucherTakenNotice).
// With `outcome`, how the booking ended (see CPendingRows::Outcome).
bool WriteLocalBooking(const nomi::center::CashierContext& context, const QString& cashierName,
                       const CRetailBase& answer, CRetailVoucherInfo voucher, const std::vector<CSellRecord>& lines,
                       const std::function<void(const CSellRecord&, CRetailDetailInfo&)>& fillDetail,
                       nomi::center::CPendingRows::Outcome* outcome = nullptr);


// The reason a sale set aside in that file (one of the pending rows' side
// files) was refused for; empty when the file cannot be read.
QString RefusalReasonIn(const QString& setAsideIn);

// Whether a sale refused for good was refused for its voucher number: the
// reason names the number (another voucher holds it, be it the booking's
// own refusal or the server's duplicate key). A sale without a number is
// not.
bool RefusedForItsNumber(const QString& voucherNo, const QString& reason);

// The cashier's box for a sale whose voucher number another voucher holds:
// what happened, that nothing is to be done again at the desk, and the
// file the sale was saved to for the administrator (text 9780).
QString VoucherTakenNotice(const QString& voucherNo, const QString& setAsideIn);

// The detail row of a line sold: its quantity, amount and points as they stand.
void SaleDetail(const CSellRecord& line, CRetailDetailInfo& detail);

} // namespace nomi::goods::page
