#include "faults.h"

#include <QString>
#include <QStringList>

namespace bookstest {
namespace {

struct FaultName {
    Fault fault;
    const char* name;
};
constexpr FaultName kFaultNames[] = {
    {Fault::ListChangeRerun, "list-change-rerun"},
    {Fault::CreditKeyReplaced, "credit-key-replaced"},
    {Fault::ReportAtTwoDesks, "report-at-two-desks"},
    {Fault::CheckOutTwice, "checkout-twice"},
    {Fault::CheckOutFromListCopy, "checkout-from-list-copy"},
    {Fault::CreditAfterCheckOut, "credit-after-checkout"},
    {Fault::NextStay, "next-stay"},
    {Fault::DeskCommitCut, "desk-commit-cut"},
    {Fault::SalesAtOnce, "sales-at-once"},
};

// Not mended on this code yet (see each fault in faults.h): left out by
// default. The others were mended and are swept by every run; their names
// stay so that a replay printed before the mend still names them.
const std::set<Fault> kKnownOpen = {Fault::NextStay, Fault::DeskCommitCut, Fault::SalesAtOnce};

} // namespace

const char* faultName(Fault f)
{
    for (const FaultName& each : kFaultNames) {
        if (each.fault == f)
            return each.name;
    }
    return "?";
}

std::set<Fault> allFaults()
{
    std::set<Fault> all;
    for (const FaultName& each : kFaultNames)
        all.insert(each.fault);
    return all;
}

std::set<Fault> sweptFaults()
{
    std::set<Fault> swept;
    const QString asked = qEnvironmentVariable("NOMI_BOOKS_FAULTS");
    const QStringList names = asked.split(u',', Qt::SkipEmptyParts);
    for (const FaultName& f : kFaultNames) {
        if (!kKnownOpen.contains(f.fault) || asked == QLatin1String("all") || names.contains(QLatin1String(f.name)))
            swept.insert(f.fault);
    }
    return swept;
}

} // namespace bookstest
