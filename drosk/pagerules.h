#pragma once
// The rules the main window applies to the center's pages, kept free of
// the browser so they can be checked alone: the META tags of a page, the
// addresses its links and tags give, the rewriting of amounts and times in
// its tables, and the small checks of the password services.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace nomi::drosk {

struct CurrentConnection;

// ---- META tags -------------------------------------------------------------

struct MetaTag {
    QString name;
    QString content;
};

struct Breadcrumb {
    QString text;    // the tag name after its first 8 characters
    QString address; // the tag's content, resolved on a click
};

struct MessageTag {
    QString url;     // the part before the first ";"
    int count = 0;   // the number at the start of the part after it
    bool blank() const { return url.compare(QStringLiteral("blank"), Qt::CaseInsensitive) == 0; }
};

struct AdvertTag {
    QString url;
    int left = 0;
    std::optional<int> width; // none: the window's inner width
};

// What one page's META elements ask for, read in document order. A later
// tag of the same kind overrides an earlier one; `zeroCount` records that
// some "message" tag had the count 0 (the counter then turns black).
struct MetaPass {
    QList<Breadcrumb> crumbs;
    std::optional<MessageTag> message;
    bool zeroCount = false;
    std::optional<bool> useExchangeRate;
    std::optional<AdvertTag> advert;
};

MetaPass ReadMetaTags(const QList<MetaTag>& tags);

// The decimal number at the start of a text (spaces before it allowed),
// 0 when there is none.
double LeadingNumber(const QString& text);

// A page's address from a link or tag: http and https addresses as they
// are; other addresses with a scheme ("javascript:", "file:" ..) give an
// invalid URL and are not followed; anything else lies under the current
// connection's server path (one leading "/" dropped).
QUrl ResolvePortalAddress(const QString& address, const CurrentConnection& connection);

// ---- amounts and times -----------------------------------------------------

// The divisor from the "exchangeRate" setting: none when the rate is not
// above 0 or exactly 1; a rate below 1 is inverted.
std::optional<double> ExchangeDivisor(const QString& setting);

// A cell text that is an amount with two decimals ("12.50", "-3.00"),
// divided by `divisor` and written with two decimals; none for any other
// text. Amounts with digit grouping or a currency sign are not amounts.
std::optional<QString> ConvertMoneyCell(const QString& text, double divisor);

// The cells of one table row after the eight-hour shift: once a time of
// the row lies before 08:00, it and every later time of the row move by
// +8 hours, or by -8 hours where +8 would pass `now`. Texts that are no
// time in one of the three forms stay as they are; 14-character times are
// read in the year of `now`.
QStringList ShiftRowTimes(const QStringList& cells, const QDateTime& now);

// ---- password services -----------------------------------------------------

// Exactly 11 ASCII digits.
bool ReadsAsPhoneNumber(const QString& text);

// The 30-second wait between two password resets, on a monotonic clock in
// milliseconds (the wall clock's midnight or a change of the date does not
// count).
class ResetThrottle {
public:
    using Clock = std::function<qint64()>;
    explicit ResetThrottle(Clock clock = {});
    bool mayReset() const;
    void markSent();

private:
    Clock m_clock;
    std::optional<qint64> m_last;
};

// The checks of the password window before the request, in order. An empty
// message lets the request go; `closeWindow` when the window closes after
// the message.
struct PasswordCheck {
    QString message;
    bool closeWindow = false;
};
PasswordCheck CheckPasswordChange(const QString& userName, const QString& oldPassword, const QString& newPassword1,
                                  const QString& newPassword2, const QString& realName);

// The answer to chgpwd.jsp: success, or the message to show.
struct ReplyOutcome {
    bool ok = false;
    QString message;
    bool infoIcon = true;
};
ReplyOutcome ChangeReply(const QString& reply);
// The answer to resetpwd.jsp.
ReplyOutcome ResetReply(const QString& reply);

} // namespace nomi::drosk
