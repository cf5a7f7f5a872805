// The simulated center's side of the real-name lookups: serials it refuses
// (the fixture's "refusedSerials": {"<serial>": <status>}) and the lookup
// of a person (serialNumType 1) by identity number or account, which for a
// number nobody holds answers a card without a member, so that the desk can
// open an account on it.

#include "sim/center/simcenter_internal.h"

#include <QJsonObject>

#include <algorithm>

namespace nomi::sim {

void SimCenter::Impl::loadRealNameFixture(const QJsonObject& fixture)
{
    const QJsonObject refused = fixture.value(QLatin1String("refusedSerials")).toObject();
    for (auto it = refused.begin(); it != refused.end(); ++it)
        refusedSerials[it.key()] = int(it.value().toDouble(kNoMember));
}

bool SimCenter::Call::handleRealName()
{
    if (w != QLatin1String("IDCheckCard"))
        return false;
    const QString serial = S("serialNum");
    const auto refused = d.refusedSerials.find(serial);
    if (refused != d.refusedSerials.end())
        return fail(refused->second);
    if (I("serialNumType") != 1 || serial.isEmpty())
        return false;
    // The number of a person: his identity number or his account.
    const auto held = std::find_if(d.members.begin(), d.members.end(),
                                   [&](const Member& m) { return m.personalId == serial || m.serialNum == serial; });
    if (held != d.members.end()) {
        set("memberId", held->memberId);
        set("cardId", held->cardId);
        if (held->needActivation)
            set("Status", 75);
        return true;
    }
    auto card = std::find_if(d.freeCards.begin(), d.freeCards.end(),
                             [&](const auto& c) { return c.second == serial; });
    if (card == d.freeCards.end()) {
        d.freeCards.emplace_back(d.nextCardId++, serial);
        card = d.freeCards.end() - 1;
    }
    set("memberId", 0);
    set("cardId", card->first);
    return true;
}

} // namespace nomi::sim
