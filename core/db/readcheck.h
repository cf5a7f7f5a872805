#pragma once
// CheckedRead: a read of the café database on the calling thread whose
// failure is told apart from "nothing there".
//
// Many reads of CNomiDAL return false both when the read failed and when
// it found no row (the goods lists, the cashiers, a unit's name). The
// caller runs such a read through CheckedRead and gets the failure of the
// read (ReadFailureOf): NoFailure when the read ran, whether or not it found
// anything; else why it failed, which the window says in the desk's words
// (ReadFailureText), as the query views do. Never shown as an empty list.
//
//     QList<CCommodityInfo> goods;
//     const nomi::core::ReadFailure failure =
//         nomi::core::CheckedRead(dal, [&] { return dal.GetStoreCommodity(goods, filter); });
//     if (failure.Failed())
//         say(nomi::core::ReadFailureText(failure));

#include "core/db/backgroundread.h"
#include "core/db/nomidal.h"

#include <utility>

namespace nomi::core {

template <class Read>
[[nodiscard]] ReadFailure CheckedRead(const CNomiDAL& dal, Read&& read)
{
    CNomiDAL::ClearLastError();
    if (std::forward<Read>(read)())
        return {};
    return ReadFailureOf(dal);
}

// The failure of a read that returns false only when it failed (a read
// whose "none" is an empty list and true): ReadFailureOf, and where the read
// kept no error of its own, that the database did not answer.
[[nodiscard]] inline ReadFailure FailedRead(const CNomiDAL& dal)
{
    ReadFailure failure = ReadFailureOf(dal);
    if (!failure.Failed())
        failure.kind = CNomiDAL::Unreachable;
    return failure;
}

} // namespace nomi::core
