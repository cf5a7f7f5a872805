#pragma once
// CIdNumber: a resident identity number in its 15-digit (old) or 18-digit
// form: validity, region codes, birth date, age and sex.

#include <QDate>
#include <QString>

class CIdNumber {
public:
    // Parses the text against today's date (for the age).
    explicit CIdNumber(const QString& text = QString());
    CIdNumber(const QString& text, const QDate& today);

    // Fills the fields; every field is reset first. A 15-digit number is
    // widened to 17 characters by inserting "19" before the birth year;
    // a text of another length than 15 or 18 leaves every field empty.
    void Parse(const QString& text, const QDate& today = QDate::currentDate());

    // 17 characters (widened old number): all digits and a real birth date.
    // 18 characters: the last character equals GetCheckChar() exactly.
    bool IsValid() const;

    // The check character (ISO 7064 MOD 11-2) of the first 17 characters;
    // '\0' when there are fewer than 17.
    QChar GetCheckChar() const;

    // Month and day of the birth date equal those of today.
    bool IsBirthdayToday(const QDate& today = QDate::currentDate()) const;

    int GetProvinceCode() const { return m_region1; }
    int GetCityCode() const { return m_region2; }
    int GetCountyCode() const { return m_region3; }
    // 1 when the sex digit is even (female), 0 when odd (male).
    int GetSex() const { return m_sex; }
    // Calendar year of today minus the birth year; 0 when the birth date is
    // not a real date.
    int GetAge() const { return m_age; }
    // Null when the number carries no real date.
    QDate GetBirthday() const { return m_birthday; }
    // The trimmed number (a 15-digit number widened to 17 characters).
    QString GetNumber() const { return m_number; }

private:
    int m_region1 = 0;
    int m_region2 = 0;
    int m_region3 = 0;
    int m_sex = 0;
    int m_age = 0;
    QDate m_birthday;
    QString m_number;
};
