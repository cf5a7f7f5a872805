// The simulated center's member and money commands: looking members up,
// balances, registering, modifying, merging and deregistering them, credit
// (cash, direct, prepaid cards) and its reversal, cards, passwords, class
// upgrades, points, consumption and third-party payments.

#include "sim/center/simcenter_internal.h"

#include "core/crypto/crypto.h"
#include "platform/text/codepage.h"

#include <algorithm>

namespace nomi::sim {

// Finds the branch for the command's wire name and works directly on the members, free cards,
// prepaid cards, transactions and duties in d. The commands check first and change state last, so
// a refused one leaves accounts and totals as they were. Commands that take or pay cash at the
// desk need an open duty and add to its totals, which ShiftTotal reports later. Pointers and
// iterators into the lists hold only until the list grows or shrinks, which fixes the order of
// several steps below. The result is false only for a command of another family.
bool SimCenter::Call::handleMembersAndMoney()
{
    if (w == QLatin1String("IDCheckCard")) {
        // Type 1 looks for the ID number, any other type for the card serial. There is no break,
        // so the last match counts.
        const Member* found = nullptr;
        for (const Member& m : d.members) {
            if (I("serialNumType") == 1 ? m.personalId == S("serialNum") : m.serialNum == S("serialNum"))
                found = &m;
        }
        if (!found) {
            // A card nobody holds: the center answers with its card id (a
            // free card of that serial, else a card it makes for it) and no
            // member, so that the desk can open an account on it.
            if (I("serialNumType") == 1 || S("serialNum").isEmpty())
                return fail(kNoMember);
            // Earlier checks of the same unknown card have left it in freeCards, so asking again
            // gives the same card id.
            auto card = std::find_if(d.freeCards.begin(), d.freeCards.end(),
                                     [&](const auto& c) { return c.second == S("serialNum"); });
            if (card == d.freeCards.end()) {
                // Adding to the vector can invalidate the iterator, so it is fetched again from
                // the end. The card stays free until IDRegisterNew or IDCardReplace takes it by
                // this id.
                d.freeCards.emplace_back(d.nextCardId++, S("serialNum"));
                card = d.freeCards.end() - 1;
            }
            set("memberId", 0);
            set("cardId", card->first);
            return true;
        }
        set("memberId", found->memberId);
        set("cardId", found->cardId);
        // Set as an ordinary value and not through fail(), so that the member and card id still go
        // out with the status.
        if (found->needActivation)
            set("Status", 75);
    } else if (w == QLatin1String("IDBalanceNew")) {
        Member* m = d.member(I("memberId"));
        if (!m)
            return fail(kNoMember);
        // The class may be missing from the settings; isMember is then answered as 0 and the
        // default hourly rate is used.
        const Impl::Class* cls = d.classById(m->classId);
        set("Online", m->online ? 1 : 0);
        set("Balance", m->cash + m->present + m->usePresent);
        set("netBarId", d.netBarId);
        set("creditPresent", m->present);
        set("usePresent", m->usePresent);
        set("userClass", m->classId);
        set("guarantyMoney", m->deposit);
        set("accountNetbarId", d.netBarId);
        set("memberName", m->name);
        set("username", m->username);
        set("sex", m->sex);
        set("personalId", m->personalId);
        set("idType", m->idType);
        set("serailNum", m->serialNum);
        set("currentPort", m->points);
        set("cashBalance", m->cash);
        set("termId", m->termId);
        set("isMember", cls ? cls->isMember : 0);
        set("epsk", desEncryptBlockHex(QByteArray::fromHex(m->memberKey.toLatin1()), d.psk));
        set("epwd", desEncryptBlockHex(platform::toAnsi(m->padded).left(8).leftJustified(8, '\0'), m->memberKey));
        set("payType", m->bundle.payType);
        set("startTime", m->bundle.start);
        set("endTime", m->bundle.end);
        set("price", m->bundle.price);
        set("openNetbarId", d.netBarId);
        set("allowReturn", m->allowReturn ? 1 : 0);
        set("disallowLogout", m->disallowLogout ? 1 : 0);
        // What a closing of the account pays back besides the deposit: the
        // balance the Deregister answer gives.
        set("returnAmount", refundableCash(*m));
        set("onlineAmount", m->onlineAmount);
        // Online: when the member's time runs out, so that the desk asks
        // again only then; offline: when the member logged off.
        set("logoutTime", m->online ? predictedLogoutTime(*m, now, cls ? cls->hourlyRate : Impl::kDefaultHourlyRate)
                                    : m->logoutTime);
        set("needActivation", m->needActivation ? 1 : 0);
        set("serverTime", now);
    } else if (w == QLatin1String("Activation")) {
        // Needs no open duty, as no money moves. The flag set here is what IDCheckCard and
        // IDBalanceNew report.
        Member* m = d.member(I("memberId"));
        if (!m)
            return fail(kNoMember);
        // Mode 2 takes an activation back (the member checked out while
        // the desk was offline); any other mode activates.
        m->needActivation = I("Mode") == 2;
    } else if (w == QLatin1String("IDCredit")) {
        // The duty is checked before the member, so without an open duty the answer is kNotOnDuty
        // even for an unknown member.
        Duty* duty = dutyFor();
        if (!duty)
            return fail(kNotOnDuty);
        Member* m = d.member(I("memberId"));
        if (!m)
            return fail(kNoMember);
        const qint64 amount = I("amount");
        const Impl::Class* cls = d.classById(m->classId);
        // The bonus is a percentage of the amount, rounded down: 1250 at 5 percent gives 62. It is
        // 0 when the request forbids it or the class is unknown.
        const qint64 present = (I("noPresent") || !cls) ? 0 : amount * cls->presentPercent / 100;
        // The limit is for the three balances together, with the new amount and its bonus, and is
        // tested before anything changes. A sum of exactly 999999 still passes. With 990000 on the
        // account, a credit of 10000 is refused even without a bonus.
        if (m->cash + amount + m->present + present + m->usePresent > 999999)
            return fail(kTooMuch);
        m->cash += amount;
        m->present += present;
        m->points += amount / 100;
        // Only the money taken counts for the duty; the bonus was never in the till.
        duty->credit += amount;
        const int refNo = d.nextRefNo++;
        // This entry is what ShiftCredit lists and IDCreditReverse looks for. The reversal must
        // name the same reference number, member and time, so the answer has to give out the refNo
        // and now stored here.
        d.trans.push_back({2, refNo, m->memberId, amount, present, now, op, duty->id});
        set("refNo", refNo);
        set("balance", m->cash);
        set("creditPresent", present);
        set("availableBalance", m->cash + m->present + m->usePresent);
        set("usePresent", m->usePresent);
        set("Trantime", now);
        set("increasedPoint", amount / 100);
    } else if (w == QLatin1String("CreditDirect")) {
        // Changes one balance without a duty and without a transaction, so the change shows up
        // neither in the shift's totals nor in ShiftCredit, and IDCreditReverse cannot find it.
        Member* m = d.member(I("memberId"));
        if (!m)
            return fail(kNoMember);
        // Account type 1 is the account without present (cash), 2 the present
        // account, 3 the account with present; mode 1 takes the amount off.
        qint64* account = I("accountType") == 1   ? &m->cash
                          : I("accountType") == 2 ? &m->present
                          : I("accountType") == 3 ? &m->usePresent
                                                  : nullptr;
        // An account type other than 1 to 3 left the pointer null.
        if (!account)
            return fail(kBadRecord);
        // The sign comes from the mode, so one check and one addition serve both directions.
        // Taking 500 from a balance of 300 would leave -200, which is refused with kNoMoney unless
        // allowCreditNegative is set.
        const qint64 change = I("creditMode") == 1 ? -I("amount") : I("amount");
        if (*account + change < 0 && !d.allowCreditNegative)
            return fail(kNoMoney);
        *account += change;
        set("availableBalance", m->cash + m->present + m->usePresent);
        set("tranTime", now);
    } else if (w == QLatin1String("IDCreditReverse")) {
        Member* m = d.member(I("memberId"));
        if (!m)
            return fail(kNoMember);
        // Reference number, member and time must all agree, and the credit must not have been
        // reversed yet.
        Tran* credit = nullptr;
        for (Tran& t : d.trans) {
            if (t.type == 2 && t.refNo == I("lastRefNo") && t.memberId == m->memberId && t.time == S("trantime") && !t.reversed)
                credit = &t;
        }
        if (!credit)
            return fail(kNotFound);
        // The whole amount must still be there in cash. A credit that is partly spent cannot be
        // reversed in part.
        if (m->cash < credit->amount)
            return fail(kNoMoney);
        // Marks the credit so that it cannot be taken back twice; ShiftCredit leaves it out from
        // now on.
        credit->reversed = true;
        m->cash -= credit->amount;
        // A bonus already spent does not stop the reversal; the balance just ends at 0. With a
        // bonus of 500 of which 200 are left, the result is 0 and not -300.
        m->present = qMax<qint64>(0, m->present - credit->present);
        // The points the credit earned go with it.
        m->points = qMax<qint64>(0, m->points - credit->amount / 100);
        // The duty charged is the one this request names, which need not be the one that took the
        // credit. Without an open duty the reversal still goes through and no total changes.
        if (Duty* duty = dutyFor())
            duty->credit -= credit->amount;
        set("balance", m->cash);
        set("available", m->cash + m->present + m->usePresent);
        set("presentBalance", m->usePresent);
        set("creditPresent", m->present);
    } else if (w == QLatin1String("CardCreditNew")) {
        Duty* duty = dutyFor();
        if (!duty)
            return fail(kNotOnDuty);
        Member* m = d.member(I("memberId"));
        if (!m)
            return fail(kNoMember);
        Impl::Prepaid* card = nullptr;
        for (auto& c : d.prepaid) {
            // The stored serial is filled with leading zeros to 8 digits before the comparison, so
            // 1234 matches a request for 00001234. Used cards are passed over, which makes a
            // second use fail with kBadCard like an unknown card.
            if (c.category == S("category") && c.serial.rightJustified(8, QLatin1Char('0')) == S("cardSerial") && !c.used)
                card = &c;
        }
        if (!card)
            return fail(kBadCard);
        const QString pw = card->password;
        // Builds the field the desk should have sent. The first 8 characters are encoded like a
        // member's password; if the card's password is longer, the MAC of characters 9 to 16 under
        // the same key is appended.
        QString expected = encodePassword(pad8(pw.left(8)), d.psk);
        if (pw.size() > 8)
            expected += core::CalcMacHex(pw.mid(8, 8), d.psk, 0);
        // A stored-value card ("XN") credits the amount asked; any other
        // card exactly its own value.
        const bool storedValue = card->category == QLatin1String("XN");
        const qint64 amount = storedValue ? I("amount") : card->amount;
        // A card worth 3000 is accepted only when the request says 3000 as well. For a
        // stored-value card the amount asked just has to be above 0. A wrong password gives the
        // same status as a wrong amount.
        if (S("cardPwd") != expected || amount <= 0 || (!storedValue && I("amount") != card->amount))
            return fail(kBadCard);
        // Set only after all checks, so a mistyped password does not use up the card.
        card->used = true;
        m->cash += amount;
        // Counted apart from cash credits, in creditCard. No transaction is recorded, so
        // ShiftCredit does not list card credits and IDCreditReverse cannot undo them.
        duty->creditCard += amount;
        const int refNo = d.nextRefNo++;
        set("refNo", refNo);
        set("Balance", m->cash);
        set("availableBalance", m->cash + m->present + m->usePresent);
        set("Amount", amount);
        set("tranTime", now);
    } else if (w == QLatin1String("IDDeregister")) {
        Duty* duty = dutyFor();
        if (!duty)
            return fail(kNotOnDuty);
        // An iterator and not d.member(), because erase() below needs one.
        auto it = std::find_if(d.members.begin(), d.members.end(), [&](const Member& m) { return m.memberId == I("memberId"); });
        if (it == d.members.end())
            return fail(kNoMember);
        // A cashier closes a temporary user's account without his password
        // (he never learns it when the desk made it up): the field then
        // holds the empty password, filled and encoded as any. A password
        // that is given is checked, and a member's always.
        const Impl::Class* cls = d.classById(it->classId);
        // An unknown class does not count as temporary, so the password is then required.
        const bool temporary = cls != nullptr && cls->isMember == 0;
        const bool noPassword = S("password").compare(encodePassword(pad8(QString()), d.psk), Qt::CaseInsensitive) == 0;
        if (!(temporary && noPassword) && !d.passwordMatches(*it, S("password"), true, d.placeholder))
            return fail(kBadPassword);
        // A debt is not paid out: the closing returns the cash left, if any.
        const qint64 cash = refundableCash(*it), deposit = it->deposit;
        duty->returned += cash + deposit;
        // The second number of the pair counts closed accounts, the first opened ones. The map
        // creates a pair of zeros when the class is new to this duty.
        duty->classes[it->classId].second += 1;
        const int refNo = d.nextRefNo++;
        // Has to come before the erase below, since it reads the member id through the iterator.
        d.trans.push_back({3, refNo, it->memberId, cash + deposit, 0, now, op, duty->id});
        // Return mode 2 keeps the member on file with no cash; any other mode removes him. After
        // the erase the iterator is invalid, so the answer uses only the copies made above.
        if (I("returnMode") == 2) {
            it->cash = 0;
        } else {
            d.members.erase(it);
        }
        set("guarantyMoney", deposit);
        set("balance", cash);
        set("refNo", refNo);
        set("tranTime", now);
        set("taxRate", money(0));
        set("curAmount", money(0));
    } else if (w == QLatin1String("Checkout2")) {
        Member* m = d.member(I("memberId"));
        if (!m)
            return fail(kNoMember);
        // Only the state changes here; no consumption is booked. IDBalanceNew answers with this
        // logout time for as long as the member is offline.
        m->online = false;
        m->logoutTime = now;
        set("taxRate", money(0));
        set("curAmount", money(0));
    } else if (w == QLatin1String("IDCardReplace")) {
        // The new card must be a free one, for instance one that IDCheckCard has just reserved.
        auto card = std::find_if(d.freeCards.begin(), d.freeCards.end(), [&](const auto& c) { return c.first == I("cardId"); });
        if (card == d.freeCards.end())
            return fail(kBadCard);
        // The member is found by his ID number, as his old card may be gone. With several matches
        // the last one counts.
        Member* m = nullptr;
        for (Member& candidate : d.members) {
            if (candidate.personalId == S("PersonalId"))
                m = &candidate;
        }
        if (!m)
            return fail(kNoMember);
        if (!d.passwordMatches(*m, S("password"), true, d.placeholder))
            return fail(kBadPassword);
        // Id and serial are copied before the card leaves the free list, because the erase
        // invalidates the iterator.
        m->cardId = card->first;
        m->serialNum = card->second;
        d.freeCards.erase(card);
        set("memberId", m->memberId);
        set("refNo1", d.nextRefNo++);
        set("refNo2", d.nextRefNo++);
        set("serialNum", m->serialNum);
        set("tranTime", now);
    } else if (w == QLatin1String("ConsumeList") || w == QLatin1String("TermConsume")) {
        // Both commands walk the same list and differ in the filter and in the fields of a record.
        const bool byMember = w == QLatin1String("ConsumeList");
        for (const Consume& c : d.consumption) {
            // A consumeType of 0 stands for all kinds. TermConsume filters by terminal alone and
            // looks at neither member nor kind.
            if (byMember ? (c.memberId != I("memberId") || (I("consumeType") && c.consumeType != I("consumeType")))
                         : c.termId != S("termed"))
                continue;
            // Keeps each entry that overlaps the period, not just those inside it: use from 09:30
            // to 10:30 is listed for a period starting at 10:00. An empty bound is open. Comparing
            // the times as text works because yyyyMMddHHmmss sorts in order of time, so the
            // request has to use that format too.
            if ((!S("beginTime").isEmpty() && c.end < S("beginTime")) || (!S("endTime").isEmpty() && c.begin > S("endTime")))
                continue;
            // Cuts off the year: 20240315093000 goes out as 0315093000.
            Values r{{QStringLiteral("beginTime"), c.begin.mid(4, 10)}, {QStringLiteral("endTime"), c.end.mid(4, 10)}};
            if (byMember) {
                r[QStringLiteral("netBarId")] = QString::number(d.netBarId);
                r[QStringLiteral("consumeType")] = QString::number(c.consumeType);
                r[QStringLiteral("Amount")] = QString::number(c.amount);
                r[QStringLiteral("businessName")] = c.business;
                r[QStringLiteral("Description")] = c.description;
            } else {
                r[QStringLiteral("memberId")] = QString::number(c.memberId);
                // What the terminal use cost, positive (the member list keeps
                // consumption negative).
                r[QStringLiteral("amount")] = QString::number(qAbs(c.amount));
            }
            records.push_back(r);
        }
    } else if (w == QLatin1String("ThirdPartPayList")) {
        // No filter is applied; each payment on file is listed, whatever member the request names.
        for (const auto& t : d.thirdPays) {
            records.push_back({{QStringLiteral("memberId"), QString::number(t.memberId)},
                               {QStringLiteral("costTime"), t.time},
                               {QStringLiteral("amount"), money(t.amount)},
                               {QStringLiteral("businessName"), t.business},
                               {QStringLiteral("description"), t.description}});
        }
    } else if (w == QLatin1String("IDRegisterNew")) {
        // All checks, including those of the package, come before the first change, so a refused
        // registration uses up no member id, card or reference number.
        Duty* duty = dutyFor();
        if (!duty)
            return fail(kNotOnDuty);
        // The class must exist, because the duty's counts and later credits refer to it.
        if (!d.classById(int(I("userClass"))))
            return fail(kBadClass);
        // The account is the serial of the card the card check reserved
        // for it, else the audit id (older callers: the user name).
        auto card = std::find_if(d.freeCards.begin(), d.freeCards.end(),
                                 [&](const auto& c) { return I("cardId") != 0 && c.first == I("cardId"); });
        // A cardId of 0 never matches a card, so the account then comes from the request.
        QString account = card != d.freeCards.end() ? card->second : S("auditId");
        if (account.isEmpty())
            account = S("userName");
        // Serials have to stay unique, as IDCheckCard finds a member by his serial. An account
        // that is still empty skips the test.
        for (const Member& m : d.members) {
            if (!account.isEmpty() && m.serialNum == account)
                return fail(kAccountExists);
        }
        // A package bought with the account: an offer of the class, or the
        // custom package (9999) from the values sent.
        Bundle bundle;
        // A timeId of 0 means that no package is bought; the bundle then stays empty and its price
        // 0.
        if (const int timeId = int(I("timeId")); timeId != 0) {
            const QString stamp = QStringLiteral("yyyyMMddHHmmss");
            const QDateTime at = QDateTime::fromString(now, stamp);
            bundle.timeId = timeId;
            if (timeId == 9999) {
                bundle.price = int(I("bundleAmount"));
                bundle.pcClass = int(I("pcClass"));
                bundle.payType = I("accountType") > 0 ? int(I("accountType")) : 1;
                bundle.start = S("beginTime").isEmpty() ? now : S("beginTime");
                // timePass of the custom package is in minutes, unlike the hours of an offer: 90
                // becomes 5400 seconds after the start.
                bundle.end = QDateTime::fromString(bundle.start, stamp).addSecs(I("timePass") * 60).toString(stamp);
            } else {
                const Offer* offer = nullptr;
                for (const Offer& o : d.offers) {
                    // An offer with class 0 is open to all classes. If several entries fit, the
                    // last one counts.
                    if (o.id == timeId && (o.classId == 0 || o.classId == I("userClass")))
                        offer = &o;
                }
                if (!offer)
                    return fail(kNoOffer);
                bundle.price = offer->price;
                bundle.pcClass = offer->pcClass;
                bundle.payType = offer->type > 0 ? offer->type : 1;
                // An offer without a fixed start runs from now for its number of hours: 5 hours
                // bought at 14:00 end at 19:00.
                if (offer->start.isEmpty()) {
                    bundle.start = now;
                    bundle.end = at.addSecs(qint64(offer->timePass) * 3600).toString(stamp);
                } else {
                    // An offer with a start is a daily time window, stored as HHmmss without a
                    // date. This puts such a time on a given day.
                    const auto timeOn = [](const QDate& day, const QString& hhmmss) {
                        return QDateTime(day, QTime::fromString(hhmmss, QStringLiteral("HHmmss")));
                    };
                    // Assume today's start at first. For a window from 22:00 to 08:00 bought at
                    // 02:00, the start lies after the end on the same date and now is before the
                    // end, so the window that runs now began yesterday.
                    QDateTime from = timeOn(at.date(), offer->start);
                    if (from > timeOn(at.date(), offer->end) && at < timeOn(at.date(), offer->end))
                        from = from.addDays(-1); // over midnight, opened after midnight
                    // The end is placed on the day of the start and moved on a day if it is not
                    // later. Bought at 23:00, the window above ends at 08:00 tomorrow; bought at
                    // 02:00, at 08:00 today. Equal start and end times give a full day.
                    QDateTime to = timeOn(from.date(), offer->end);
                    if (to <= from)
                        to = to.addDays(1);
                    bundle.start = from.toString(stamp);
                    bundle.end = to.toString(stamp);
                }
            }
            // The package is paid from the money handed over with the registration, so a price of
            // 2000 needs a creditAmount of at least 2000.
            if (bundle.price > I("creditAmount"))
                return fail(kNoMoney);
        }
        Member m;
        m.memberId = d.nextMemberId++;
        m.cardId = I("cardId");
        m.serialNum = account;
        // The card now belongs to the member and is no longer free. Its serial was copied into
        // account earlier, and the iterator must not be used after this.
        if (card != d.freeCards.end())
            d.freeCards.erase(card);
        m.classId = int(I("userClass"));
        // The holder's name as the cashier typed it comes in userName: the
        // center keeps it as the username and as the member name (memberName
        // where a caller still sends one). The account is the serial above.
        m.name = S("memberName").isEmpty() ? S("userName") : S("memberName");
        m.username = S("userName");
        m.sex = int(I("Sex"));
        m.personalId = S("PersonalId");
        m.idType = int(I("idType"));
        m.idDepart = S("IdDepart");
        m.address = S("address");
        m.email = S("email");
        m.tel = S("Tel");
        m.job = S("Job");
        // The password is kept in its filled plain form, because passwordMatches() encodes it
        // afresh for each comparison. Without one in the request, the account gets the filled
        // empty password.
        m.padded = S("password").isEmpty() ? pad8(QString()) : decodePassword(S("password"), d.psk);
        // Each account registered here gets the same key. IDBalanceNew encrypts the password with
        // it and sends the key itself encrypted under psk.
        m.memberKey = QStringLiteral("8899AABBCCDDEEFF");
        m.deposit = I("guarantyMoney");
        // Only what is left after the package stays on the account: 5000 paid with a package of
        // 2000 leaves 3000.
        m.cash = I("creditAmount") - bundle.price;
        if (bundle.timeId != 0) {
            // The package takes a reference number of its own, drawn before that of the
            // registration.
            bundle.refNo = d.nextRefNo++;
            bundle.serial = bundle.refNo;
            m.bundle = bundle;
        }
        duty->deposit += I("guarantyMoney");
        duty->cost += I("costExpense");
        // The duty counts the full amount taken, including the part that paid for the package,
        // since all of it went into the till.
        duty->credit += I("creditAmount");
        duty->classes[m.classId].first += 1;
        const int refNo = d.nextRefNo++;
        // Recorded as type 1, so the opening credit does not appear in ShiftCredit and cannot be
        // reversed with IDCreditReverse; both look for type 2.
        d.trans.push_back({1, refNo, m.memberId, I("creditAmount"), 0, now, op, duty->id});
        // The list gets a copy, and the answer below goes on reading the local member.
        d.members.push_back(m);
        set("memberId", m.memberId);
        set("refNo", refNo);
        set("serialNum", m.serialNum);
        set("refNo1", d.nextRefNo++);
        set("creditPresent", 0);
        set("Trantime", now);
        set("amoun", money(I("creditAmount")));
        set("guarantyMoney", money(I("guarantyMoney")));
        set("costExpense", money(I("costExpense")));
    } else if (w == QLatin1String("IDMemberInfoNew")) {
        for (const Member& m : d.members) {
            // One matching criterion is enough. A criterion that is empty or 0 is skipped;
            // otherwise an empty ID number in the request would match each member who has none on
            // file.
            const bool match = (I("memberId") && m.memberId == I("memberId")) ||
                               (!S("memberName").isEmpty() && m.name == S("memberName")) ||
                               (!S("username").isEmpty() && m.username == S("username")) ||
                               (!S("PersonalId").isEmpty() && m.personalId == S("PersonalId")) ||
                               (!S("SerialNum").isEmpty() && m.serialNum == S("SerialNum")) ||
                               (!S("cardId").isEmpty() && m.cardId == I("cardId"));
            // At most 99 records go into one answer. With minMemberId a caller can leave out lower
            // ids in a further request.
            if (!match || m.memberId < I("minMemberId") || records.size() >= 99)
                continue;
            records.push_back({{QStringLiteral("netBarId"), QString::number(d.netBarId)},
                               {QStringLiteral("memberId"), QString::number(m.memberId)},
                               {QStringLiteral("Available"), QStringLiteral("1")},
                               {QStringLiteral("cardId"), QString::number(m.cardId)},
                               {QStringLiteral("userClass"), QString::number(m.classId)},
                               {QStringLiteral("guarantyMoney"), QString::number(m.deposit)},
                               {QStringLiteral("accountNetbarId"), QString::number(d.netBarId)},
                               {QStringLiteral("memberName"), m.name},
                               {QStringLiteral("Username"), m.username},
                               {QStringLiteral("Sex"), QString::number(m.sex)},
                               {QStringLiteral("PersonalId"), m.personalId},
                               {QStringLiteral("idType"), QString::number(m.idType)},
                               {QStringLiteral("IdDepart"), m.idDepart},
                               {QStringLiteral("Country"), QString::number(m.country)},
                               {QStringLiteral("SerailNum"), m.serialNum},
                               {QStringLiteral("Balance"), QString::number(m.cash + m.present + m.usePresent)},
                               {QStringLiteral("Address"), m.address},
                               {QStringLiteral("Email"), m.email},
                               {QStringLiteral("Tel"), m.tel},
                               {QStringLiteral("Job"), m.job},
                               {QStringLiteral("currentPort"), QString::number(m.points)}});
        }
    } else if (w == QLatin1String("IDModifyMemberNew")) {
        // The member is the one with the ID number the desk had (oldPersonalId),
        // else the one with the kept member name; username is the person's
        // name as the cashier edits it, memberName comes back unchanged.
        Member* m = nullptr;
        // Unlike the search in IDCardReplace, this one stops at the first match.
        if (!S("oldPersonalId").isEmpty()) {
            for (Member& candidate : d.members) {
                if (candidate.personalId == S("oldPersonalId")) {
                    m = &candidate;
                    break;
                }
            }
        }
        // Also tried when an old ID number was sent but nobody has it.
        if (!m && !S("memberName").isEmpty()) {
            for (Member& candidate : d.members) {
                if (candidate.name == S("memberName")) {
                    m = &candidate;
                    break;
                }
            }
        }
        if (!m)
            return fail(kNoMember);
        // The placeholder is accepted in place of the password, so the desk can save changes
        // without knowing it.
        if (!d.passwordMatches(*m, S("Password"), true, d.placeholder))
            return fail(kBadPassword);
        // These four are overwritten even when the request leaves them empty, so the desk must
        // send them in full each time. The member name is not touched, because it serves as the
        // search key above.
        m->username = S("username");
        m->sex = int(I("sex"));
        m->idType = int(I("idType"));
        m->personalId = S("personalId");
        // The optional details change only when sent.
        const auto keep = [this](QString& field, const char* name) {
            if (!S(name).isEmpty())
                field = S(name);
        };
        // The request names are spelled as this command uses them and differ in case from those of
        // IDRegisterNew, for example Address here and address there.
        keep(m->idDepart, "idDepart");
        keep(m->address, "Address");
        keep(m->email, "Email");
        keep(m->tel, "Tel");
        keep(m->job, "Job");
    } else if (w == QLatin1String("IDMergeMember")) {
        auto source = std::find_if(d.members.begin(), d.members.end(), [&](const Member& m) { return m.memberId == I("memberId"); });
        Member* dest = d.member(I("destMemberId"));
        // Merging an account with itself must be refused: its balances would be doubled and the
        // account then erased.
        if (source == d.members.end() || !dest || dest->memberId == source->memberId)
            return fail(kNoMember);
        // Only the password of the account that is given up is checked, not that of the receiving
        // one.
        if (!d.passwordMatches(*source, S("Password"), true, d.placeholder))
            return fail(kBadPassword);
        // The three balances are added one by one, so present money does not turn into cash.
        dest->cash += source->cash;
        dest->present += source->present;
        dest->usePresent += source->usePresent;
        dest->points += source->points;
        // The erase moves the later members forward, after which this pointer could refer to
        // another member. It is cleared so that nobody uses it below.
        dest = nullptr;
        d.members.erase(source);
    } else if (w == QLatin1String("ResetPwd")) {
        Member* m = d.member(I("memberId"));
        // The ID number takes the place of the old password here. A wrong one is answered like an
        // unknown member.
        if (!m || m->personalId != S("personalId"))
            return fail(kNoMember);
        // Decoded to the filled plain form that passwordMatches() expects, as at registration.
        m->padded = decodePassword(S("password"), d.psk);
    } else if (w == QLatin1String("Upgrade")) {
        Member* m = d.member(I("memberId"));
        if (!m)
            return fail(kNoMember);
        // The request must name the class the member has now, so a desk with outdated data cannot
        // change it by accident. The new class has to exist.
        if (m->classId != I("oldClassId") || !d.classById(int(I("newClassId"))))
            return fail(kBadClass);
        m->classId = int(I("newClassId"));
        set("refNo", d.nextRefNo++);
        set("tranTime", now);
    } else if (w == QLatin1String("UsePoint")) {
        Member* m = d.member(I("memberId"));
        if (!m)
            return fail(kNoMember);
        // Too few points are reported with the status for missing money. Using exactly all points
        // is allowed and leaves 0.
        if (m->points < I("point"))
            return fail(kNoMoney);
        m->points -= I("point");
        set("refNo", d.nextRefNo++);
        set("currentPort", m->points);
        set("tranTime", now);
    } else {
        return false;
    }
    return true;
}

} // namespace nomi::sim
