#pragma once
// The cashier's database failing for the scope of a test: the cashier's
// context reads and writes through a DAL of its own that cannot be used,
// either because the server is away (a loopback port nothing listens on:
// every connect is refused at once) or because the desk is set up wrongly
// for it (a database the server does not have: "[1049] Unknown database"). The
// cashier's own DAL comes back when it goes.

#include "center/cashier/currentcashier.h"
#include "core/db/nomidal.h"
#include "throwawayserver.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>

#include <memory>

namespace cashiertest {

enum class DatabaseFault { Away, MisSet };

inline const char* faultName(DatabaseFault fault)
{
    return fault == DatabaseFault::Away ? "away" : "mis_set";
}

class CashierDatabaseFails {
public:
    // `working`: the connection string of the database the tests use (its
    // server, for the database it does not have).
    CashierDatabaseFails(const CCurrentCashier& cashier, DatabaseFault fault, const QString& working)
        : m_context(const_cast<nomi::center::CashierContext&>(cashier.Context())), m_saved(m_context.dal)
    {
        QString connection;
        if (fault == DatabaseFault::Away) {
            quint16 port = 0;
            {
                QTcpServer server;
                if (server.listen(QHostAddress::LocalHost, 0))
                    port = server.serverPort();
            }
            connection = QStringLiteral("DRIVER=%1;SERVER=127.0.0.1;PORT=%2;USER=nobody;")
                             .arg(dbtest::driverPath())
                             .arg(port);
        } else {
            connection = working;
            connection.replace(QRegularExpression(QStringLiteral("DATABASE=[^;]*;")),
                               QStringLiteral("DATABASE=nomi_no_such_database;"));
        }
        m_failing = std::make_unique<CNomiDAL>(connection);
        m_failing->SetLoginTimeout(2);
        m_context.dal = m_failing.get();
    }
    ~CashierDatabaseFails() { m_context.dal = m_saved; }
    CashierDatabaseFails(const CashierDatabaseFails&) = delete;
    CashierDatabaseFails& operator=(const CashierDatabaseFails&) = delete;

    CNomiDAL& dal() { return *m_failing; }

private:
    nomi::center::CashierContext& m_context;
    CNomiDAL* m_saved;
    std::unique_ptr<CNomiDAL> m_failing;
};

} // namespace cashiertest
