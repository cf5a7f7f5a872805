/*
 * Reads an ID card through PC/SC and keeps the person, address and photo for the getters. The
 * order of calls is ListReaders, which opens the context and fills the names, then Connect with an
 * index into them, then ReadCard. ReadCard goes through readFilePart, which selects the card
 * application when needed and sends its commands through Transmit. Connect and ReadCard both start
 * with reset, so data of an earlier card does not survive into the next read.
 */
#include "realname/idcard/smartcardidreader.h"

#include "core/log/applog.h"
#include "platform/text/codepage.h"

#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>

#include <QSaveFile>

using namespace nomi::realname::idcard;

namespace {

// Roomy enough for the largest chunk of 254 bytes with its two status bytes.
constexpr int kAnswerBuffer = 512;
constexpr int kReaderListBuffer = 512;
const QByteArray kJpn = QByteArrayLiteral("JPN");

void log(const QString& text)
{
    CAppLog::GetInstance()->Write(text);
}

// Cuts white space at the end only, which removes the padding of fixed-width card fields; leading
// blanks stay.
QString trimmedText(const QByteArray& bytes)
{
    QString text = nomi::platform::fromAnsi(bytes);
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    text.truncate(end);
    return text;
}

} // namespace

CSmartCardIdReader::CSmartCardIdReader() = default;

CSmartCardIdReader::~CSmartCardIdReader()
{
    // Both -1 and 0 mean that there is no context. The card is disconnected first, while the
    // context it was opened in still exists.
    if (m_context != -1 && m_context != 0) {
        disconnect();
        SCardReleaseContext(SCARDCONTEXT(m_context));
    }
}

// The context is made on the first call and kept for later ones; after a failure it is -1, so the
// next call tries again. If listing fails, the names of the previous call stay.
bool CSmartCardIdReader::ListReaders()
{
    if (m_context == -1 || m_context == 0) {
        SCARDCONTEXT context = 0;
        const LONG rc = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context);
        if (rc != SCARD_S_SUCCESS) {
            log(QStringLiteral("CSmartCardIdReader: no PC/SC context (0x%1)").arg(quint32(rc), 8, 16, QLatin1Char('0')));
            m_context = -1;
            return false;
        }
        m_context = long(context);
    }
    char names[kReaderListBuffer] = {};
    DWORD length = sizeof names;
    const LONG rc = SCardListReaders(SCARDCONTEXT(m_context), nullptr, names, &length);
    if (rc != SCARD_S_SUCCESS) {
        log(QStringLiteral("CSmartCardIdReader: no reader list (0x%1)").arg(quint32(rc), 8, 16, QLatin1Char('0')));
        return false;
    }
    m_readerNames.clear();
    // A multi-string: names ending with a zero, an empty name at the end.
    for (DWORD at = 0; at < length && names[at] != '\0' && m_readerNames.size() < kMaxReaders;) {
        const QByteArray name(names + at);
        m_readerNames.append(nomi::platform::fromAnsi(name.left(kMaxReaderName)));
        // Advances by the full name plus its zero, even where the stored name was shortened, so
        // the next name starts at the right byte.
        at += DWORD(name.size()) + 1;
    }
    return true;
}

// Forgets everything read from a card, including which application is selected, but leaves the
// connection and the context alone.
void CSmartCardIdReader::reset()
{
    m_cacheValid = false;
    m_cache.clear();
    m_selectedApp.clear();
    m_photo.clear();
    m_photoPath.clear();
    m_person = {};
    m_address.clear();
}

// Can be called without a connection. The card is left as it is in the reader, neither reset nor
// ejected.
void CSmartCardIdReader::disconnect()
{
    if (m_connected && m_card != 0)
        SCardDisconnect(SCARDHANDLE(m_card), SCARD_LEAVE_CARD);
    m_connected = false;
    m_card = 0;
}

