#pragma once
// CDlgNomiDuty (template 169, " 上下班"): the cashier goes on duty here and
// hands the shift over. Off duty it takes the shift and the standby cash
// and sends OnDuty; on duty it shows the shift's figures from the center's
// ShiftTotal answer (fetched once, when the dialog opens), takes the other
// payout, the amount left for the next shift and a remark, prints the
// shift, sends OffDuty, stores the shift as a shiftcash row and releases
// the pay-card platform. Below the figures, the goods of the cash
// register's store in a grouped grid: the stock before the shift, what this
// cashier sold during it (per pay type, net of returns).
//
// Every center request goes through the current cashier; the settings,
// the café's configuration, the database and the clock are the cashier's.
// UI thread.

#include "center/cashier/cashierops.h"
#include "center/commands/commands.h"
#include "center/duty/shiftreport.h"
#include "platform/automation/componentregistry.h"
#include "ui/dialogs/cashierdialog.h"

#include <QString>

#include <optional>

class CGroupedGridCtrl;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CDlgNomiDuty : public CCashierDialog {
    Q_OBJECT
public:
    enum {
        IDD = 169,
        IDC_SHIFT = 1199,
        IDC_STANDBY = 1056,
        IDC_CREDIT = 1234,
        IDC_RETURNED = 1236,
        IDC_CASHPAY = 1237,
        IDC_PAYCARD = 1520,
        IDC_STOREIN = 1037,
        IDC_PAYOUT = 1102,
        IDC_DEPOSIT = 1232,
        IDC_DEPOSIT_LABEL = 1470,
        IDC_INCOME = 1282,
        IDC_RESERVE = 1231,
        IDC_CASHTOTAL = 1218,
        IDC_CASHTOTAL_LABEL = 1491,
        IDC_NEXTREMAIN = 1319,
        IDC_NEXTREMAIN_LABEL = 1318,
        IDC_HANDIN = 1314,
        IDC_HANDIN_LABEL = 1316,
        IDC_CREDITCARD = 1035,
        IDC_ACCOUNTPAY = 1036,
        IDC_THIRDPART = 1040,
        IDC_VEKBALANCE = 1041,
        IDC_REMARK = 1203,
        IDC_FORMULA = 1444,
        IDC_SHIFTINFO = 1492,
        IDC_WARNING = 1533,
        IDC_GRID_PLACE = 1283,
        IDC_PRINT_SHIFT = 1200,
        IDC_STORE = 1042,
        IDC_STATISTICS = 1104,
        IDC_PRINT_GOODS = 1284,
        IDC_TAX = 1238,
        IDC_TAX_LABEL = 1493,
        // The card fees, a row of their own beside the deposits (no control
        // of the template: its caption is text 9750).
        IDC_COSTEXPENSE_LABEL = 2016,
        IDC_COSTEXPENSE = 2017,
        // The goods grid's header row, where a balloon about the goods
        // points from inside the empty grid.
        IDC_GRID_HEADER = 2018,
        // The cash of the shift's local registrations, which the center
        // never learns: rows of their own under the deposits (captions
        // texts 9744 and 9745).
        IDC_LOCALDEPOSIT_LABEL = 2019,
        IDC_LOCALDEPOSIT = 2020,
        IDC_LOCALFEES_LABEL = 2021,
        IDC_LOCALFEES = 2022,
    };

    explicit CDlgNomiDuty(QWidget* parent = nullptr);
    ~CDlgNomiDuty() override;

    // The report component's registry (tests register a recording one).
    void SetComponentRegistry(const nomi::platform::automation::ComponentRegistry& registry);

    CGroupedGridCtrl* GoodsGrid() const { return m_grid; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id) override;
    void OnOK() override;

