/*
 * Small services for the rest of the program: text files, process settings, string fitting, money,
 * times and network adapters. File contents pass through a code page or UTF-8 decoder on their way
 * to QString, and typed amounts become integers in hundredths without passing through floating
 * point. Times travel as fourteen-digit compact text, which ParseCompactTime and FormatDateTime
 * turn into a readable form. Most functions keep no state, but the search folder is shared under a
 * mutex, and the PATH and clock functions change the whole process or machine.
 */
#include "core/util/helpers.h"

#include "core/log/applog.h"
#include "core/text/stringcontainer.h"
#include "core/util/textformat.h"
#include "platform/text/codepage.h"
#include "platform/text/durablefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QUrl>
#include <QStringDecoder>
#include <QThread>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>

namespace nomi::core {

// ---- Folders and files --------------------------------------------------------

bool CreateDirectoryIfMissing(const QString& folder) {
    if (QFileInfo(folder).isDir())
        return true;
    // Makes missing parent folders too.
    return QDir().mkpath(folder);
}

namespace {

bool readAll(const QString& path, QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bytes = file.readAll();
    // readAll returns what it got even when reading breaks off, so the error state has to be
    // asked; otherwise a cut file would pass as a complete one.
    return file.error() == QFileDevice::NoError;
}

} // namespace

bool ReadAnsiFile(const QString& path, QString& text) {
    QByteArray bytes;
    if (!readAll(path, bytes))
        return false;
    text = platform::fromAnsi(bytes);
    return true;
}

bool WriteAnsiFile(const QString& path, const QString& text) {
    // Saved whole and synced, folder included: what is written here (lists
    // of money and members among them) is on the disk once this returns.
    // As before, the folder must exist: it is not made here.
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
        return false;
    return platform::saveFileDurably(path, platform::toAnsi(text));
}

bool AppendAnsiFile(const QString& path, const QString& text) {
    // Synced like a whole save: the line is on the disk once this returns.
    return platform::appendFileDurably(path, platform::toAnsi(text));
}

bool ReadUtf8File(const QString& path, QString& text) {
    QByteArray bytes;
    if (!readAll(path, bytes))
        return false;
    // With this flag a leading byte-order mark stays in the text as U+FEFF instead of being
    // dropped. Malformed bytes do not make the function fail; they are decoded to replacement
    // characters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    text = decoder.decode(bytes);
    return true;
}

QString Utf8ToWide(std::string_view utf8) {
    // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
    // next call. Any malformed input gives an empty text, so a caller cannot tell it from empty
    // input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
    if (decoder.hasError())
        return QString();
    return text;
}

void AppendToPathVariable(const QString& folder) {
    QByteArray path = qgetenv("PATH");
    // The separator is added only where it is needed: an empty PATH entry would mean the current
    // folder. "/usr/bin" and "/opt/x" give "/usr/bin:/opt/x". A folder that is already listed is
    // added again.
    if (!path.isEmpty() && !path.endsWith(':'))
        path.append(':');
    path.append(QFile::encodeName(folder));
    qputenv("PATH", path);
}

namespace {

std::mutex g_dllFolderMutex;
QString g_dllFolder;

} // namespace

void SetDllSearchDirectory(const QString& folder) {
    // Only remembers the folder for GetDllSearchDirectory; the system's library loader is not
    // told.
    std::lock_guard lock(g_dllFolderMutex);
    g_dllFolder = folder;
}

QString GetDllSearchDirectory() {
    std::lock_guard lock(g_dllFolderMutex);
    return g_dllFolder;
}

// Grants nothing: it reports whether the process already holds the Linux capability to set the
// clock. Any other privilege name gives false.
bool EnablePrivilege(const QString& privilegeName) {
    if (privilegeName.compare(QLatin1String("SeSystemtimePrivilege"), Qt::CaseInsensitive) != 0)
        return false;
    // The effective capability set of this process, from its status file.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    constexpr int kCapSysTime = 25;
    while (!status.atEnd()) {
        const QByteArray line = status.readLine().trimmed();
        if (line.startsWith("CapEff:")) {
            bool ok = false;
            // The mask is hexadecimal. Bit 25 is 0x2000000, so "0000000002000000" gives true; a
            // mask that does not parse gives false.
            const qulonglong caps = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && ((caps >> kCapSysTime) & 1u) != 0;
        }
    }
    return false;
}

bool SetSystemClock(const QDateTime& localTime) {
    if (!EnablePrivilege(QStringLiteral("SeSystemtimePrivilege")) || !localTime.isValid())
        return false;
    timespec ts{};
    // The seconds since the epoch already take the time zone of localTime into account. They carry
    // no milliseconds, so these are added as nanoseconds: 250 ms becomes 250000000.
    ts.tv_sec = static_cast<time_t>(localTime.toSecsSinceEpoch());
    ts.tv_nsec = static_cast<long>(localTime.time().msec()) * 1000000L;
    return clock_settime(CLOCK_REALTIME, &ts) == 0;
}

void PumpSleep(int milliseconds) {
    // Waits in whole steps of 50 ms and drops the rest: 120 waits about 100 ms, and less than 50
    // returns at once without handling events. Event handlers run inside this call, so the
    // caller's state may have changed when it returns.
    for (int round = 0; round < milliseconds / 50; ++round) {
        QThread::msleep(50);
        QCoreApplication::processEvents();
    }
}

// ---- Texts ---------------------------------------------------------------------

void FitStringLength(QString& text, int length, QChar fill) {
    // A negative length empties the text.
    if (length < 0)
        length = 0;
    if (text.size() > length)
        text.truncate(length);
    else
        text.append(QString(length - text.size(), fill));
}

void PadString(QString& text, int width, QChar ch, bool inFront) {
    // A text that is already wide enough is left whole, never cut, unlike in FitStringLength.
    if (text.size() >= width)
        return;
    const QString padding(width - text.size(), ch);
    if (inFront)
        text.prepend(padding);
    else
        text.append(padding);
}

void AppendTextRightAligned(QString& text, const QString& value, int width) {
    // A value wider than the column is appended in full, so the columns after it shift.
    if (value.size() < width)
        text.append(QString(width - value.size(), QLatin1Char(' ')));
    text.append(value);
}

void AppendNumberRightAligned(QString& text, int value, int width) {
    AppendTextRightAligned(text, QString::number(value), width);
}

void SplitString(QString& text, QStringList& parts, QChar delimiter) {
    parts.clear();
    // The caller's text itself is trimmed, not just the parts.
    text = text.trimmed();
    if (text.isEmpty())
        return;
    parts = text.split(delimiter);
    // One closing delimiter does not make an empty last part: "a,b," gives "a" and "b". Only one
    // is dropped, so "a,," still gives "a" and "".
    if (parts.size() > 1 && parts.last().isEmpty())
        parts.removeLast();
}

long long IntPow(long long base, int exponent) {
    const bool negative = exponent < 0;
    // Negating in unsigned arithmetic also works for INT_MIN, whose positive value does not fit an
    // int.
    unsigned int e = negative ? 0u - static_cast<unsigned int>(exponent) : static_cast<unsigned int>(exponent);
    long long result = 1;
    long long b = base;
    // Squares the base for each binary digit of the exponent and multiplies in those that are set:
    // for 10 to the 5th (binary 101), 10 * 10000.
    while (e != 0) {
        if (e & 1u)
            result *= b;
        e >>= 1;
        // The square after the last digit would not be used and could overflow, so it is skipped.
        if (e != 0)
            b *= b;
    }
    // Integer division leaves 0 for a negative exponent unless the base is 1 or -1. A zero base
    // gives 0 instead of dividing by zero.
    if (negative)
        return result == 0 ? 0 : 1 / result;
    return result;
}

// ---- Money -----------------------------------------------------------------------

namespace {

// Why an amount was refused, as the cashier reads it (texts 9103-9108).
QString amountRefusal(int id)
{
    // 9107 is absent because its text needs the number of decimals; ParseScaledInt formats it
    // itself.
    switch (id) {
    case 9103: return LoadTextOr(9103, QStringLiteral("未输入金额"));
    case 9104: return LoadTextOr(9104, QStringLiteral("小数点不止一个"));
    case 9105: return LoadTextOr(9105, QStringLiteral("不允许负数金额"));
    case 9106: return LoadTextOr(9106, QStringLiteral("不是数字"));
    case 9108: return LoadTextOr(9108, QStringLiteral("金额太大"));
    default: return QString();
    }
}

} // namespace

std::optional<int> ParseScaledInt(const QString& text, int decimals, QString* error) {
    auto refuse = [&](const QString& why) -> std::optional<int> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // Up to nine decimals, the scaled value below stays within 64 bits, as the integer part is
    // held to INT_MAX.
    if (decimals < 0 || decimals > 9)
        return refuse(QStringLiteral("unsupported number of decimals")); // a caller's mistake, never typed
    const QString t = text.trimmed();
    if (t.isEmpty())
        return refuse(amountRefusal(9103));
    long long integer = 0;
    long long fraction = 0;
    int fractionDigits = 0;
    int integerDigits = 0;
    bool seenPoint = false;
    for (QChar c : t) {
        const char16_t u = c.unicode();
        if (u == u'.') {
            if (seenPoint)
                return refuse(amountRefusal(9104));
            seenPoint = true;
            continue;
        }
        if (u < u'0' || u > u'9') {
            if (u == u'-')
                return refuse(amountRefusal(9105));
            return refuse(amountRefusal(9106));
        }
        const int digit = u - u'0';
        if (seenPoint) {
            // Extra decimals are refused, not rounded, even when they are zeros: "1.500" fails
            // with two decimals.
            if (++fractionDigits > decimals)
                return refuse(nomi::util::formatText(LoadFormat(9107, QStringLiteral("小数超过%d位")), decimals));
            fraction = fraction * 10 + digit;
        } else {
            ++integerDigits;
            integer = integer * 10 + digit;
            // Checked at each digit, so that a long run of digits cannot overflow the sum.
            if (integer > INT_MAX)
                return refuse(amountRefusal(9108));
        }
    }
    // A lone "." is refused, while ".5" and "5." are accepted.
    if (integerDigits == 0 && fractionDigits == 0)
        return refuse(amountRefusal(9106));
    // Fills up the missing decimals. With two decimals, "19.9" has fraction 9, which becomes 90,
    // and the result is 19 * 100 + 90 = 1990.
    for (int i = fractionDigits; i < decimals; ++i)
        fraction *= 10;
    const long long value = integer * IntPow(10, decimals) + fraction;
    if (value > INT_MAX)
        return refuse(amountRefusal(9108));
    if (error)
        error->clear();
    return static_cast<int>(value);
}

std::optional<int> ParseMoneyText(const QString& text, QString* error) { return ParseScaledInt(text, 2, error); }

// Unlike ParseMoneyText, this takes a sign and any number of decimals, and rounds to hundredths.
// "12.345" gives 1200 + 34 + 1 = 1235. The result is empty for text that is not wholly a number or
// does not fit an int.
std::optional<int> ParseRoundedMoneyText(const QString& input)
{
    const QString text = input.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'-' || text.at(i) == u'+')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    qint64 units = 0;
    int digits = 0;
    for (; i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i, ++digits) {
        units = units * 10 + (text.at(i).unicode() - u'0');
        if (units > std::numeric_limits<int>::max())
            return std::nullopt;
    }
    int cents = 0;
    bool roundUp = false;
    if (i < text.size() && text.at(i) == u'.') {
        ++i;
        int decimals = 0;
        for (; i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i, ++decimals, ++digits) {
            const int digit = text.at(i).unicode() - u'0';
            if (decimals == 0)
                cents += digit * 10;
            else if (decimals == 1)
                cents += digit;
            else if (decimals == 2)
                roundUp = digit >= 5; // exact decimal: the third digit alone decides half or more
        }
    }
    // Anything left over, such as a second point or a unit behind the number, refuses the whole
    // text. So does text without a digit.
    if (digits == 0 || i != text.size())
        return std::nullopt;
    qint64 value = units * 100 + cents + (roundUp ? 1 : 0);
    // The sign is applied after rounding, so halves move away from zero: "-0.005" gives -1.
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return std::nullopt;
    return int(value);
}

