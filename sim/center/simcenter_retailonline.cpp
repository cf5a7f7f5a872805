// The simulated center's sale to a member at a terminal (RetailOnline):
// the member must be online; the sale itself is booked as a Retail from the
// member's account.

#include "sim/center/simcenter_internal.h"

namespace nomi::sim {

bool SimCenter::Call::refuseRetailOnline()
{
    if (w != QLatin1String("RetailOnline"))
        return false;
    const Member* m = d.member(I("memberId"));
    if (!m)
        return fail(kNoMember);
    if (!m->online)
        return fail(kNotOnline);
    return false;
}

} // namespace nomi::sim
