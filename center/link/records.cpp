/*
 * Builds the text record of a request from named parameters and cuts the text of an answer back
 * into named fields. Both lists keep their entries in the order they were added, and that order is
 * the record's layout, so a list is declared first, then filled or decoded, then read by name.
 * Names match without regard to case; adding one twice or using an unknown one ends in tableFault.
 * Entries are flagged as secret or ID number when added, and the spans derived from those flags
 * tell the masking functions which characters of a record to hide in the log.
 */
#include "center/link/records.h"

#include "center/link/centerenv.h"
#include "core/log/logmask.h"

using nomi::center::centerLog;
using nomi::center::centerLogEnabled;
using nomi::center::kLogFields;
using nomi::center::kLogParams;
using nomi::center::tableFault;

namespace {

int findLower(const auto& items, const QString& name)
{
    // Names are short and tables small: a linear search over the lower-case
    // names is cheaper than hashing.
    const QString lower = name.toLower();
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].lowerName == lower)
            return int(i);
    }
    return -1;
}

} // namespace

QString maskRecordForLog(const QString& text, const std::vector<std::pair<int, int>>& secretSpans,
                         const std::vector<std::pair<int, int>>& idSpans, int offset)
{
    QString result = maskSpans(text, secretSpans, offset);
    for (const auto& [start, length] : idSpans) {
        const qsizetype at = qsizetype(start) + offset;
        if (at < 0 || at >= result.size() || length <= 0)
            continue;
        const qsizetype n = qMin<qsizetype>(length, result.size() - at);
        // Later spans are positions in the original text, so the replacement must be exactly n
        // characters long, or everything behind it would be masked in the wrong place.
        result.replace(at, n, nomi::core::cutIdNumberInPlace(QStringView(result).mid(at, n)));
    }
    return result;
}

// The offset moves spans counted from the start of the record to where the record begins inside
// the text: span (4, 3) with offset 10 stars characters 14 to 16. Parts of a span outside the text
// are passed over.
QString maskSpans(const QString& text, const std::vector<std::pair<int, int>>& spans, int offset)
{
    QString result = text;
    for (const auto& [start, length] : spans) {
        for (int i = start + offset; i < start + offset + length && i < result.size(); ++i) {
            if (i >= 0)
                result[i] = QLatin1Char('*');
        }
    }
    return result;
}

// ---- CInputParamList ---------------------------------------------------------

int CInputParamList::AddParam(const QString& name, int fill, unsigned width, int kind)
{
    if (FindParam(name) >= 0)
        tableFault(QStringLiteral("CInputParamList::AddParam Error:%1 Found!").arg(name));
    // The head of an ID number is masked whole, as a secret is.
    const bool head = nomi::core::isIdNumberHead(name);
    // The flags depend on the name alone and are fixed here. An ID number head counts as secret
    // only, so it is never also handled as an ID number.
    params_.push_back({name, name.toLower(), QString(), width, fill, kind,
                       nomi::core::isSecretParameterName(name) || head,
                       !head && nomi::core::personalFieldOf(name) == nomi::core::PersonalField::IdNumber});
    return 1;
}

int CInputParamList::FindParam(const QString& name) const
{
    return findLower(params_, name);
}

// Callers index with the result unchecked, which holds because tableFault does not return.
int CInputParamList::indexOrFault(const QString& name, const char* operation) const
{
    const int index = FindParam(name);
    if (index < 0)
        tableFault(QStringLiteral("CInputParamList::%1 Error:%2 not Found!").arg(QLatin1String(operation), name));
    return index;
}

void CInputParamList::SetValue(const QString& name, const QString& value)
{
    params_[size_t(indexOrFault(name, "SetValue"))].value = value;
}

void CInputParamList::setNumber(const QString& name, const QString& text)
{
    Param& param = params_[size_t(indexOrFault(name, "SetValue"))];
    // The sign takes a place too: -100 needs four characters. After a refusal the parameter keeps
    // its earlier value, and a later number that fits does not clear error_.
    if (param.kind == kParamFixed && param.width > 0 && unsigned(text.size()) > param.width) {
        // Cutting a number changes it (1000000 cents in six digits would go
        // out as 100000): refuse it and keep the request from being sent.
        error_ = QStringLiteral("The value %1 of %2 does not fit its %3 characters.")
                     .arg(text, param.name)
                     .arg(param.width);
        centerLog(QStringLiteral("CInputParamList::SetValue Error:") + error_);
        return;
    }
    param.value = text;
}