QString moneyTextErrorMessage(const QString& text) {
    QString why;
    // Parses again just to learn the reason; a valid amount gives an empty message.
    if (ParseMoneyText(text, &why))
        return QString();
    return nomi::util::formatText(
        LoadFormat(9102, QStringLiteral("“%s”不是有效的金额（%s）：请输入不小于0、最多两位小数的金额，例如19.99。")),
        text.trimmed(), why);
}

// Amounts are in hundredths, so a unit is 100 and a half unit 50. Adding an offset before the
// whole-number division sets where rounding up begins: kRoundUnitHalfUp takes 149 to 100 and 150
// to 200, kRoundHalfUnit takes 124 to 100 and 125 to 150.
unsigned int RoundAmount(unsigned int a, int roundType) {
    switch (roundType) {
    case kRoundNone:
        return a;
    case kRoundUnitHalfUp:
        return (a + 50) / 100 * 100;
    case kRoundHalfUnit:
        return (a + 25) / 50 * 50;
    case kRoundUnitDown:
        return a / 100 * 100;
    case kRoundHalfUnitDown:
        return a / 50 * 50;
    case kRoundHalfUnitFrom40:
        // Rounds up from 40 within each half unit: 139 gives 100, 140 gives 150, and 190 gives
        // 200.
        return (a + 10) / 50 * 50;
    default:
        CAppLog::GetInstance()->Write(
            QStringLiteral("RoundAmount: unknown rounding type %1, amount %2 left unrounded").arg(roundType).arg(a));
        return a;
    }
}

