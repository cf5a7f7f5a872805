#pragma once
// The rows of a result as the database kit keeps them: every value read
// whole when the query runs.

#include <QString>

#include <vector>

namespace nomi::platform::mariadb {

struct ResultColumn {
    QString name;          // as the result names it (an alias included)
    QString baseTable;     // the table and column it comes from, if any
    QString baseColumn;
    QString catalog;       // the table's database
    bool isNumber = false; // integer values kept as numbers
    bool isBinary = false;
    bool isDate = false;
    bool isText = false;
};

struct ResultCell {
    QString text;
    long long number = 0;  // integer columns
    bool isNumber = false;
    bool null = true;
};

struct ResultRows {
    std::vector<ResultColumn> columns;
    std::vector<ResultCell> cells;  // row-major
    size_t rows = 0;
};

}  // namespace nomi::platform::mariadb