void CInputParamList::SetValueUInt(const QString& name, quint32 value)
{
    setNumber(name, QString::number(value));
}

void CInputParamList::SetValueInt(const QString& name, qint32 value)
{
    setNumber(name, QString::number(value));
}

// GetAll and spansOf both rely on this function giving the same text for the same parameter; a
// difference between them would shift the masked spans.
QString CInputParamList::FormatValue(const QString& value, int fill, unsigned width, int kind)
{
    switch (kind) {
    case kParamFixed: {
        if (width == 0)
            return value;
        const qsizetype w = qsizetype(width);
        if (value.size() > w)
            return value.left(w);
        // Padding goes on the left: 42 in six characters becomes 000042 with kFillZero. With
        // another fill a short value stays short, and what follows moves forward.
        if (value.size() < w && (fill == kFillZero || fill == kFillSpace))
            return QString(w - value.size(), fill == kFillZero ? QLatin1Char('0') : QLatin1Char(' ')) + value;
        return value;
    }
    case kParamLengthPrefixed: {
        if (width == 0)
            return {};
        // The prefix counts characters, not bytes: abc with width 4 becomes 0003abc.
        const QString length = QString::number(value.size());
        if (unsigned(length.size()) <= width)
            return QString(qsizetype(width) - length.size(), QLatin1Char('0')) + length + value;
        // When the length has more digits than the prefix, the body is cut to the largest length
        // the prefix can state, so the two still agree: 120 characters with width 2 become 99 and
        // the first 99 characters.
        const QString nines(qsizetype(width), QLatin1Char('9'));
        return nines + value.left(nines.toLongLong());
    }
    case kParamRaw:
        return value;
    default:
        return {};
    }
}

QString CInputParamList::GetValue(const QString& name) const
{
    const Param& p = params_[size_t(indexOrFault(name, "GetValue"))];
    return FormatValue(p.value, p.fill, p.width, p.kind);
}

QString CInputParamList::GetRawValue(const QString& name) const
{
    return params_[size_t(indexOrFault(name, "GetValue"))].value;
}

QString CInputParamList::GetAll() const
{
    const bool log = centerLogEnabled(kLogParams);
    QString result;
    result.reserve(256);
    // The parts are joined without separators, so only the widths and length prefixes tell the
    // reader where one ends.
    for (const Param& p : params_) {
        const QString formatted = FormatValue(p.value, p.fill, p.width, p.kind);
        if (log) {
            centerLog(kLogParams, QStringLiteral("P-%1:%2").arg(p.name, nomi::core::maskLoggedValue(p.name, formatted)));
        }
        result += formatted;
    }
    return result;
}

// Spans are measured on the formatted values and so fit the string GetAll returns, as long as no
// value is set in between. A length prefix is part of the span: a four-character fixed parameter
// followed by the flagged value abcd with prefix width 2 gives (4, 6).
std::vector<std::pair<int, int>> CInputParamList::spansOf(bool Param::*kind) const
{
    std::vector<std::pair<int, int>> spans;
    int offset = 0;
    for (const Param& p : params_) {
        const int length = int(FormatValue(p.value, p.fill, p.width, p.kind).size());
        if (p.*kind)
            spans.emplace_back(offset, length);
        offset += length;
    }
    return spans;
}

std::vector<std::pair<int, int>> CInputParamList::SecretSpans() const
{
    return spansOf(&Param::secret);
}

std::vector<std::pair<int, int>> CInputParamList::IdNumberSpans() const
{
    return spansOf(&Param::idNumber);
}

// ---- CRespFieldList ------------------------------------------------------------

int CRespFieldList::AddRespField(const QString& name, int numeric, unsigned width, int fixed, int repeat)
{
    if (FindField(name) >= 0)
        tableFault(QStringLiteral("CRespFieldList::AddRespField Error:%1 Found!").arg(name));
    const bool head = nomi::core::isIdNumberHead(name);
    fields_.push_back({name, name.toLower(), QString(), width, numeric, fixed, repeat,
                       nomi::core::isSecretParameterName(name) || head,
                       !head && nomi::core::personalFieldOf(name) == nomi::core::PersonalField::IdNumber});
    return 1;
}

int CRespFieldList::FindField(const QString& name) const
{
    return findLower(fields_, name);
}

int CRespFieldList::indexOrFault(const QString& name, const char* operation) const
{
    const int index = FindField(name);
    if (index < 0)
        tableFault(QStringLiteral("CRespFieldList::%1 Error:%2 not Found!").arg(QLatin1String(operation), name));
    return index;
}