// The old card data and connection are dropped before the index is checked, so a bad index also
// ends the former connection. The index refers to the list of the last successful ListReaders.
bool CSmartCardIdReader::Connect(int index)
{
    reset();
    disconnect();
    if (m_context == -1 || m_context == 0 || index < 0 || index >= m_readerNames.size())
        return false;
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    const QByteArray name = nomi::platform::toAnsi(m_readerNames.at(index));
    // Only T=0 is offered, which is the protocol Transmit names in its request.
    const LONG rc = SCardConnect(SCARDCONTEXT(m_context), name.constData(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0,
                                 &card, &protocol);
    m_connected = rc == SCARD_S_SUCCESS;
    if (m_connected)
        m_card = long(card);
    else
        log(QStringLiteral("CSmartCardIdReader: connect to %1 failed (0x%2)")
                .arg(m_readerNames.at(index))
                .arg(quint32(rc), 8, 16, QLatin1Char('0')));
    return m_connected;
}

// True means that the exchange took place, not that the card agreed: the status word is still at
// the end of the answer for the caller to judge. On failure the answer is empty.
bool CSmartCardIdReader::Transmit(const QByteArray& command, QByteArray& answer)
{
    answer.clear();
    if (!m_connected)
        return false;
    unsigned char buffer[kAnswerBuffer];
    DWORD length = sizeof buffer;
    const LONG rc = SCardTransmit(SCARDHANDLE(m_card), SCARD_PCI_T0,
                                  reinterpret_cast<const unsigned char*>(command.constData()), DWORD(command.size()),
                                  nullptr, buffer, &length);
    if (rc != SCARD_S_SUCCESS) {
        log(QStringLiteral("CSmartCardIdReader: transmit failed (0x%1)").arg(quint32(rc), 8, 16, QLatin1Char('0')));
        return false;
    }
    answer = QByteArray(reinterpret_cast<const char*>(buffer), int(qMin<DWORD>(length, sizeof buffer)));
    return true;
}

bool CSmartCardIdReader::selectApplication()
{
    QByteArray answer;
    if (!Transmit(SelectJpnCommand(), answer) || !IsSelectAccepted(answer)) {
        m_selectedApp.clear();
        return false;
    }
    // Collects the five bytes that the selection left waiting. Their content is not used, and a
    // failure here does not undo the selection.
    Transmit(GetResponseCommand(), answer);
    m_selectedApp = kJpn;
    return true;
}

// Gives exactly length bytes or false; after a failed read, out may hold the chunks that arrived
// before it. ReadCard passes m_cache itself as out, which works because reset has cleared
// m_cacheValid: with the flag set, the cached branch would read from the buffer just emptied.
bool CSmartCardIdReader::readFilePart(int app, int file, int offset, int length, QByteArray& out)
{
    out.clear();
    if (m_selectedApp != kJpn && !selectApplication())
        return false;
    if (m_cacheValid && app == 1 && file == 1) {
        // A range beyond the cached 424 bytes comes out short and is reported as a failure.
        out = m_cache.mid(offset, length);
        return out.size() == length;
    }
    QByteArray answer;
    // The length is announced before the file is selected. SelectInfoCommand takes the file before
    // the application, the reverse of this method's own parameters.
    if (!Transmit(SetLengthCommand(quint16(length)), answer)
        || !Transmit(SelectInfoCommand(quint16(file), quint16(app), quint16(offset), quint16(length)), answer))
        return false;
    // The loop counts the bytes asked for, so an answer shorter than its
    // chunk cannot keep it going; whatever a card answers, no more than the
    // chunk is kept.
    for (int chunk : ReadChunks(length)) {
        if (!Transmit(ReadInfoCommand(quint8(chunk)), answer) || !HasSuccessStatus(answer)) {
            log(QStringLiteral("CSmartCardIdReader: read of file %1 failed at %2 of %3 bytes")
                    .arg(file)
                    .arg(out.size())
                    .arg(length));
            return false;
        }
        // Drops the two status bytes: an answer of 254 bytes to a chunk of 252 adds 252.
        out += answer.left(qMin<qsizetype>(answer.size() - 2, chunk));
    }
    if (out.size() != length) {
        log(QStringLiteral("CSmartCardIdReader: file %1 gave %2 of %3 bytes").arg(file).arg(out.size()).arg(length));
        return false;
    }
    return true;
}

// Only the person file decides the result. The address and the photo are extras, and true is
// returned even if either of them could not be read.
bool CSmartCardIdReader::ReadCard(bool withPhoto, const QString& photoPath)
{
    reset();
    if (!readFilePart(1, 1, 0, kPersonFileSize, m_cache))
        return false;
    // Set only after the complete file has arrived, so a partial read is never served as cached
    // data.
    m_cacheValid = true;
    m_person = ParsePersonFile(m_cache);

    QByteArray file4;
    if (readFilePart(1, 4, 0, kAddressFileSize, file4))
        m_address = AddressText(file4);

    if (withPhoto) {
        // A refused path only prevents the writing; the photo is still read and kept in memory.
        if (photoPath.size() > kMaxPhotoPath)
            log(QStringLiteral("CSmartCardIdReader: photo path longer than %1 characters refused").arg(kMaxPhotoPath));
        else if (!photoPath.isEmpty())
            m_photoPath = photoPath;
        if (readFilePart(1, 2, kPhotoOffset, kPhotoSize, m_photo)) {
            if (!m_photoPath.isEmpty())
                writePhoto(m_photoPath);
        } else {
            // Removes the chunks that came in before the failure, so the photo is either complete
            // or empty.
            m_photo.clear();
        }
    }
    return true;
}

bool CSmartCardIdReader::writePhoto(const QString& path) const
{
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed write
    // leaves an existing photo file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(m_photo) != m_photo.size() || !file.commit()) {
        log(QStringLiteral("CSmartCardIdReader: cannot write the photo to %1").arg(path));
        return false;
    }
    return true;
}

// The getters convert the stored bytes on each call and give empty texts until ReadCard has
// succeeded.
QString CSmartCardIdReader::GetName() const { return trimmedText(m_person.name); }
QString CSmartCardIdReader::GetIdNumber() const { return trimmedText(m_person.idNumber); }
QString CSmartCardIdReader::GetSex() const { return trimmedText(m_person.sex); }
QString CSmartCardIdReader::GetBirthDate() const { return trimmedText(m_person.birthDate); }
QString CSmartCardIdReader::GetRace() const { return trimmedText(m_person.race); }
QString CSmartCardIdReader::GetOldIdNumber() const { return trimmedText(m_person.oldIdNumber); }
QString CSmartCardIdReader::GetBirthPlace() const { return trimmedText(m_person.birthPlace); }
QString CSmartCardIdReader::GetIssueDate() const { return trimmedText(m_person.issueDate); }
QString CSmartCardIdReader::GetCitizenship() const { return trimmedText(m_person.citizenship); }
QString CSmartCardIdReader::GetReligion() const { return trimmedText(m_person.religion); }
// Not trimmed, because the line feeds at the end belong to the six-line form and would be cut as
// white space.
QString CSmartCardIdReader::GetAddress() const { return nomi::platform::fromAnsi(m_address); }
