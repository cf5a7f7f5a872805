#pragma once
// The once-only key of a money row the desk writes itself, made once for
// one intent of the cashier (this credit of this member, this sale) and
// kept until the desk has shown its success. A second try of the same
// intent (the same button again, a retry after a failure or after an
// answer that never came) carries the same key, so that the row's
// once-only check finds a row an earlier try stored and writes nothing
// more. The key holds the cash register: two desks that make a row of the
// same member in the same second with equal serial numbers make two rows.

#include <QString>

#include <functional>

namespace nomi::core::db {

struct MoneyIntentKey {
    // When the cashier started the action, as the row stores it
    // ("yyyy-MM-dd HH:mm:ss"); empty: no key.
    QString time;
    // The desk's own serial number of the row.
    int serialNo = 0;
    int cashRegisterId = 0;

    bool IsSet() const { return !time.isEmpty(); }
    // The key as one text (the journal keeps it so).
    QString Text() const
    {
        return QStringLiteral("%1|%2|%3").arg(time).arg(serialNo).arg(cashRegisterId);
    }
    bool operator==(const MoneyIntentKey&) const = default;
};

// The intent a window holds: the key of what the cashier asked for last,
// until the window has shown its success. What the intent is about (the
// member and the amount, say) is given with each try: a try about the
// same thing is a retry and carries the held key; a try about something
// else (another amount typed after a failure) is a new intent with a key
// of its own.
class MoneyIntent {
public:
    using MakeKey = std::function<MoneyIntentKey()>;

    // The key of a try about `what`: the held one for the same `what`, a
    // new one from `make` otherwise (then held).
    MoneyIntentKey KeyFor(const QString& what, const MakeKey& make)
    {
        if (!m_key.IsSet() || what != m_what) {
            m_key = make();
            m_what = what;
        }
        return m_key;
    }
    // The window has shown the intent's success: the next try is a new
    // intent.
    void Succeeded()
    {
        m_key = {};
        m_what.clear();
    }
    bool IsHeld() const { return m_key.IsSet(); }
    const MoneyIntentKey& Key() const { return m_key; }

private:
    QString m_what;
    MoneyIntentKey m_key;
};

} // namespace nomi::core::db
