#pragma once
// CShortDate: a date written as six digits YYMMDD at the start of a text,
// with a two-digit year (00-20 are 2000-2020, 21-99 are 1921-1999).

#include <QDate>
#include <QString>

class CShortDate {
public:
    explicit CShortDate(const QString& text = QString());
    CShortDate(const QString& text, const QDate& today);

    // Fills the fields; every field is reset first.
    void Parse(const QString& text, const QDate& today = QDate::currentDate());

    // Days of the month (Gregorian leap years); 0 for a month outside 1-12.
    static int GetDaysInMonth(int month, int year);

    // The age is not 0.
    bool HasAge() const { return m_age != 0; }

    int GetYear() const { return m_year; }
    int GetMonth() const { return m_month; }
    int GetDay() const { return m_day; }
    int GetAge() const { return m_age; }
    bool IsValid() const { return m_valid != 0; }
    QDate GetDate() const { return m_date; }
    QString GetText() const { return m_text; }
    // "%04d-%02d-%02d" of year, month and day.
    QString FormatDate() const;

private:
    int m_year = 0;
    int m_month = 0;
    int m_day = 0;
    int m_age = 0;
    int m_valid = 0;
    QDate m_date;
    QString m_text;
};
