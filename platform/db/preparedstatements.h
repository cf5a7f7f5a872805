#pragma once
// Internal to the database kit: what a connection keeps for its prepared
// statements (see CADODatabase): the statements themselves by their text,
// each with the columns of its result, and the buffers that bind a
// statement's values and read its rows, used by one statement after
// another.

#include <mysql.h>

#include <QString>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/db/mariadbsupport.h"

namespace nomi::platform::mariadb {

struct PreparedStatement {
    QString text;
    MYSQL_STMT* stmt = nullptr;
    ColumnCache columns;
};

struct StatementKit {
    // The most recently used last.
    std::vector<PreparedStatement> kept;
    ParameterBinding binding;
    StatementRowReader rowReader;

    // The kept statement of `text`, taken out of the list; one without a
    // statement when none is kept.
    PreparedStatement take(const QString& text)
    {
        // The newest first: a statement run again soon is found at once.
        for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
            if (it->text == text) {
                PreparedStatement taken = std::move(*it);
                kept.erase(std::next(it).base());
                return taken;
            }
        }
        return {};
    }

    // Keeps a statement for its next run; the least recently used goes
    // when `limit` are kept (closed on the server too: no answer is
    // awaited).
    void keep(PreparedStatement statement, size_t limit)
    {
        if (kept.size() >= limit) {
            mysql_stmt_close(kept.front().stmt);
            kept.erase(kept.begin());
        }
        kept.push_back(std::move(statement));
    }

    void closeAll()
    {
        for (PreparedStatement& statement : kept)
            mysql_stmt_close(statement.stmt);
        kept.clear();
    }
};

}  // namespace nomi::platform::mariadb
