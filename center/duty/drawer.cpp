#include "center/duty/drawer.h"

#include <algorithm>

namespace nomi::center {

using nomi::core::Money;

Money ProposedReserve(Money prepayments, Money drawer)
{
    return std::clamp(prepayments, Money(), std::max(drawer, Money()));
}

DrawerEdges DrawerEdgesOf(Money drawer, Money nextRemain)
{
    DrawerEdges edges;
    if (drawer < Money())
        edges.negativeCash = drawer;
    // Nothing left for the next shift puts nothing in, however empty the
    // drawer is: that is the negative cash total's edge alone.
    if (nextRemain > Money() && nextRemain > drawer)
        edges.putIn = Money::FromCents(nextRemain.Cents() - drawer.Cents());
    return edges;
}

} // namespace nomi::center
