#include "members/cards/cardlistfile.h"

#include "core/log/applog.h"
#include "core/util/helpers.h"
#include "core/util/money.h"
#include "core/util/workfolder.h"
#include "platform/text/codepage.h"
#include "platform/text/lockedfile.h"
#include "platform/toolkit/clock.h"

#include <QFile>

namespace {

constexpr int kCardFields = 6;

void cardLog(const QString& text)
{
    CAppLog::GetInstance()->Write(text);
}

// The file's lines as bytes: every carriage return removed (a stray one
// inside a line included), blanks at both ends of the file dropped, split at
// line feeds. Load and Save both read the file through here, so that a line
// means the same card to both; each line is decoded on its own.
QList<QByteArray> splitLines(QByteArray bytes)
{
    bytes.replace('\r', QByteArray());
    bytes = bytes.trimmed();
    return bytes.isEmpty() ? QList<QByteArray>() : bytes.split('\n');
}

// The index of the first entry whose bytes equal the line's (blanks at
// both ends aside), -1 when none.
qsizetype indexOfLine(const QList<QByteArray>& lines, const QByteArray& line)
{
    const QByteArray wanted = line.trimmed();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed() == wanted)
            return i;
    }
    return -1;
}

} // namespace

CCardListFile::CCardListFile() : CCardListFile(nomi::core::workPath(QStringLiteral("NomiConfig/cards.txt")))
{
}

CCardListFile::CCardListFile(const QString& path, const nomi::platform::Clock* clock)
    : m_path(path), m_clock(clock)
{
    Load();
}

CCardListFile::~CCardListFile()
{
    Save();
}

bool CCardListFile::Load()
{
    if (QFile::exists(m_path)) {
        m_nIndex = 0;
        m_bHasCurrent = false;
        m_removed.clear();
        m_lines.clear();
        m_lineBytes.clear();
        QFile file(m_path);
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        if (!file.isOpen() || file.error() != QFileDevice::NoError)
            cardLog(QStringLiteral("cards.txt: the card list cannot be read"));
        m_lineBytes = splitLines(bytes);
        for (const QByteArray& line : std::as_const(m_lineBytes))
            m_lines << nomi::platform::fromAnsi(line);
    }
    return m_lines.size() > 1;
}

bool CCardListFile::Save()
{
    m_nIndex = 0;
    m_bHasCurrent = false;
    if (!QFile::exists(m_path))
        return false;

    // The file as it is now, so that cards other users removed since this
    // object loaded stay removed; only this object's removals are applied,
    // found by the bytes of the removed lines (never by a decoded text,
    // which two different lines may share).
    const QList<QByteArray> removed = m_removed;
    QList<QByteArray> written;
    auto update = [&](const QByteArray& current) -> std::optional<QByteArray> {
        const QList<QByteArray> lines = splitLines(current);
        QList<QByteArray> pending = removed;
        written.clear();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) { // the header is never removed
                const qsizetype at = indexOfLine(pending, lines[i]);
                if (at >= 0) {
                    pending.removeAt(at);
                    continue;
                }
            }
            // Kept lines keep their bytes, so that nothing is re-encoded.
            written << lines[i];
        }
        QByteArray out = written.join("\r\n");
        while (!out.isEmpty() && (out.back() == '\r' || out.back() == '\n'))
            out.chop(1);
        return out;
    };
    nomi::platform::LockedUpdateOptions options;
    options.createIfMissing = false; // a list deleted meanwhile is not recreated
    QString error;
    if (!nomi::platform::updateLockedFile(m_path, update, options, &error)) {
        cardLog(QStringLiteral("cards.txt: the card list was not saved: %1").arg(error));
        return false;
    }
    m_lineBytes = written;
    m_lines.clear();
    for (const QByteArray& line : std::as_const(m_lineBytes))
        m_lines << nomi::platform::fromAnsi(line);
    m_removed.clear();
    return true;
}

bool CCardListFile::ReadNext()
{
    const int count = int(m_lines.size());
    m_bHasCurrent = false;
    if (count < 2)
        return false;
    bool previousEmpty = false;
    // At most one round through the card lines.
    for (int step = 0; step < count - 1; ++step) {
        ++m_nIndex;
        if (m_nIndex >= count) {
            m_nIndex = 1;
            previousEmpty = false;
        }
        const QString& line = m_lines[m_nIndex];
        if (line.isEmpty()) {
            // One empty line between cards is part of the format; a second
            // one in a row is not, but it is skipped all the same.
            if (previousEmpty)
                cardLog(QStringLiteral("cards.txt: line %1 is a second empty line in a row; skipped").arg(m_nIndex + 1));
            previousEmpty = true;
            continue;
        }
        previousEmpty = false;
        if (readLine(m_nIndex)) {
            m_bHasCurrent = true;
            return true;
        }
        // The line number only: the line holds a card password.
        cardLog(QStringLiteral("cards.txt: line %1 has fewer than six fields; skipped").arg(m_nIndex + 1));
    }
    return false;
}

bool CCardListFile::readLine(int index)
{
    QString line = m_lines[index];
    QStringList fields;
    nomi::core::SplitString(line, fields, u',');
    if (fields.size() < kCardFields)
        return false;
    m_nTypeFlag = fields[0].compare(QLatin1String("ZS"), Qt::CaseInsensitive) == 0 ? 1 : 0;
    bool ok = false;
    m_nClassId = fields[1].trimmed().toInt(&ok);
    if (!ok)
        m_nClassId = 0;
    m_strCardSerial = fields[2];
    const std::optional<nomi::core::Money> value = nomi::core::Money::Parse(fields[3]);
    const std::optional<int> cents = value ? value->ToIntCents() : std::nullopt;
    m_nAmount = cents.value_or(0);
    m_strPassword = fields[4];
    m_expiry = ParseExpiry(fields[5]);
    return true;
}

bool CCardListFile::RemoveCurrent()
{
    if (m_lines.size() <= 1 || m_nIndex <= 0 || m_nIndex >= m_lines.size() || !m_bHasCurrent)
        return false;
    m_lines.removeAt(m_nIndex);
    m_removed << m_lineBytes.takeAt(m_nIndex);
    --m_nIndex;
    m_bHasCurrent = false;
    return true;
}

bool CCardListFile::IsNotExpired() const
{
    if (!m_expiry.isValid())
        return false;
    const nomi::platform::Clock& clock = m_clock ? *m_clock : nomi::platform::Clock::system();
    return clock.now() < m_expiry;
}

QDateTime CCardListFile::ParseExpiry(const QString& text)
{
    const QString value = text.trimmed();
    for (const QLatin1String format : {QLatin1String("yyyy-MM-dd HH:mm:ss"), QLatin1String("yyyy/M/d H:mm:ss")}) {
        const QDateTime when = QDateTime::fromString(value, format);
        if (when.isValid())
            return when;
    }
    for (const QLatin1String format : {QLatin1String("yyyy-MM-dd"), QLatin1String("yyyy/M/d")}) {
        const QDate day = QDate::fromString(value, format);
        if (day.isValid())
            return QDateTime(day, QTime(0, 0));
    }
    return QDateTime();
}
