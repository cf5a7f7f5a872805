#pragma once
// The national ID card as the registration dialog reads it ("读卡"): list
// the readers, connect to the first, read the card without its photo and
// take the holder's fields. The program reads through the PC/SC reader
// (CSmartCardIdReader); a test installs a reader of its own.

#include <QString>

#include <functional>
#include <memory>

namespace nomi::members::reg {

class IIdCardReader {
public:
    virtual ~IIdCardReader() = default;
    // False when the readers cannot be listed.
    virtual bool ListReaders() = 0;
    // The readers found by the last listing.
    virtual int ReaderCount() const = 0;
    virtual bool Connect(int index) = 0;
    // Reads the card (no photo); false when nothing was read.
    virtual bool ReadCard() = 0;
    virtual QString GetIdNumber() const = 0;
    virtual QString GetName() const = 0;
    virtual QString GetSex() const = 0;       // "Male" or "Female"
    virtual QString GetBirthDate() const = 0; // "YYYY-MM-DD"
    virtual QString GetRace() const = 0;
};

using IdCardReaderFactory = std::function<std::unique_ptr<IIdCardReader>()>;

// A new reader: the one installed, else the PC/SC reader.
std::unique_ptr<IIdCardReader> CreateIdCardReader();
// Installs the factory; an empty one restores the PC/SC reader.
void SetIdCardReaderFactory(IdCardReaderFactory factory);

} // namespace nomi::members::reg
