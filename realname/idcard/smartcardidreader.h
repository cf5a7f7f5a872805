#pragma once
// CSmartCardIdReader: reads the national identity smart card (application
// "JPN") through PC/SC (pcsc-lite) and any reader: lists the readers,
// connects to one in shared mode with protocol T=0 and reads the person
// (file 1), the address (file 4) and, when asked, the photo (file 2).
//
// The first 424 bytes of file 1 are kept after a read, so the fields are
// taken from memory. ReadCard tells whether file 1 was read: a card without
// the application, or a read that failed, leaves every field empty.
//
// Transmit is the one place a command reaches the card; a test puts its own
// card behind it.

#include "realname/idcard/idcardapdu.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class CSmartCardIdReader {
public:
    // Longest photo path taken, in characters (a longer one is refused).
    static constexpr int kMaxPhotoPath = 259;
    static constexpr int kMaxReaders = 3;
    static constexpr int kMaxReaderName = 127;

    CSmartCardIdReader();
    virtual ~CSmartCardIdReader();

    CSmartCardIdReader(const CSmartCardIdReader&) = delete;
    CSmartCardIdReader& operator=(const CSmartCardIdReader&) = delete;

    // Establishes the context (once) and lists the readers, keeping at most
    // three names. False when no context or no reader list.
    bool ListReaders();
    // Connects to reader `index` (shared, T=0); a card connected before is
    // released first and left in its reader. True when connected.
    bool Connect(int index);
    // Reads the card: the person and the address, and with `withPhoto` the
    // photo, written to `photoPath` when one is given (a temporary file
    // renamed over it). True when file 1 was read; false leaves every field
    // empty.
    bool ReadCard(bool withPhoto, const QString& photoPath = QString());

    // The fields, converted from 8-bit text and right-trimmed.
    QString GetName() const;
    QString GetIdNumber() const;
    QString GetSex() const; // "Male" or "Female"
    QString GetBirthDate() const; // "YYYY-MM-DD"
    QString GetRace() const;
    QString GetOldIdNumber() const;
    QString GetBirthPlace() const;
    QString GetIssueDate() const;
    QString GetCitizenship() const;
    QString GetReligion() const;
    QString GetAddress() const; // six lines, each ending with a line feed

    QStringList GetReaderNames() const { return m_readerNames; }
    bool IsConnected() const { return m_connected; }
    // The photo bytes of the last read (empty without one).
    QByteArray GetPhoto() const { return m_photo; }

protected:
    // Sends one command to the connected card; true with its answer (at most
    // 512 bytes, the status word last). False when the card could not be
    // reached.
    virtual bool Transmit(const QByteArray& command, QByteArray& answer);

private:
    void reset();
    bool selectApplication();
    // Reads `length` bytes of a file from `offset` into `out`; false when
    // the application cannot be selected or a command fails.
    bool readFilePart(int app, int file, int offset, int length, QByteArray& out);
    bool writePhoto(const QString& path) const;
    void disconnect();

    long m_context = -1;
    long m_card = 0;
    bool m_connected = false;
    QByteArray m_cache;
    bool m_cacheValid = false;
    QByteArray m_selectedApp;
    QStringList m_readerNames;
    QString m_photoPath;
    QByteArray m_photo;
    nomi::realname::idcard::IdCardPerson m_person;
    QByteArray m_address;
};
