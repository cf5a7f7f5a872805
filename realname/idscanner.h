#pragma once
// CIdScanner: a thin wrapper over the scanner library (libScandock.so in
// NomiBin), which drives the configured document scanner or ID-card reader.
// The library's seven entries are bound by name when the wrapper opens; a
// missing library or entry makes Open answer 0 (logged). The library is
// loaded through the parts' loader (platform/toolkit/partloader.h) at the
// first scan and kept until the program ends; after a failure it is tried
// again once its file changed. The identity
// record the library fills is turned into texts.
//
// One wrapper per scan: created, opened, used for one document, closed.

#include <QString>

#include <cstdint>
#include <functional>

namespace nomi::realname {

// The identity record's layout (372 bytes of 8-bit texts).
struct ScanRecordField {
    int offset;
    int width;
};
inline constexpr int kScanRecordSize = 372;

class CIdScanner {
public:
    // Document types of the library.
    enum { kFirstGeneration = 10, kSecondGeneration = 11 };

    CIdScanner(QString libraryPath, std::function<void(const QString&)> log);
    ~CIdScanner();
    CIdScanner(const CIdScanner&) = delete;
    CIdScanner& operator=(const CIdScanner&) = delete;

    // The library's OpenDevice; its result (1 = open), 0 without the library.
    int Open();
    // CloseDevice when open (its result), else 0.
    int Close();
    int ScanImage(int type, const QString& imagePath);
    int Recognise(int type, const QString& imagePath);
    int ReadCard(const QString& imagePath);
    void ClearResult();

    int opened = 0;
    int sexFlag = 0;
    QString name, idNumber, nation, birthDate, address, validFrom, validTo, issuer;

    // The sex flag of an id number: 1 when its 17th digit (after widening a
    // 15-digit number with "19" at position 6) is even, else 0.
    static int SexFlagOf(const QString& idNumber);

private:
    struct Api;
    bool bind();
    void fillFrom(const char* record);

    QString m_path;
    std::function<void(const QString&)> m_log;
    Api* m_api = nullptr;
};

} // namespace nomi::realname
