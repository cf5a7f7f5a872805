/*
 * Works out what the texts of a page or a reply ask for. Apart from ResetThrottle, which remembers
 * when it was last marked, the functions carry no result from one call to the next; an empty
 * optional, an invalid URL or an unchanged cell says that there is nothing to apply. LeadingNumber
 * serves both the tags and the exchange rate, and ExchangeDivisor gives a divisor in the form
 * ConvertMoneyCell takes. The present time and the connection come from the caller.
 */
#include "drosk/pagerules.h"

#include "drosk/settings.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <limits>

namespace nomi::drosk {

namespace {

int toShort(double value)
{
    // Counts and places are 16-bit on the pages' side: clamp, then round.
    const double clamped = std::clamp(value, -32768.0, 32767.0);
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The clamp before it keeps the
    // result in range, so 40000 gives 32767.
    return static_cast<int>(std::lround(clamped));
}

// Takes out breaks inside the text as well as at its end, so "TRUE\r\n" compares equal to "TRUE".
QString stripLineBreaks(QString text)
{
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

// Optional sign, digits with at most one decimal point, nothing else.
bool plainDecimal(const QString& text, double* value)
{
    static const QRegularExpression re(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
    if (!re.match(text).hasMatch())
        return false;
    bool ok = false;
    *value = text.toDouble(&ok);
    return ok;
}

} // namespace

double LeadingNumber(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^\\s*([+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return 0;
    const double value = m.captured(1).toDouble();
    // A number too large for a double, such as "1e999", becomes infinite and counts as 0.
    return std::isfinite(value) ? value : 0;
}

MetaPass ReadMetaTags(const QList<MetaTag>& tags)
{
    MetaPass pass;
    for (const MetaTag& tag : tags) {
        const QString name = tag.name.toLower();
        // The prefix is matched in lower case, but the crumb's text is cut from the name as
        // written, so "QuimbrelNews" shows "News".
        if (name.left(8) == QStringLiteral("quimbrel")) {
            pass.crumbs.append({tag.name.mid(8), tag.content});
        } else if (name == QStringLiteral("message")) {
            MessageTag message;
            const qsizetype semi = tag.content.indexOf(QLatin1Char(';'));
            // Without ";" the whole content is the address and the count 0.
            message.url = semi < 0 ? tag.content : tag.content.left(semi);
            // A "blank" address leaves the count at 0 without setting zeroCount. Otherwise
            // "inbox.jsp;3 new" gives the count 3, and a missing or unreadable number counts as 0.
            if (!message.blank()) {
                message.count = semi < 0 ? 0 : toShort(LeadingNumber(tag.content.mid(semi + 1)));
                if (message.count == 0)
                    pass.zeroCount = true;
            }
            pass.message = message;
        } else if (name == QStringLiteral("useexchangerate")) {
            pass.useExchangeRate = tag.content.toLower() == QStringLiteral("true");
        } else if (name == QStringLiteral("advertiseurl")) {
            // An empty tag is skipped and does not clear an advert read earlier.
            if (tag.content.isEmpty())
                continue;
            const QStringList parts = tag.content.split(QLatin1Char(','));
            AdvertTag advert;
            advert.url = parts.at(0);
            advert.left = parts.size() > 1 ? toShort(LeadingNumber(parts.at(1))) : 0;
            // The width is read only from exactly three parts: "a.jsp,10,200" gives left 10 and
            // width 200, while a fourth part leaves the width unset.
            if (parts.size() == 3) {
                const int width = toShort(LeadingNumber(parts.at(2)));
                if (width > 0)
                    advert.width = width;
            }
            pass.advert = advert;
        }
    }
    return pass;
}

QUrl ResolvePortalAddress(const QString& address, const CurrentConnection& connection)
{
    QString text = address.trimmed();
    if (text.isEmpty())
        return {};
    // Only characters allowed in a scheme may stand before the colon, so "list.jsp?t=10:30" is
    // still a relative address, while "news:3" is refused.
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    const QRegularExpressionMatch m = scheme.match(text);
    if (m.hasMatch()) {
        const QString s = m.captured(1).toLower();
        if (s != QStringLiteral("http") && s != QStringLiteral("https"))
            return {};
        const QUrl url(text);
        return url.isValid() && !url.host().isEmpty() ? url : QUrl();
    }
    if (text.startsWith(QLatin1Char('/')))
        text.remove(0, 1);
    // Nothing is put between Path and the text, so Path must bring its own slashes: with "/mgr/",
    // "/a.jsp" ends in "/mgr/a.jsp".
    const QUrl url(connection.Protocol + QStringLiteral("://") + connection.Address + QLatin1Char(':') +
                   QString::number(connection.Port) + connection.Path + text);
    return url.isValid() ? url : QUrl();
}

std::optional<double> ExchangeDivisor(const QString& setting)
{
    double rate = LeadingNumber(setting);
    if (!(rate > 0) || rate == 1)
        return std::nullopt;
    // Lets the rate be given either way round: 0.125 and 8 both give the divisor 8, so the result
    // is above 1.
    if (rate < 1)
        rate = 1 / rate;
    return rate;
}

std::optional<QString> ConvertMoneyCell(const QString& text, double divisor)
{
    const QString cell = text.trimmed();
    if (cell.isEmpty() || !(divisor > 0))
        return std::nullopt;
    // The third character from the end must be the point, which "12.50" meets and "12.5" does not.
    // A cell under three characters uses its first, to keep the index from going negative.
    const QChar mark = cell.size() < 3 ? cell.at(0) : cell.at(cell.size() - 3);
    double value = 0;
    if (mark != QLatin1Char('.') || !plainDecimal(cell, &value))
        return std::nullopt;
    // With the divisor 8, "12.50" becomes 1.5625 and is written "1.56".
    return QString::number(value / divisor, 'f', 2);
}

QStringList ShiftRowTimes(const QStringList& cells, const QDateTime& now)
{
    static const QString full = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    static const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"));
    QStringList out = cells;
    // Stays set for the rest of the row: of 09:00, 07:30 and 10:00 on a past day, the first stays
    // and the others become 15:30 and 18:00.
    bool shifting = false;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const QString text = cells.at(i).trimmed();
        const qsizetype n = text.size();
        // 19 characters is the full form, 17 has a two-digit year and 14 has none, as in "05-01
        // 07:30:00".
        if ((n != 19 && n != 14 && n != 17) || !text.contains(QLatin1Char(' ')) || !text.contains(QLatin1Char(':')))
            continue;
        QString complete = text;
        if (n == 14)
            complete = QString::number(now.date().year()) + QLatin1Char('-') + text;
        else if (n == 17)
            complete = QStringLiteral("20") + text;
        if (!shape.match(complete).hasMatch())
            continue;
        QDateTime when = QDateTime::fromString(complete, full);
        // Keeps the clock reading and only assigns the zone, so that the comparison with `now` is
        // made in the same zone. The validity check comes after it, as a reading may not exist in
        // that zone.
        when.setTimeZone(now.timeZone());
        if (!when.isValid())
            continue;
        if (when.time().hour() < 8)
            shifting = true;
        if (!shifting)
            continue;
        QDateTime moved = when.addSecs(8 * 3600);
        // At 10:00, a 07:30 of the same day would move to 15:30, which is still to come, so it
        // becomes 23:30 of the day before.
        if (moved > now)
            moved = when.addSecs(-8 * 3600);
        const QString written = moved.toString(full);
        // Cuts the century or the year off again, so the cell keeps the form it came in.
        out[i] = n == 19 ? written : n == 17 ? written.mid(2) : written.mid(5);
    }
    return out;
}

bool ReadsAsPhoneNumber(const QString& text)
{
    if (text.size() != 11)
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

ResetThrottle::ResetThrottle(Clock clock) : m_clock(std::move(clock))
{
    if (!m_clock) {
        m_clock = [] {
            // One timer serves every throttle without a clock of its own. It starts at the first
            // use, and only differences between its readings matter.
            static QElapsedTimer timer = [] {
                QElapsedTimer t;
                t.start();
                return t;
            }();
            return timer.elapsed();
        };
    }
}

bool ResetThrottle::mayReset() const
{
    // The first reset is free. After a mark at 5000 the next is refused at 34999 and allowed at
    // 35000. Asking changes nothing; the wait starts with markSent.
    return !m_last || m_clock() - *m_last >= 30000;
}

void ResetThrottle::markSent()
{
    m_last = m_clock();
}

PasswordCheck CheckPasswordChange(const QString& userName, const QString& oldPassword, const QString& newPassword1,
                                  const QString& newPassword2, const QString& realName)
{
    if (userName.isEmpty())
        return {QStringLiteral("请输入用户名称"), false};
    if (newPassword1 != newPassword2)
        return {QStringLiteral("新密码输入不一致!"), false};
    if (newPassword1.trimmed().isEmpty())
        return {QStringLiteral("新密码不能为空!"), false};
    // The same password passes when a real name is given. This is the one refusal that closes the
    // window.
    if (newPassword1 == oldPassword && realName.isEmpty())
        return {QStringLiteral("新旧密码完全一样，操作被取消!"), true};
    return {};
}

ReplyOutcome ChangeReply(const QString& reply)
{
    const QString text = stripLineBreaks(reply);
    if (text.trimmed().compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) == 0)
        return {true, QStringLiteral("密码修改成功!"), true};
    // The message starts after six characters, as in "FALSE:reason"; a shorter reply has none, so
    // a general text stands in.
    if (text.size() < 7)
        return {false, QStringLiteral("密码修改失败!"), true};
    return {false, text.mid(6), true};
}

ReplyOutcome ResetReply(const QString& reply)
{
    const QString text = stripLineBreaks(reply);
    if (text.compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) == 0)
        return {true, QStringLiteral("重置密码功能，请稍后查询手机短信!"), false};
    if (text.left(5).compare(QStringLiteral("FALSE"), Qt::CaseInsensitive) == 0)
        return {false, text.mid(6), true};
    if (!text.isEmpty())
        return {false, QStringLiteral("系统暂不支持此项功能!"), true};
    // HttpPost gives an empty text when a request fails, so an empty reply is shown as a
    // connection failure.
    return {false, QStringLiteral("网络连接失败!"), true};
}

} // namespace nomi::drosk
