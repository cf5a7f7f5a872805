#pragma once
// The center's side of the servlet protocol: how the billing center reads a
// request record and writes an answer record. These tables are the
// center's own, written from the protocol description independently of the
// cash register's command tables, so that a width or an order that is
// wrong on one side shows up against the other.

#include <QMap>
#include <QString>
#include <QStringList>

#include <vector>

namespace nomi::sim {

// A request parameter as the center reads it.
struct InParam {
    QString name;
    char kind;        // 'F' fixed, 'L' length-prefixed, 'R' raw
    int width;        // fixed: characters; 'L': digits of the length
    QString rawCount; // 'R': the parameter that counts the lines
    int rawLine = 0;  // 'R': characters of one line
};

// An answer field as the center writes it.
struct OutField {
    QString name;
    char kind; // 'N' number (zero-filled), 'T' text (left, blank-filled),
               // 'L' length-prefixed text, 'C' count of the next block field,
               // 'B' blocks (width per block)
    int width;
};

struct CenterCommand {
    QString wireName;
    std::vector<InParam> request;
    std::vector<OutField> answer;      // after MAC, serialNo, Status
    bool errCodeHeader = false;        // IDCheckCard: ErrCode before Status
    bool macChecked = true;            // false: request MAC not checked
    bool answerSigned = true;          // false: answer MAC is not checked by the client either
    bool zeroSerial = false;           // the request carries serial 0
    bool loginKey = false;             // keyed with the cash register's address
    QString countField;                // list answers: the count
    std::vector<OutField> record;      // list answers: one record (or block)
    bool blocks = false;               // records are blocks of a 'B' field
    bool tail = false;                 // free text after the fields
};

using Values = QMap<QString, QString>;

// The center's command by wire name (with any "ID" prefix); null if unknown.
const CenterCommand* findCenterCommand(const QString& wireName);
const std::vector<CenterCommand>& centerCommands();

// Reads a request record after its MAC and serial; false when the record
// is too short for its parameters.
bool readRequest(const CenterCommand& command, const QString& record, Values& values, QString& error);

// Writes the answer after the MAC: serialNo, Status (and ErrCode), fields,
// records or blocks, tail. Missing numbers are 0, missing texts blank; a
// number given as an empty text is written as blanks.
QString writeAnswer(const CenterCommand& command, const Values& fields, const std::vector<Values>& records,
                    const QString& tail = {});

// Reads an answer (after the MAC) back into values: for the tests of the
// center's tables against the golden answers.
void readAnswer(const CenterCommand& command, const QString& body, Values& fields, std::vector<Values>& records,
                QString& tail);

} // namespace nomi::sim