// ---- Dates and times ------------------------------------------------------------

namespace {

const QString kSeparatedFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString kCompactFormat = QStringLiteral("yyyyMMddHHmmss");

// The date that stands for "no time"; IsDateTimeSet treats it like an invalid one.
QDateTime zeroDateTime() { return QDateTime(QDate(1899, 12, 30), QTime(0, 0)); }

} // namespace

QString GetDateTimeText(const QDateTime& when, bool withSeparators) {
    return when.toString(withSeparators ? kSeparatedFormat : kCompactFormat);
}

QString GetNowText(bool withSeparators) { return GetDateTimeText(QDateTime::currentDateTime(), withSeparators); }

QString MakeCompactTime(const QString& text) {
    // Fourteen zeros are the compact form of "not set"; ParseCompactTime turns them into an
    // invalid time, as month 0 does not exist.
    if (text.isEmpty())
        return QStringLiteral("00000000000000");
    QString compact = text;
    compact.remove(QLatin1Char('-')).remove(QLatin1Char(':')).remove(QLatin1Char(' '));
    return compact;
}

QDateTime ParseCompactTime(const QString& compact) {
    // Positions beyond the end read as 0, so "20240131" alone gives midnight of that day.
    auto number = [&](int from, int length) { return LeadingNumber(compact, from, length); };
    const QDate date(number(0, 4), number(4, 2), number(6, 2));
    const QTime time(number(8, 2), number(10, 2), number(12, 2));
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time);
}