    void OnStatistics();
    void ShowShiftFigures();
    // A change of the other payout or of the amount for the next shift:
    // the entry judged as typed, the figures that follow it refreshed.
    void OnEntryChange(int id);
    void OnAmountChange();
    void GoOnDuty();
    void GoOffDuty();
    // The hand-over's check that every local row has reached the center.
    bool localRowsUploaded();
    // Ends a refused hand-over; its remark is kept for the next opening.
    void refuseHandOver();
    void OnPrintShiftReport();
    void OnPrintGoods();
    void OnStore();
    void CreateGoodsGrid();
    void FillGoodsGrid();
    // Every column of the goods as wide as its header and its cells (the
    // template widths while the grid has room for them).
    void FitGoodsColumns();
    // The shown warning above the remark, clear of it.
    void placeWarning();
    // A balloon for the control: under it (above it where the window has no
    // room below), never over it, and inside the window.
    void showTip(int id, const QString& text, bool error);

private:
    QLabel* addLabel(int id, const QString& text, int x, int y, int width);
    QLabel* addFigure(int id, int x, int y, int width, int height = 12);
    void setFigure(int id, qint64 cents);
    void showControl(int id, bool show);
    // The deposit row and the formula that names it, or neither.
    void showDepositRow(bool show);
    // The card fees, the deposits and the local registrations' cash stacked
    // under the other payout, each shown where it has something to hold
    // (m_showFees, m_showDeposit, m_showLocal); the box of the figures, and
    // what lies under it, made taller where they need the room.
    void placeIncomeRows();
    // The formula of the shift income as the rows shown sum it.
    void showFormula();
    // The remark, the buttons and the warning beside the figures' box, and
    // the formula under it, out to the goods' right edge however wide the
    // goods made the window; the buttons in two columns, each as wide as
    // its widest text needs.
    void layoutSideBlock();
    // Each column of captions ends before its fields in the language shown
    // (the fields move right together where a caption needs the room).
    void spaceCaptions();
    void enableControl(int id, bool enable);
    // The amount of an edit in cents; none (after text 166 at the edit) for
    // a text that is not an amount.
    std::optional<int> editAmount(int id, bool complain);
    // The other payout in cents: 0 or more with at most two decimals; none
    // (after the money text's refusal at the edit) for anything else.
    std::optional<int> payoutAmount(bool complain);
    // The amount left for the next shift in cents, judged as the payout is;
    // none for anything else (after the refusal at the edit: a negative
    // amount with text 300, anything else with the money text's message).
    // More than the drawer holds is an amount: the cashier confirms it
    // before the shift leaves the desk (drawerEdgeText).
    std::optional<int> nextRemainAmount(bool complain);
    // The cash in the drawer as the entries stand: the cash total less the
    // other payout (the last payout that was an amount).
    qint64 drawerCash();
    // The amount the desk proposes for the next shift, held to the drawer
    // as the payout stands; put in the edit while the cashier has not typed
    // an amount of their own.
    void proposeReserve();
    // The lines that name the drawer's edges as the entries stand (a
    // negative cash total, money to be put into the drawer); empty when
    // there are none or the café shows the cashier no figures.
    QString drawerEdgeText();
    // Asks the cashier to confirm the edges and the question after them
    // (Cancel the default); true for OK.
    bool confirmDrawerEdges(const QString& edges, const QString& question);
    // The running shift printed as the entries stand, without asking.
    void printRunningShift();
    // The payout, the amount for the next shift and the remark as the
    // hand-over takes them; false after the refusal at the edit concerned.
    bool checkEntries();
    // The remark as the center and table shiftcash keep it, in GBK: false
    // after the refusal at the remark (the characters named, the remark
    // kept as typed).
    bool remarkFitsGbk();
    // The center's figures of the shift, as its ShiftTotal answer gives
    // them (and as OffDuty sends them back).
    nomi::center::ShiftTotals totals() const;
    // The cash of the shift's local registrations, which the center never
    // learns (none while it could not be read).
    nomi::center::ShiftLocalCash localCash() const;
    // Reads that cash; false (the cashier told why) when it could not be read.
    bool readLocalCash();
    // Before the hand-over: the cash read (again, where it could not be read
    // at the opening). False when it still cannot be read (told), or when it
    // changed the figures, which are shown anew for the cashier to confirm.
    bool localCashShown();
    nomi::center::ShiftContext shiftContext(const QString& offDutyTime) const;
    // The shift's name as shown (in the language of the texts) and as
    // stored (the name of the settings, whatever the language).
    QString shiftNameOf(int shift) const;
    QString storedShiftNameOf(int shift) const;
    void deleteOperateInfo(const QString& cashierName);

    CShiftTotalMethod m_ShiftTotal;
    bool m_totalsReceived = false;
    std::optional<nomi::center::CCashierOps::LocalShiftCash> m_localCash;
    qint64 m_nShiftIncome = 0;
    qint64 m_nCashTotal = 0;
    int m_nNextRemain = 0;
    int m_nPayout = 0;
    qint64 m_nHandIn = 0;
    // The dynamic reserve as worked out (the temporary users' prepayments),
    // and whether the cashier typed an amount for the next shift since.
    qint64 m_reserveProposal = 0;
    bool m_reserveTyped = false;
    QString m_strOnDutyTime;

    QComboBox* m_shift = nullptr;
    QLineEdit* m_standby = nullptr;
    QLineEdit* m_payout = nullptr;
    QLineEdit* m_nextRemain = nullptr;
    QLineEdit* m_remark = nullptr;
    QLabel* m_formula = nullptr;
    QLabel* m_warning = nullptr;
    QGroupBox* m_shiftInfo = nullptr;
    QPushButton* m_ok = nullptr;
    CGroupedGridCtrl* m_grid = nullptr;
    QList<int> m_goodsWidths; // the template widths of the goods' columns
    bool m_filling = false;
    bool m_showFees = false;
    bool m_showDeposit = false;
    bool m_showLocal = false;
    // How much taller (in pixels) the income rows made the box of the
    // figures, and the local terms the formula.
    int m_rowsGrownBy = 0;
    int m_formulaGrownBy = 0;
    nomi::platform::automation::ComponentRegistry m_registry;
};
