#pragma once
// The two records of a center exchange. A request record is the MAC, the
// serial number and the command's parameters written one after the other
// without separators; an answer record is the MAC, serialNo, Status and the
// command's fields, cut by the command's own table of widths.
//
// CInputParamList holds the ordered parameters of one command and formats
// them; CRespFieldList holds the ordered fields of one answer (or of one
// record of a list answer) and cuts a text into them. Names are matched
// without regard to letter case. Widths count UTF-16 characters: the
// record becomes GBK bytes only in the transport.

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// Kinds of a request parameter.
enum CenterParamKind { kParamFixed = 0, kParamLengthPrefixed = 1, kParamRaw = 2 };
// Fill of a fixed parameter: the character zero or a space (any other
// value adds no fill).
enum CenterParamFill { kFillSpace = 0, kFillZero = 1 };

class CInputParamList {
public:
    // Appends a definition with an empty value; a doubled name is a table
    // fault. Returns 1.
    int AddParam(const QString& name, int fill, unsigned width, int kind);

    // Sets the named parameter's value (an unknown name is a table fault).
    // Text is cut to a fixed parameter's width when it is longer.
    void SetValue(const QString& name, const QString& value);
    // A number written as "%u" / "%d". A number that does not fit the
    // parameter's fixed width is refused: the value is left unchanged and
    // the list records an error, so that the request is not sent.
    void SetValueUInt(const QString& name, quint32 value);
    void SetValueInt(const QString& name, qint32 value);

    // The named parameter's value formatted as in the record.
    QString GetValue(const QString& name) const;
    // The value as it was set.
    QString GetRawValue(const QString& name) const;
    int FindParam(const QString& name) const;
    // All formatted values in definition order; one "P-name:value" log line
    // per parameter (option 0x40), secrets masked.
    QString GetAll() const;
    // Positions of secret parameters inside GetAll()'s text.
    std::vector<std::pair<int, int>> SecretSpans() const;
    // Positions of the parameters that hold an ID number or an account
    // that may be one (core/log/logmask.h: personalFieldOf).
    std::vector<std::pair<int, int>> IdNumberSpans() const;

    int Count() const { return int(params_.size()); }
    QString NameAt(int index) const { return params_[size_t(index)].name; }

    bool HasError() const { return !error_.isEmpty(); }
    QString ErrorText() const { return error_; }
    void ClearError() { error_.clear(); }

    // The formatting rule of one value (Algorithms of the record format).
    static QString FormatValue(const QString& value, int fill, unsigned width, int kind);

private:
    struct Param {
        QString name;
        QString lowerName;
        QString value;
        unsigned width;
        int fill;
        int kind;
        bool secret;
        bool idNumber;
    };
    int indexOrFault(const QString& name, const char* operation) const;
    std::vector<std::pair<int, int>> spansOf(bool Param::*kind) const;
    void setNumber(const QString& name, const QString& text);

    std::vector<Param> params_;
    QString error_;
};

class CRespFieldList {
public:
    // Appends a definition with an empty value; a doubled name is a table
    // fault. Returns 1.
    int AddRespField(const QString& name, int numeric, unsigned width, int fixed, int repeat);

    void SetValue(const QString& name, const QString& value);
    QString GetValueAsString(const QString& name) const;
    // Leading spaces, an optional sign, digits up to the first other
    // character; 0 when there are none. Values beyond 32 bits wrap, as an
    // unsigned 32-bit id read into an int does.
    int GetValueAsInt(const QString& name) const;
    qint64 GetValueAsInt64(const QString& name) const;
    int FindField(const QString& name) const;
    void ClearValues();

    // Cuts the text into the fields in table order. Always true unless the
    // cut itself fails. The text is only read during the call (a record of
    // a list is cut from a view into the whole answer, not from a copy).
    bool DecodeResp(QStringView text);
    // Where the last cut ended (the sum of all widths and lengths taken).
    int ConsumedLength() const { return consumed_; }
    // Positions of secret fields in the text of the last cut.
    const std::vector<std::pair<int, int>>& SecretSpans() const { return secretSpans_; }
    // Positions of the fields that hold an ID number or an account that
    // may be one, in the text of the last cut.
    const std::vector<std::pair<int, int>>& IdNumberSpans() const { return idNumberSpans_; }

    int Count() const { return int(fields_.size()); }
    QString NameAt(int index) const { return fields_[size_t(index)].name; }
    unsigned WidthAt(int index) const { return fields_[size_t(index)].width; }

    static qint64 ParseInt(QStringView text);

private:
    struct Field {
        QString name;
        QString lowerName;
        QString value;
        unsigned width;
        int numeric;
        int fixed;
        int repeat;
        bool secret;
        bool idNumber;
    };
    int indexOrFault(const QString& name, const char* operation) const;

    std::vector<Field> fields_;
    int consumed_ = 0;
    std::vector<std::pair<int, int>> secretSpans_;
    std::vector<std::pair<int, int>> idNumberSpans_;
};

// Copy of text with the given spans replaced by '*'; for log lines.
QString maskSpans(const QString& text, const std::vector<std::pair<int, int>>& spans, int offset = 0);
// A packed record as it may be logged: the secret spans replaced by '*',
// the ID number spans cut in place to their last four characters
// (core/log/logmask.h: cutIdNumberInPlace), each span moved by `offset`.
QString maskRecordForLog(const QString& text, const std::vector<std::pair<int, int>>& secretSpans,
                         const std::vector<std::pair<int, int>>& idSpans, int offset = 0);
