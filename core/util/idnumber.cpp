#include "core/util/idnumber.h"

#include "core/util/helpers.h"

CIdNumber::CIdNumber(const QString& text) { Parse(text); }

CIdNumber::CIdNumber(const QString& text, const QDate& today) { Parse(text, today); }

void CIdNumber::Parse(const QString& text, const QDate& today) {
    m_region1 = m_region2 = m_region3 = 0;
    m_sex = 0;
    m_age = 0;
    m_birthday = QDate();
    m_number = text.trimmed();
    if (m_number.size() == 15)
        m_number.insert(6, QStringLiteral("19"));
    else if (m_number.size() != 18) {
        m_number.clear();
        return;
    }
    m_region1 = nomi::core::LeadingNumber(m_number, 0, 2);
    m_region2 = nomi::core::LeadingNumber(m_number, 2, 2);
    m_region3 = nomi::core::LeadingNumber(m_number, 4, 2);
    const QDate birthday(nomi::core::LeadingNumber(m_number, 6, 4), nomi::core::LeadingNumber(m_number, 10, 2), nomi::core::LeadingNumber(m_number, 12, 2));
    if (birthday.isValid()) {
        m_birthday = birthday;
        m_age = today.isValid() ? today.year() - birthday.year() : 0;
    }
    m_sex = nomi::core::LeadingNumber(m_number, 16, 1) % 2 == 0 ? 1 : 0;
}

QChar CIdNumber::GetCheckChar() const {
    static const int weights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    static const char checkChars[] = "10X98765432";
    if (m_number.size() < 17)
        return QChar();
    int sum = 0;
    for (int i = 0; i < 17; ++i)
        sum += (m_number.at(i).unicode() - u'0') * weights[i];
    sum %= 11;
    if (sum < 0)
        sum += 11;
    return QLatin1Char(checkChars[sum]);
}

bool CIdNumber::IsValid() const {
    if (m_number.size() == 17) {
        for (QChar c : m_number)
            if (c.unicode() < u'0' || c.unicode() > u'9')
                return false;
        return m_birthday.isValid();
    }
    if (m_number.size() == 18)
        return m_number.at(17) == GetCheckChar();
    return false;
}

bool CIdNumber::IsBirthdayToday(const QDate& today) const {
    return m_birthday.isValid() && today.isValid() && m_birthday.month() == today.month() &&
           m_birthday.day() == today.day();
}
