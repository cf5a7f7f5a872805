/*
 * Turns the XML text of a shift into a filled report and shows it. A call arrives in Unity::call
 * and goes through ShowReport to buildShiftReport, which parses the text, takes a fresh layout and
 * lets fillReport copy the attributes into its named controls. ShiftInfoReader keeps the first
 * failure on that way, which ends as an error box in place of the report. The edition decides the
 * language, the window texts and the version, and Unity holds only a reference to it.
 */
#include "reports/vekreport/unity.h"

#include "reports/viewer/moneytext.h"
#include "reports/viewer/reportclock.h"

#include <QApplication>
#include <QDomDocument>

#include <tuple>

namespace nomi::reports {

using namespace platform::automation;

// A function static, made on the first call and kept until the program ends, as Unity stores a
// reference to it. Only the first six viewer texts are given; the others keep the defaults of
// ViewerTexts.
const UnityEdition& vekReportEdition()
{
    static const UnityEdition e{ReportLanguage::Chinese, QStringLiteral("VekReport"), QStringLiteral("1.0.0.1"),
                                {QStringLiteral("Mirrowen收银台报表"), QStringLiteral("文件(&F)"),
                                 QStringLiteral("保存为PDF文件(&S)"), QStringLiteral("关闭(&X)"), QStringLiteral("打印"),
                                 QStringLiteral("确定")}};
    return e;
}

// The texts are matched to the members of ViewerTexts by position, so their order matters. The PDF
// filter has the "description|pattern" form that saveDialogFilters splits, and the texts with %1
// need that placeholder for the suffix or the size.
const UnityEdition& vekReportEnEdition()
{
    // The English edition's window speaks English, its menu and its save
    // step included.
    static const UnityEdition e{ReportLanguage::English, QStringLiteral("VekReportEn"), QStringLiteral("2.0.0.2"),
                                {QStringLiteral("Tavrelo Nomi Statements"), QStringLiteral("&File"),
                                 QStringLiteral("&Save as PDF file"), QStringLiteral("E&xit"), QStringLiteral("Print"),
                                 QStringLiteral("OK"), QStringLiteral("Save"), QStringLiteral("PDF files (*.PDF)|*.PDF"),
                                 QStringLiteral("All files (*.*)"), QStringLiteral("The shift report was saved."),
                                 QStringLiteral("There is no report page to save."), QStringLiteral("Folder"),
                                 QStringLiteral("%1 File"), QStringLiteral("File"), QStringLiteral("%1 bytes")}};
    return e;
}

namespace {

// A failure while filling the report: its number and description.
struct FillError {
    int number = 0;
    QString description;
};

// Reads attributes of one element and remembers what went wrong first. A getter that fails returns
// no value; the caller is expected to stop there and ask error() for the reason.
class ShiftInfoReader {
public:
    explicit ShiftInfoReader(const QDomElement& element) : element_(element) {}

    // A missing attribute is a failure, but one that is present and empty is a valid empty text.
    std::optional<QString> text(const QString& name)
    {
        if (!element_.hasAttribute(name)) {
            fail(kErrorInvalidUseOfNull, QStringLiteral("Invalid use of Null: the attribute %1 is missing").arg(name));
            return std::nullopt;
        }
        return element_.attribute(name);
    }

    std::optional<std::int32_t> number(const QString& name)
    {
        // If the attribute is missing, text() has already recorded the failure.
        const auto t = text(name);
        if (!t)
            return std::nullopt;
        const NumberResult n = parseWholeNumber(*t);
        if (n.errorNumber == kErrorTypeMismatch)
            fail(n.errorNumber, QStringLiteral("Type mismatch: the attribute %1 is not a number").arg(name));
        else if (n.errorNumber == kErrorOverflow)
            fail(n.errorNumber, QStringLiteral("Overflow: the attribute %1 is beyond 32 bits").arg(name));
        return n.value;
    }

    std::optional<QString> money(const QString& name)
    {
        const auto n = number(name);
        return n ? std::optional<QString>(moneyText(*n)) : std::nullopt;
    }

    // Asks without recording a failure, for attributes that may be left out.
    bool has(const QString& name) const { return element_.hasAttribute(name); }

    const std::optional<FillError>& error() const { return error_; }

private:
    void fail(int number, const QString& description)
    {
        // Later failures do not replace the first, so the box names the attribute where the
        // trouble began.
        if (!error_)
            error_ = FillError{number, description};
    }

