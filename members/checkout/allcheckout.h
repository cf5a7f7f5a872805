#pragma once
// The emergency whole-house check-out without its window: every member
// online at the café (read from the local table activemember) is checked
// out locally. Members and temporary users get a CheckOutInfo row through
// CCashierOps::LocalCheckOut (uploaded when the center answers again);
// local users are only billed here and refunded row by row later.
//
// The terminal-server side (log every terminal off, refresh the terminal
// view) goes through AllCheckOutTerminals, so that the run refreshes the
// views once at its end rather than once per member.
//
// UI thread (the run talks to the online-member list and the terminal
// link like the dialogs do).

#include "core/db/localconsumeinfo.h"
#include "terminals/activemember.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class CNomiDAL;

namespace nomi::members {

// One row of the check-out: a member or temporary user (checkOutInfo), or
// a local user (localConsumeInfo, bLocalUser). The local record exists for
// local users only: making one draws a local serial number.
struct CAllCheckOutRow {
    CCheckOutInfo checkOutInfo;
    std::optional<CLocalConsumeInfo> localConsumeInfo;
    bool bLocalUser = false;
    bool bRefunded = false;
    // A temporary user's refund mark whose answer was lost: the next click
    // that finds the row marked takes the mark for this one (settled by the
    // row's contents), not for another desk's refund.
    bool bMarkUnknown = false;

    // Shown in the dialog's table: local users and temporary users.
    bool IsShown() const { return bLocalUser || checkOutInfo.classState == 0; }
    bool IsRefunded() const { return bLocalUser ? bRefunded : checkOutInfo.returnState != 0; }
    QString Account() const { return bLocalUser && localConsumeInfo ? localConsumeInfo->SerialNum : checkOutInfo.SerialNum; }
};

struct AllCheckOutCounts {
    int members = 0;
    int temporaryUsers = 0;
    int localUsers = 0;
};

// What the run needs of the terminal server.
struct AllCheckOutTerminals {
    std::function<void()> logoffAll;    // every terminal logs off
    std::function<void()> refreshViews; // the terminal and online-member views, once

    // The program's terminal-server link.
    static AllCheckOutTerminals Program();
};

// The members of activemember (memberId <> 0) with their member class,
// read to the end of the record set. False (members empty) when the table
// could not be read: not "nobody online".
[[nodiscard]] bool LoadOnlineMembers(CNomiDAL& dal, QList<CActiveMember>& members);

// The check-out of the members given, in order, each an action of its own
// (core/db/actiondeadline.h), the thread's other events (but the user's
// input) handled between two members. Appends one row per member
// to `rows`; a member or temporary user whose check-out failed is not
// counted and gets no row (its money stays at the center's account).
// Temporary users' rows are left refund-open (returnState 0) in the table.
// Afterwards all terminals log off and the views are refreshed once.
AllCheckOutCounts RunAllCheckOut(const QList<CActiveMember>& online, QList<CAllCheckOutRow>& rows,
                                 const AllCheckOutTerminals& terminals);

// A refund amount in yuan as the table and the refund dialog show it: the
// cents rounded by the café's rounding type, "%.2f"; below zero 0.00.
QString RefundAmountText(int cents, int roundType);

} // namespace nomi::members
