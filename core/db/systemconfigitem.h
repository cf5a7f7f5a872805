/*
 * Holds one record in memory as plain values: setters store what they are given unchecked, and
 * getters hand it back. Text getters return references into the object, so take a copy if the text
 * must outlast a later setter call or Clear().
 */
#pragma once
// CSystemConfigItem: one row of table systemconfig, found by KeyString.

#include <QString>

class CSystemConfigItem {
public:
    CSystemConfigItem() = default;

    // Empties the record for reuse: texts empty, numbers 0.
    void Clear();

    int GetKeyID() const { return m_keyId; }
    void SetKeyID(int v) { m_keyId = v; }
    const QString& GetKeyType() const { return m_keyType; }
    void SetKeyType(const QString& v) { m_keyType = v; }
    const QString& GetKeyName() const { return m_keyName; }
    void SetKeyName(const QString& v) { m_keyName = v; }
    const QString& GetKeyString() const { return m_keyString; }
    void SetKeyString(const QString& v) { m_keyString = v; }
    int GetKeyValue1() const { return m_keyValue1; }
    void SetKeyValue1(int v) { m_keyValue1 = v; }
    int GetKeyValue2() const { return m_keyValue2; }
    void SetKeyValue2(int v) { m_keyValue2 = v; }
    const QString& GetKeyValue3() const { return m_keyValue3; }
    void SetKeyValue3(const QString& v) { m_keyValue3 = v; }
    const QString& GetDescription() const { return m_description; }
    void SetDescription(const QString& v) { m_description = v; }

    // Compares every field, the id and description included: two records alike but for m_keyId 1
    // and 2 are unequal.
    bool operator==(const CSystemConfigItem&) const = default;

private:
    // The constructor and Clear() both rely on these initializers; a number added without one
    // could be left indeterminate.
    int m_keyId = 0;
    QString m_keyType;
    QString m_keyName;
    QString m_keyString;
    int m_keyValue1 = 0;
    int m_keyValue2 = 0;
    QString m_keyValue3;
    QString m_description;
};
