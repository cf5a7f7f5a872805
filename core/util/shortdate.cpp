#include "core/util/shortdate.h"

#include "core/util/helpers.h"

CShortDate::CShortDate(const QString& text) { Parse(text); }

CShortDate::CShortDate(const QString& text, const QDate& today) { Parse(text, today); }

int CShortDate::GetDaysInMonth(int month, int year) {
    switch (month) {
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    case 2:
        return ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0) ? 29 : 28;
    default:
        return month >= 1 && month <= 12 ? 31 : 0;
    }
}

void CShortDate::Parse(const QString& text, const QDate& today) {
    m_year = m_month = m_day = m_age = m_valid = 0;
    m_date = QDate();
    m_text = text.trimmed();
    if (m_text.size() < 6)
        return;
    const int yy = nomi::core::LeadingNumber(m_text, 0, 2);
    m_year = yy <= 20 ? 2000 + yy : 1900 + yy;
    const int month = nomi::core::LeadingNumber(m_text, 2, 2);
    if (month == 0 || month > 12)
        return;
    m_month = month;
    const int day = nomi::core::LeadingNumber(m_text, 4, 2);
    if (day == 0 || day > GetDaysInMonth(m_month, m_year))
        return;
    m_day = day;
    m_date = QDate(m_year, m_month, m_day);
    m_age = today.isValid() ? today.year() - m_year : 0;
    m_valid = 1;
}

QString CShortDate::FormatDate() const {
    return QStringLiteral("%1-%2-%3")
        .arg(m_year, 4, 10, QLatin1Char('0'))
        .arg(m_month, 2, 10, QLatin1Char('0'))
        .arg(m_day, 2, 10, QLatin1Char('0'));
}