    QDomElement element_;
    std::optional<FillError> error_;
};

// Fills the report in the order the attributes are read; stops at the
// first failure.
bool fillReport(Report& report, ShiftInfoReader& in, const UnityEdition& edition)
{
    const bool english = edition.language == ReportLanguage::English;
    // Tells whether there was a value, so that a caller can leave at once. The reader has recorded
    // the reason by then.
    const auto set = [&](const char* control, const std::optional<QString>& value) {
        if (value)
            report.setText(QString::fromLatin1(control), *value);
        return value.has_value();
    };
    const auto name = in.text(QStringLiteral("NetbarName"));
    if (!set("lblNetBarName", name))
        return false;
    const auto cashier = in.text(QStringLiteral("Cashier"));
    if (!cashier)
        return false;
    report.setText(QStringLiteral("lblShiftOperator"),
                   (english ? QStringLiteral("Casher:") : QStringLiteral("收银员:")) + *cashier);
    // The time of this report run, not a value from the XML.
    report.setText(QStringLiteral("lblTime"),
                   (english ? QStringLiteral("Time/Date：") : QStringLiteral("查询时间："))
                       + generalDateTime(reportNow()));
    // The second attribute is not read if the first is missing, which keeps the order of reading.
    if (!set("fldOnDutyTime", in.text(QStringLiteral("OnDutyTime")))
        || !set("fldOffDutyTime", in.text(QStringLiteral("OffDutyTime"))))
        return false;
    const std::pair<const char*, const char*> first[] = {{"fldCredit", "CreditMoney"}, {"fldReturn", "ReturnMoney"},
                                                          {"fldCashSold", "CashSold"},  {"fldPayCard", "PayCard"},
                                                          {"fldStoreIn", "StoreIn"},    {"fldPayout", "Payout"}};
    for (const auto& [control, attribute] : first)
        if (!set(control, in.money(QString::fromLatin1(attribute))))
            return false;
    const auto useDeposit = in.number(QStringLiteral("UseDeposit"));
    if (!useDeposit)
        return false;
    // Without deposits the attribute Deposit is not read and may be absent; UseDeposit itself is
    // required.
    if (*useDeposit == 0) {
        report.setVisible(QStringLiteral("fldDeposit"), false);
        report.setVisible(QStringLiteral("lblDeposit"), false);
        // The formula loses its whole last term (" + 押金"), the "+" included;
        // its label keeps its width, so that no other term is cut.
        if (const ReportControl* formula = report.control(QStringLiteral("Label10"))) {
            // "… + 工本费 + 押金" becomes "… + 工本费". A text without the separator gives -1 and stays as
            // it is.
            const qsizetype last = formula->text.lastIndexOf(QStringLiteral(" + "));
            if (last > 0)
                report.setText(QStringLiteral("Label10"), formula->text.left(last));
        }
    } else if (!set("fldDeposit", in.money(QStringLiteral("Deposit")))) {
        return false;
    }
    // The card fees, in a row of their own where there are any; a caller
    // that does not write them (an older text) has none.
    if (in.has(QStringLiteral("CostExpense"))) {
        // An attribute that is present must hold a number; a bad one fails the report, while an
        // absent one only hides the row.
        const auto fees = in.number(QStringLiteral("CostExpense"));
        if (!fees)
            return false;
        if (*fees != 0)
            report.setText(QStringLiteral("fldCostExpense"), moneyText(*fees));
        report.setVisible(QStringLiteral("fldCostExpense"), *fees != 0);
        report.setVisible(QStringLiteral("lblCostExpense"), *fees != 0);
    } else {
        report.setVisible(QStringLiteral("fldCostExpense"), false);
        report.setVisible(QStringLiteral("lblCostExpense"), false);
    }
    // The local registrations' cash, in rows of their own where the caller
    // writes it (a shift that took some), and the line under the formulas
    // that says the shift income holds it.
    const bool local = in.has(QStringLiteral("LocalDeposit")) || in.has(QStringLiteral("LocalCostExpense"));
    // Either attribute turns both rows on, and both are then required: LocalDeposit alone fails at
    // LocalCostExpense. A zero amount is still shown, unlike zero card fees.
    for (const auto& [control, label, attribute] :
         {std::tuple{"fldLocalDeposit", "lblLocalDeposit", "LocalDeposit"},
          std::tuple{"fldLocalCostExpense", "lblLocalCostExpense", "LocalCostExpense"}}) {
        if (local && !set(control, in.money(QString::fromLatin1(attribute))))
            return false;
        report.setVisible(QString::fromLatin1(control), local);
        report.setVisible(QString::fromLatin1(label), local);
    }
    report.setVisible(QStringLiteral("lblLocalFormula"), local);
    // Pairs each control with its attribute, as several names differ, such as fldRemain with
    // LastRemain. The order decides which missing attribute is named first.
    const std::pair<const char*, const char*> second[] = {
        {"fldShiftIn", "ShiftIn"},       {"fldRemain", "LastRemain"}, {"fldAllCash", "AllCash"},
        {"fldNextRemain", "NextRemain"}, {"fldFetch", "FetchMoney"},  {"fldCreditCard", "CreditCard"},
        {"fldCardSold", "CardSold"},     {"fldVek", "Quessel"}};
    for (const auto& [control, attribute] : second)
        if (!set(control, in.money(QString::fromLatin1(attribute))))
            return false;
    // The remarks may be empty, but the attribute must be there.
    return set("fldDescription", in.text(QStringLiteral("Description")));
}

} // namespace

// Sets one of three results: message if the text cannot be parsed or has no ShiftInfo, errorBox if
// an attribute fails, otherwise report. A report that was only partly filled is dropped with its
// unique_ptr.
ShiftReportBuild buildShiftReport(const UnityEdition& edition, const QString& xml)
{
    ShiftReportBuild result;
    QDomDocument document;
    if (xml.isEmpty() || !document.setContent(xml)) {
        result.message = QStringLiteral("XML有误！");
        return result;
    }
    // Finds the element at any depth. With no match item(0) is a null node, which the next check
    // catches.
    const QDomElement info = document.elementsByTagName(QStringLiteral("ShiftInfo")).item(0).toElement();
    if (info.isNull()) {
        result.message = QStringLiteral("没有ShiftInfo节点！");
        return result;
    }
    auto report = std::make_unique<Report>(shiftReportLayout(edition.language));
    ShiftInfoReader reader(info);
    if (!fillReport(*report, reader, edition)) {
        // The fallback serves a fill that failed without a recorded reason.
        const FillError error = reader.error().value_or(FillError{kErrorTypeMismatch, QStringLiteral("Type mismatch")});
        // The order must be that of the headings in errorBoxText: module, function, number,
        // description.
        result.errorBox = {QStringLiteral("Unity"), QStringLiteral("ShowShiftReport"), QString::number(error.number),
                           error.description};
        return result;
    }
    // Run only after filling, when texts and visibility are final.
    report->run();
    result.report = std::move(report);
    return result;
}

// The types declared for ShowReport are the ones call() takes out of its arguments, so the two
// must change together.
QList<MemberInfo> Unity::members() const
{
    return {{QStringLiteral("Version"), kUnityVersionDispId, InvokeKind::PropertyGet, {}, ValueType::Int32},
            {QStringLiteral("ShowReport"), kUnityShowReportDispId, InvokeKind::Method,
             {ValueType::Int32, ValueType::Text}, ValueType::Empty}};
}

int Unity::Version() const
{
    return edition_.fileVersion.section(u'.', 3, 3).toInt();
}

void Unity::ShowReport(int nType, const QString& strXML)
{
    // Another type is ignored without a message, and the call still counts as successful.
    if (nType != 1)
        return;
    ShiftReportBuild build = buildShiftReport(edition_, strXML);
    // Null if no window of the program is active; the boxes and the viewer then have no parent.
    QWidget* owner = QApplication::activeWindow();
    if (!build.message.isEmpty()) {
        showMessage(owner, edition_.componentName, build.message);
        return;
    }
    if (!build.errorBox.isEmpty()) {
        ShowErrorBox(build.errorBox, owner);
        return;
    }
    // The window gets a plain pointer to the report, which build owns. Because build is declared
    // first, it is destroyed after the window, and showModal does not return until the window is
    // closed.
    frmActiveReports window(edition_.viewerTexts, owner);
    window.setReport(build.report.get());
    window.showModal();
}

InvokeResult Unity::call(const MemberInfo& member, const QList<Value>& arguments)
{
    if (member.dispId == kUnityVersionDispId)
        return {InvokeError::None, {}, std::int32_t(Version())};
    // Reached for any member other than Version. The gets need exactly an Int32 and a text, in
    // this order; another type would throw.
    ShowReport(std::get<std::int32_t>(arguments[0]), std::get<QString>(arguments[1]));
    return {};
}

} // namespace nomi::reports
