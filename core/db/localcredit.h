#pragma once
// A credit at the desk (CNomiDAL::AddLocalCredit) that tells whether its
// row was found stored: the member's activemember row is raised by the
// amount (advancePayment, lastRemainAmount, the step appended to
// creditProcess) and the credited row appended, in one transaction,
// unless the credited row of its key (café, refNo, serialNo, member, date,
// cash register) is stored already: then nothing is written, the result
// is true and `storedBefore` is set. False with CNomiDAL::
// LastOutcomeUnknown() when the COMMIT's answer never came and the key
// could not be read again within the action's deadline: the credit may
// have landed.

#include <QString>

class CNomiDAL;
struct CCreditedInfo;

namespace nomi::core::dal {

bool addLocalCredit(CNomiDAL& dal, int memberId, int amount, const QString& creditStep, const CCreditedInfo& credited,
                    bool* storedBefore);

} // namespace nomi::core::dal
