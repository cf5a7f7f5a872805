#pragma once
// Nomi's schema update run on a test database, with what went wrong told:
// a fixture fails its tests with it rather than testing on tables the
// update did not make.

#include "core/db/dblog.h"
#include "core/db/nomidal.h"
#include "core/db/updatedbthread.h"
#include "dbfixture.h"

#include <QStringList>

#include <mutex>

namespace dbtest {

// Runs Nomi's schema update on the test database: empty when it did all it
// had to, else what it could not do and what it logged meanwhile.
inline QString updateSchema(ScratchDatabase& db)
{
    std::mutex logMutex;
    QStringList logged;
    nomi::core::setDbLogSink([&](const QString& text, quint32 option) {
        if (option != 0)
            return;
        std::lock_guard lock(logMutex);
        logged << text;
    });
    QStringList why;
    {
        CNomiDAL dal(db.connectionString());
        CUpdateDBThread update(&dal, db.name());
        if (update.Start(0)) {
            update.Wait();
            if (update.WasStopped())
                why << QStringLiteral("the update was stopped");
            if (!update.RefusedChanges().isEmpty())
                why << QStringLiteral("refused: ") + update.RefusedChanges().join(QStringLiteral(", "));
            if (!update.UndoneChanges().isEmpty())
                why << QStringLiteral("not done: ") + update.UndoneChanges().join(QStringLiteral(", "));
        } else {
            why << QStringLiteral("the update did not start");
        }
    }
    nomi::core::setDbLogSink({});
    // An update that had no connection changes nothing and names nothing:
    // a table it creates tells.
    if (why.isEmpty()) {
        const QString found = db.scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.tables "
                                                       "WHERE table_schema = ? AND table_name = ?"),
                                        {db.name(), QStringLiteral("pendingrowsdone")});
        if (found != QLatin1String("1"))
            why << QStringLiteral("the update made none of its tables (%1)").arg(found);
    }
    if (!why.isEmpty() && !logged.isEmpty())
        why << QStringLiteral("its log: ") + logged.join(QStringLiteral(" | "));
    return why.join(QStringLiteral("; "));
}

}  // namespace dbtest
