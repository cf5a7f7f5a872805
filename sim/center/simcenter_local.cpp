// The simulated center's local-mode commands: consumption uploaded after
// the cash register worked cut off (with members registered meanwhile), and
// the local-mode report.

#include "sim/center/simcenter_internal.h"

namespace nomi::sim {

bool SimCenter::Call::handleLocalMode()
{
    if (w == QLatin1String("LocalConsume")) {
        qint64 id = I("memberId");
        if (id > 0x7fffffff) {
            // A member registered while the cash register was cut off.
            Member m;
            m.memberId = d.nextMemberId++;
            m.classId = int(I("classId"));
            m.serialNum = S("serialNum");
            m.name = m.username = S("userName");
            m.personalId = S("idNumber");
            m.padded = pad8(QString());
            m.cash = I("creditAmount") - I("consumeAmount") - I("returnAmount");
            d.members.push_back(m);
            id = m.memberId;
        } else if (!d.member(id)) {
            return fail(kNoMember);
        }
        d.consumption.push_back({id, 1, S("checkinTime"), S("checkoutTime"), I("consumeAmount"), QStringLiteral("收银台"),
                                 QStringLiteral("普通消费"), S("termId")});
        // The money the cash register took and paid back meanwhile belongs
        // to the duty that uploads it.
        if (Duty* duty = dutyFor()) {
            duty->credit += I("creditAmount");
            duty->returned += I("returnAmount");
        }
        set("refNO", d.nextRefNo++);
        set("tranTime", now);
        set("memberId", id);
    } else if (w == QLatin1String("LocalMode")) {
        // Recorded only.
    } else {
        return false;
    }
    return true;
}

} // namespace nomi::sim
