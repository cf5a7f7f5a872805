#pragma once
// CCardListFile: the café's list of prepaid credit cards, the file
// "<work folder>/NomiConfig/cards.txt" (GBK). Line 0 is a header; every
// further line is one card of six comma-separated fields:
//
//     type, class id, card serial, value in yuan, password, expiry
//
// type "ZS" (any case) sets the type flag; class id 99 marks a card that
// the goods sale may use for automatic credit. The expiry is
// "yyyy-MM-dd HH:mm:ss" or "yyyy/M/d H:mm:ss", or either date alone
// (midnight); anything else counts as expired.
//
// One object is one load-use-save cycle: the constructor loads, ReadNext
// walks the cards in a cycle, RemoveCurrent drops a used card, and the
// destructor saves. Several users may work on the file at once (two cash
// registers, a dialog and a goods sale): Save re-reads the file under a
// lock and removes only the lines this object removed, so a card that
// another user removed meanwhile never comes back.
//
// Lines that are not cards (fewer than six fields, empty lines) are
// skipped; their line number is logged, never their text. Load and Save
// read the file's bytes the same way (carriage returns removed, split at
// line feeds, each line decoded alone), and a removed card is found again
// by its line's bytes.
//
// UI thread (one object is not shared between threads).

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace nomi::platform {
class Clock;
}

class CCardListFile {
public:
    // Loads "<work folder>/NomiConfig/cards.txt".
    CCardListFile();
    // Loads the file at path; the clock decides IsNotExpired (null: the
    // system clock).
    explicit CCardListFile(const QString& path, const nomi::platform::Clock* clock = nullptr);
    // Saves.
    ~CCardListFile();

    CCardListFile(const CCardListFile&) = delete;
    CCardListFile& operator=(const CCardListFile&) = delete;

    // Reads the file when it exists (index back to the header). True when
    // the list then holds a header and at least one card line.
    bool Load();

    // Writes the list back when the file still exists: the file as it is
    // now, less the lines this object removed, CRLF between lines and none
    // after the last. False when the file is missing or cannot be written.
    bool Save();

    // Moves to the next card line (after the last one, the first again) and
    // reads its fields. False when the list holds no card line that can be
    // read.
    bool ReadNext();

    // Removes the current card line; the next ReadNext reads the line that
    // followed it. False (nothing removed) before the first ReadNext or on
    // a list without cards.
    bool RemoveCurrent();

    // True while now is before the current card's expiry.
    bool IsNotExpired() const;

    int GetTypeFlag() const { return m_nTypeFlag; }
    int GetClassId() const { return m_nClassId; }
    QString GetCardSerial() const { return m_strCardSerial; }
    int GetAmount() const { return m_nAmount; } // cents
    QString GetPassword() const { return m_strPassword; }
    QDateTime GetExpiry() const { return m_expiry; }
    // The number of lines, the header included.
    int GetCount() const { return int(m_lines.size()); }

    // The expiry of a card line's field; invalid when it is none of the
    // accepted forms.
    static QDateTime ParseExpiry(const QString& text);

private:
    bool readLine(int index);

    QString m_path;
    const nomi::platform::Clock* m_clock = nullptr;

    // The lines, header included, as the file holds them (carriage returns
    // removed) and decoded one by one; index for index the same lines.
    QList<QByteArray> m_lineBytes;
    QStringList m_lines;
    QList<QByteArray> m_removed; // lines removed since the last load or save
    int m_nIndex = 0;
    bool m_bHasCurrent = false; // the current line was read as a card

    int m_nTypeFlag = 0;
    int m_nClassId = 0;
    QString m_strCardSerial;
    QString m_strPassword;
    int m_nAmount = 0;
    QDateTime m_expiry;
};