void CRespFieldList::SetValue(const QString& name, const QString& value)
{
    fields_[size_t(indexOrFault(name, "SetValue"))].value = value;
}

QString CRespFieldList::GetValueAsString(const QString& name) const
{
    return fields_[size_t(indexOrFault(name, "GetValueAsString"))].value;
}

// Reading stops at the first character that is not a digit, so padded or empty fields need no
// check beforehand: "  -12x" gives -12, and text without leading digits gives 0.
qint64 CRespFieldList::ParseInt(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    int digits = 0;
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        if (digits < 18) // no field is wider; keep the sum from overflowing
            value = value * 10 + (text[i].unicode() - '0');
        ++digits;
    }
    return negative ? -value : value;
}

qint64 CRespFieldList::GetValueAsInt64(const QString& name) const
{
    return ParseInt(GetValueAsString(name));
}

int CRespFieldList::GetValueAsInt(const QString& name) const
{
    // Keeps the low 32 bits, so 4294967295 comes back as -1 and a cast to quint32 restores it.
    return int(quint32(quint64(GetValueAsInt64(name))));
}

// DecodeResp does not write a repeated block whose count is 0, so clearing first is what leaves it
// empty when a list is used again.
void CRespFieldList::ClearValues()
{
    for (Field& f : fields_)
        f.value.clear();
}

// True means that no exception was thrown, not that the text was complete: fields behind its end
// get empty values.
bool CRespFieldList::DecodeResp(QStringView text)
{
    try {
        const bool log = centerLogEnabled(kLogFields);
        secretSpans_.clear();
        idNumberSpans_.clear();
        qsizetype offset = 0;
        auto take = [&](qsizetype n) {
            QStringView taken;
            if (offset < text.size())
                taken = text.mid(offset, qMin(n, text.size() - offset));
            const qsizetype start = offset;
            // Advances by the full width even when the text is shorter: at 8 of 10 characters,
            // taking 5 yields two characters and moves to 13. Later fields then come out empty
            // instead of reading from a wrong place.
            offset += n;
            return std::pair{taken, start};
        };
        auto logField = [&](const Field& f, QStringView cut) {
            if (log)
                centerLog(kLogFields, QStringLiteral("R-%1:%2").arg(f.name, nomi::core::maskLoggedValue(f.name, cut.toString())));
        };
        for (size_t i = 0; i < fields_.size(); ++i) {
            Field& field = fields_[i];
            auto [cut, start] = take(qsizetype(field.width));
            if (!field.fixed) {
                // For a field that is not fixed, the width is that of the length digits, and the
                // body follows them. A negative length counts as 0, since it would move the offset
                // backwards.
                const qint64 length = qMax<qint64>(0, ParseInt(cut));
                auto [body, bodyStart] = take(qsizetype(length));
                field.value = body.trimmed().toString();
                // The span covers the body without its length digits, unlike the request spans. It
                // uses the stated length, which may reach past the text; the masking functions
                // stop at the end.
                if (field.secret)
                    secretSpans_.emplace_back(int(bodyStart), int(length));
                if (field.idNumber)
                    idNumberSpans_.emplace_back(int(bodyStart), int(length));
                logField(field, body);
                continue;
            }
            field.value = cut.trimmed().toString();
            if (field.secret)
                secretSpans_.emplace_back(int(start), int(field.width));
            if (field.idNumber)
                idNumberSpans_.emplace_back(int(start), int(field.width));
            logField(field, cut);
            // The value just read is a row count, and the next entry describes one row, so a
            // repeat field must be added directly before its block. A count of 3 with a row width
            // of 20 takes 60 characters.
            if (field.repeat && i + 1 < fields_.size()) {
                Field& block = fields_[i + 1];
                const qint64 count = ParseInt(field.value);
                if (count > 0) {
                    auto [blocks, blockStart] = take(qsizetype(count) * qsizetype(block.width));
                    // Kept untrimmed, because rows are told apart by position only and a lost
                    // leading blank would shift them all.
                    block.value = blocks.toString();
                    logField(block, blocks);
                } else {
                    logField(block, QStringView());
                }
                // The block has been dealt with here, even when the count is 0, and must not be
                // read again as a field of its own.
                ++i;
            }
        }
        // This is the length the layout called for, so it can be greater than the size of the
        // text.
        consumed_ = int(offset);
        return true;
    } catch (...) {
        // Fields decoded before the exception keep their new values while consumed_ still holds
        // the earlier figure, so after false the list is a mix of both.
        centerLog(QStringLiteral("CRespFieldList::DecodeResp Error."));
        return false;
    }
}