QString CompactTimeToText(const QString& compact) { return FormatDateTime(ParseCompactTime(compact)); }

bool IsDateTimeSet(const QDateTime& when) { return when.isValid() && !when.isNull() && when != zeroDateTime(); }

QString FormatDateTime(const QDateTime& when) {
    // An unset or invalid time is written as zeros, so CompactTimeToText also gives zeros for text
    // it cannot read.
    if (!IsDateTimeSet(when))
        return QStringLiteral("0000-00-00 00:00:00");
    return when.toString(kSeparatedFormat);
}

// ---- Network -----------------------------------------------------------------------

std::optional<AdapterAddress> ChooseLocalAdapter(const QList<AdapterAddress>& adapters) {
    if (adapters.isEmpty())
        return std::nullopt;
    for (const AdapterAddress& adapter : adapters) {
        if (adapter.ip.startsWith(QLatin1String("192")) || adapter.ip.startsWith(QLatin1String("172")) ||
            adapter.ip.startsWith(QLatin1String("10.")))
            return adapter;
    }
    return adapters.first();
}

QList<AdapterAddress> ListLocalAdapters() {
    QList<AdapterAddress> adapters;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        if (iface.flags().testFlag(QNetworkInterface::IsLoopBack) || iface.hardwareAddress().isEmpty())
            continue;
        AdapterAddress adapter;
        // Kept when the adapter has no IPv4 address; such an adapter is still listed, and
        // ChooseLocalAdapter can return it if nothing matches.
        adapter.ip = QStringLiteral("0.0.0.0");
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
                adapter.ip = entry.ip().toString();
                break;
            }
        }
        adapter.mac = iface.hardwareAddress().toUpper().replace(QLatin1Char(':'), QLatin1Char('-'));
        adapters.append(adapter);
    }
    return adapters;
}

bool GetLocalIpAndMac(QString& ip, QString& mac) {
    const std::optional<AdapterAddress> chosen = ChooseLocalAdapter(ListLocalAdapters());
    // Without an adapter, ip and mac keep their old contents.
    if (!chosen)
        return false;
    ip = chosen->ip;
    mac = chosen->mac;
    return true;
}

int LeadingNumber(const QString& text, int from, int length) {
    int value = 0;
    const QString piece = text.mid(from, length);
    for (QChar c : piece) {
        // Stops at the first character that is not a digit: "2a" gives 2, while "a2" and an empty
        // piece give 0. There is no overflow check, so length must stay small; ParseCompactTime
        // asks for at most four digits.
        if (c.unicode() < u'0' || c.unicode() > u'9')
            break;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

bool IsWebAddress(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    // Text without a scheme, such as "example/page", parses as a relative address without a host
    // and is refused here.
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace nomi::core
