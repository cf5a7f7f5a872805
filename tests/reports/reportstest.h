#pragma once
// Shared pieces of the report tests.

#include "../support/programapplication.h"
#include <QApplication>
#include <QDateTime>
#include <QString>

namespace nomi::test {

inline void ensureApp()
{
    if (!QApplication::instance()) {
        static int argc = 1;
        static char name[] = "reports_test";
        static char* argv[] = {name, nullptr};
        new testsupport::ProgramApplication(argc, argv);
    }
}

// A whole ShiftInfo element with every attribute, `extra` overriding or
// (with an empty value) removing some: {"Quessel", ""} drops Quessel.
QString shiftInfoXml(const QList<std::pair<QString, QString>>& changes = {});

} // namespace nomi::test
