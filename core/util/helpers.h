#pragma once
// Helper functions used all over the cashier program: files in GBK and
// UTF-8, filling, alignment and splitting of texts, money texts and
// rounding, the program's two date-time texts, and the local IP and MAC
// address. They hold no state.
//
// Date-time texts: "%Y-%m-%d %H:%M:%S" (yyyy-MM-dd HH:mm:ss) and the
// 14-digit compact form yyyyMMddHHmmss, both in local time.
// Money: amounts are integer cents.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>

namespace nomi::core {

// ---- Folders and files --------------------------------------------------------

// True when the folder exists; otherwise creates it with every missing
// parent and returns whether that worked.
bool CreateDirectoryIfMissing(const QString& folder);

// Whole-file reads and writes. "Ansi" is code page 936 (GBK). Failures to
// open give false.
bool ReadAnsiFile(const QString& path, QString& text);
bool WriteAnsiFile(const QString& path, const QString& text);
bool AppendAnsiFile(const QString& path, const QString& text);
// A byte-order mark stays in the text as the character U+FEFF.
bool ReadUtf8File(const QString& path, QString& text);
// The UTF-8 bytes as text; empty when they are not valid UTF-8.
QString Utf8ToWide(std::string_view utf8);

// Appends the folder to the PATH variable (separated by ':').
void AppendToPathVariable(const QString& folder);

// The folder searched first for the device and vendor libraries that the
// program loads at run time (dlopen by file name); empty: none.
void SetDllSearchDirectory(const QString& folder);
QString GetDllSearchDirectory();

// Whether the process holds the privilege. The one privilege the program
// asks for, "SeSystemtimePrivilege", is the capability to set the clock
// (CAP_SYS_TIME); other names are not known here and give false.
bool EnablePrivilege(const QString& privilegeName);

// Sets the system clock to the local date-time; false when the date-time
// is not valid or the process may not set the clock.
bool SetSystemClock(const QDateTime& localTime);

// Waits ms / 50 rounds of 50 ms, processing the thread's events after each.
void PumpSleep(int milliseconds);

// ---- Texts ---------------------------------------------------------------------

// Longer than n: cut to the first n characters; shorter: fill appended up to n.
void FitStringLength(QString& text, int length, QChar fill);
// Shorter than width: the character inserted in front (inFront) or appended
// up to the width; otherwise unchanged.
void PadString(QString& text, int width, QChar ch, bool inFront);
// Appends as many blanks as the value is shorter than the width, then the value.
void AppendTextRightAligned(QString& text, const QString& value, int width);
void AppendNumberRightAligned(QString& text, int value, int width);
// Trims the text in place and splits it at the delimiter: pieces in order,
// empty ones included, except an empty last piece. An empty text gives no
// element; a text without the delimiter is the only element.
void SplitString(QString& text, QStringList& parts, QChar delimiter);
// base ^ exponent by repeated squaring; for a negative exponent
// 1 / base^-exponent in integer division.
long long IntPow(long long base, int exponent);

// ---- Money -----------------------------------------------------------------------

// Parses a decimal text with at most `decimals` decimals into an integer
// scaled by 10^decimals ("12.5" with 2 gives 1250, "19.99" gives 1999),
// exactly, without floating point. Blanks around the text are ignored.
// Refused (no value, *error says why in the words of the text container
// loaded): an empty text, anything but digits and one '.', a sign, more
// decimals than allowed, a value beyond the range of int.
std::optional<int> ParseScaledInt(const QString& text, int decimals, QString* error = nullptr);
// A money text in cents: ParseScaledInt(text, 2).
std::optional<int> ParseMoneyText(const QString& text, QString* error = nullptr);
// An amount typed by the cashier, in cents: an optional sign, digits with
// an optional '.' and any number of decimals, blanks around; parsed
// exactly and rounded to the cent half away from zero ("1.005" -> 101).
// No value for anything else (empty, letters, a second '.') or beyond int.
std::optional<int> ParseRoundedMoneyText(const QString& text);
// The message a dialog shows for a money text that was refused (text 9102
// of the container loaded, with the text and the reason).
QString moneyTextErrorMessage(const QString& text);

// The value of the leading decimal digits of text.mid(from, length), as a C
// number reader takes them (0 when the piece does not start with a digit).
int LeadingNumber(const QString& text, int from, int length);

// True for an absolute http or https URL with a host: the only links the
// program hands to the desktop to open.
bool IsWebAddress(const QString& url);

// Rounding types of the café (net-bar configuration).
enum RoundType : int {
    kRoundNone = 0,         // a
    kRoundUnitHalfUp = 1,   // to whole units, halves up
    kRoundHalfUnit = 2,     // to half units, nearest
    kRoundUnitDown = 3,     // whole units, down
    kRoundHalfUnitDown = 4, // half units, down
    kRoundHalfUnitFrom40 = 5 // half units, up from 40 cents of a half unit
};
// Rounds an amount in cents by the rounding type. An unknown type leaves
// the amount unrounded and logs the type.
unsigned int RoundAmount(unsigned int amount, int roundType);

// ---- Dates and times ------------------------------------------------------------

// The local time now as "%Y-%m-%d %H:%M:%S" or "%Y%m%d%H%M%S".
QString GetNowText(bool withSeparators);
QString GetDateTimeText(const QDateTime& when, bool withSeparators);
// Removes every '-', ':' and ' '; an empty text gives "00000000000000".
QString MakeCompactTime(const QString& text);
// The date-time of a 14-digit compact text (invalid when it is no real time).
QDateTime ParseCompactTime(const QString& compact);
// The compact text written as "%Y-%m-%d %H:%M:%S" ("0000-00-00 00:00:00"
// when it is no real time).
QString CompactTimeToText(const QString& compact);
// Valid, not null and not the zero date-time (1899-12-30 00:00:00).
bool IsDateTimeSet(const QDateTime& when);
// "%Y-%m-%d %H:%M:%S", or "0000-00-00 00:00:00" when not set.
QString FormatDateTime(const QDateTime& when);

// ---- Network -----------------------------------------------------------------------

struct AdapterAddress {
    QString ip;  // first IPv4 address, "0.0.0.0" when none
    QString mac; // "%02X-%02X-%02X-%02X-%02X-%02X"
};

// The first adapter whose IP begins with "192", "172" or "10.", else the
// first adapter; nullopt for an empty list.
std::optional<AdapterAddress> ChooseLocalAdapter(const QList<AdapterAddress>& adapters);
// The system's adapters (loopback left out), in system order.
QList<AdapterAddress> ListLocalAdapters();
// IP and MAC of the chosen adapter; false (texts untouched) without adapters.
bool GetLocalIpAndMac(QString& ip, QString& mac);

} // namespace nomi::core
