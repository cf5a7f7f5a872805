#pragma once
// A table of the scratch database that refuses every insert ("disk quota
// exceeded") until the guard goes or lift() is called: the database
// failing under a write the center's work depends on.

#include "dbfixture.h"

namespace dbtest {

class RefusedInsert {
public:
    RefusedInsert(ScratchDatabase& db, const char* table) : m_db(db)
    {
        m_name = QStringLiteral("refuse_%1").arg(QLatin1String(table));
        m_error = m_db.exec(QStringLiteral("create trigger %1 before insert on %2 for each row "
                                           "signal sqlstate '45000' set message_text = 'disk quota exceeded'")
                                .arg(m_name, QLatin1String(table)));
    }
    ~RefusedInsert() { lift(); }
    RefusedInsert(const RefusedInsert&) = delete;
    RefusedInsert& operator=(const RefusedInsert&) = delete;

    // Empty when the trigger is in place, else the server's error.
    const QString& error() const { return m_error; }
    void lift()
    {
        if (!m_name.isEmpty())
            m_db.exec(QStringLiteral("drop trigger if exists %1").arg(m_name));
        m_name.clear();
    }

private:
    ScratchDatabase& m_db;
    QString m_name;
    QString m_error;
};

} // namespace dbtest
