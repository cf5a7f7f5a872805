#pragma once
// The goods pages that collect lines before booking them.
//
// CLinePage owns what the sale, online-shopping, point-exchange, present
// and return pages have alike: the list of the lines, the delete and
// cancel buttons under it, the figure still due with its label, and the
// page's OK button (check out, exchange, present, return). A page says how
// a line fills its row, what the figure shows and when OK may be pressed.
//
// CEntryPage adds the commodity entry of the pages that take goods by code:
// the code edit (looked up as the end of a bar code), the fields of the
// commodity found, the quantity with its add button, the commodity chooser
// and the pause of Enter handling after a lookup, so that a scanner's
// second Enter is not a second lookup.
//
// Both are instantiated for CCashierDialog and CNDDialogBase (linepage.cpp).

#include "center/commands/commands.h"
#include "goods/goodspage.h"
#include "goods/jxccommoditydlg.h"

#include <QStringList>
#include <QTimer>

#include <initializer_list>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

template <class Base>
class CLinePage : public CGoodsPage<Base> {
public:
    // The controls every line page has under the same ids.
    enum { IDC_LIST = 1260, IDC_DELETE = 1269, IDC_CANCEL = 1270, IDC_DUE = 1277 };

    CLinePage(nomi::ui::UINT templateId, QWidget* parent);

    const std::vector<CSellRecord>& Lines() const { return m_lines; }

    // Removes the line of the selected row.
    void OnDelete();

protected:
    // A page lives in the goods window: Enter and Esc never close it.
    void OnOK() override {}
    void OnCancel() override {}
    // OK, delete and cancel; any other command goes to the dialog base.
    bool OnCommand(int id) override;
    // The OK button (check out, exchange, present, return) and the cancel
    // button under the list.
    virtual void confirmLines() = 0;
    virtual void cancelLines() = 0;

    // The list of the lines, in dialog units.
    void buildList(int columns, int x, int y, int width, int height);
    // Delete and cancel under the list.
    void buildLineButtons();
    // The figure due with its label, and the OK button; the figure is blue
    // and large. Sets the page's size, the same for every line page.
    void buildDue(int labelId, const QString& labelText, const QString& okText);
    // The page as it opens: the edits' font, the large figure, and OK,
    // cancel and delete off until there are lines.
    void startEmpty();
    // The list's headings and column widths, in the list's font.
    void showColumns(const QStringList& headings, std::initializer_list<int> widths);

    // Shows the lines again: a row a line (each row's index as the items'
    // user data), the figure due, and the buttons that need lines.
    virtual void refreshList();
    virtual QStringList cellsOf(const CSellRecord& line) const = 0;
    // The amount of the lines; a page of points shows them instead.
    virtual QString dueText() const;
    // Whether OK may be pressed with lines in the list.
    virtual bool canConfirm() const { return true; }

    // Forgets the lines: empty list, no figure, OK, cancel and delete off.
    void clearLines();
    // A line that does not fit the request's fixed fields would shift
    // every field after it: refused before sending, with the line selected
    // and the balloon at the list. True when refused.
    bool refuseOversizedLine();
    // True when the cashier answers the question with OK.
    bool confirmCancel(const QString& question);

    QTableWidget* m_list = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_dueLabel = nullptr;
    QLabel* m_due = nullptr;
    QPushButton* m_ok = nullptr;
    std::vector<CSellRecord> m_lines;
};

template <class Base>
class CEntryPage : public CLinePage<Base>, public nomi::goods::ISellRecordSink {
public:
    // The commodity entry's controls, the same ids on every page.
    enum {
        IDC_CODE = 1261, IDC_CHOOSE = 1265, IDC_COMMODITY = 1255, IDC_GROUP = 1263, IDC_PRICE = 1264,
        IDC_STOCK = 1285, IDC_QUANTITY = 1267, IDC_ADD = 1268, IDC_LABEL_CODE = 1487, IDC_LABEL_COMMODITY = 1506,
        IDC_LABEL_GROUP = 1507, IDC_LABEL_PRICE = 1508, IDC_LABEL_QUANTITY = 1509,
    };

    // pauseMs: the pause of Enter handling after a lookup.
    CEntryPage(nomi::ui::UINT templateId, QWidget* parent, int pauseMs);
    ~CEntryPage() override;

    // Merges the line into the lines (same bar code: one line) and shows them.
    void AddSellRecord(const CSellRecord& record) override;

    CJXCCommodityDlg& Chooser() { return *m_chooser; }

    bool IsEnterHandlingOn() const { return m_enterOn; }
    void SetEnterPause(int ms) { m_enterTimer.setInterval(ms); }
    int EnterPause() const { return m_enterTimer.interval(); }
    // The end of the pause, as the timer gives it.
    void OnEnterTimer() { m_enterOn = true; }

    // Looks the code up and pauses Enter handling; false for an empty code.
    bool OnLookup();
    // Adds the commodity found with the entry's quantity as a line.
    void OnAdd();
    // Opens the chooser with nothing chosen before.
    void OnChoose();

protected:
    // Add and choose, then the line commands.
    bool OnCommand(int id) override;

    // Where the entry stands and what it shows. The rows below the code
    // stand rowGap dialog units apart (the price row follows the name row
    // by 16).
    struct EntryLayout {
        int x = 7;
        int y = 31;
        int rowGap = 20;
        QString priceLabel = QStringLiteral("销售单价：");
        QString quantityLabel = QStringLiteral("购买数量：");
        int stockLabelId = 0;
        // Only goods that carry points are found by code, and the price
        // field shows their points.
        bool points = false;
        nomi::goods::CommodityOwner owner = nomi::goods::CommodityOwner::Sell;
    };
    void buildEntry(const EntryLayout& layout);
    // An Enter in the code or quantity edit within the pause after a
    // lookup: a scanner's second Enter, to be swallowed, neither a lookup
    // nor a press of the default OK button.
    bool isPausedEnter(const QObject* target, const QEvent* event) const;
    // Empties the code and the commodity fields, the quantity back to 1,
    // add off.
    void clearEntry();
    QStringList cellsOf(const CSellRecord& line) const override;

    nomi::goods::page::CommodityEntry m_entry;
    bool m_pointsEntry = false;
    bool m_enterOn = true;
    QTimer m_enterTimer;
    std::unique_ptr<CJXCCommodityDlg> m_chooser;
};
