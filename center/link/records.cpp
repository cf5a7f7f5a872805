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
    params_.push_back({name, name.toLower(), QString(), width, fill, kind, nomi::core::isSecretParameterName(name)});
    return 1;
}

int CInputParamList::FindParam(const QString& name) const
{
    return findLower(params_, name);
}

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

QString CInputParamList::FormatValue(const QString& value, int fill, unsigned width, int kind)
{
    switch (kind) {
    case kParamFixed: {
        if (width == 0)
            return value;
        const qsizetype w = qsizetype(width);
        if (value.size() > w)
            return value.left(w);
        if (value.size() < w && (fill == kFillZero || fill == kFillSpace))
            return QString(w - value.size(), fill == kFillZero ? QLatin1Char('0') : QLatin1Char(' ')) + value;
        return value;
    }
    case kParamLengthPrefixed: {
        if (width == 0)
            return {};
        const QString length = QString::number(value.size());
        if (unsigned(length.size()) <= width)
            return QString(qsizetype(width) - length.size(), QLatin1Char('0')) + length + value;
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
    // A serial of type 1 (a real-name check's) is an ID document's number,
    // whatever its shape: cut in its "P-" line, the packed record and every
    // later line (core/log/logmask.h).
    const int serialType = FindParam(QStringLiteral("serialNumType"));
    const int serial = FindParam(QStringLiteral("serialNum"));
    if (serialType >= 0 && serial >= 0 && params_[size_t(serialType)].value.trimmed() == QLatin1String("1"))
        nomi::core::rememberIdNumber(params_[size_t(serial)].value);
    for (const Param& p : params_) {
        const QString formatted = FormatValue(p.value, p.fill, p.width, p.kind);
        // The request's packed record is logged after this: an ID number
        // in it is cut there too (core/log/logmask.h).
        nomi::core::rememberIdNumberField(p.name, p.value);
        if (log) {
            centerLog(kLogParams, QStringLiteral("P-%1:%2").arg(p.name, nomi::core::maskLoggedValue(p.name, formatted)));
        }
        result += formatted;
    }
    return result;
}

std::vector<std::pair<int, int>> CInputParamList::SecretSpans() const
{
    std::vector<std::pair<int, int>> spans;
    int offset = 0;
    for (const Param& p : params_) {
        const int length = int(FormatValue(p.value, p.fill, p.width, p.kind).size());
        if (p.secret)
            spans.emplace_back(offset, length);
        offset += length;
    }
    return spans;
}

// ---- CRespFieldList ------------------------------------------------------------

int CRespFieldList::AddRespField(const QString& name, int numeric, unsigned width, int fixed, int repeat)
{
    if (FindField(name) >= 0)
        tableFault(QStringLiteral("CRespFieldList::AddRespField Error:%1 Found!").arg(name));
    fields_.push_back({name, name.toLower(), QString(), width, numeric, fixed, repeat, nomi::core::isSecretParameterName(name)});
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
    return int(quint32(quint64(GetValueAsInt64(name))));
}

void CRespFieldList::ClearValues()
{
    for (Field& f : fields_)
        f.value.clear();
}

bool CRespFieldList::DecodeResp(QStringView text)
{
    try {
        const bool log = centerLogEnabled(kLogFields);
        secretSpans_.clear();
        qsizetype offset = 0;
        auto take = [&](qsizetype n) {
            QStringView taken;
            if (offset < text.size())
                taken = text.mid(offset, qMin(n, text.size() - offset));
            const qsizetype start = offset;
            offset += n;
            return std::pair{taken, start};
        };
        auto logField = [&](const Field& f, QStringView cut) {
            // The packed answer is logged after its fields: the ID numbers
            // of the answer are remembered to be cut there and later.
            nomi::core::rememberIdNumberField(f.name, f.value);
            if (log)
                centerLog(kLogFields, QStringLiteral("R-%1:%2").arg(f.name, nomi::core::maskLoggedValue(f.name, cut.toString())));
        };
        for (size_t i = 0; i < fields_.size(); ++i) {
            Field& field = fields_[i];
            auto [cut, start] = take(qsizetype(field.width));
            if (!field.fixed) {
                const qint64 length = qMax<qint64>(0, ParseInt(cut));
                auto [body, bodyStart] = take(qsizetype(length));
                field.value = body.trimmed().toString();
                if (field.secret)
                    secretSpans_.emplace_back(int(bodyStart), int(length));
                logField(field, body);
                continue;
            }
            field.value = cut.trimmed().toString();
            if (field.secret)
                secretSpans_.emplace_back(int(start), int(field.width));
            logField(field, cut);
            if (field.repeat && i + 1 < fields_.size()) {
                Field& block = fields_[i + 1];
                const qint64 count = ParseInt(field.value);
                if (count > 0) {
                    auto [blocks, blockStart] = take(qsizetype(count) * qsizetype(block.width));
                    block.value = blocks.toString();
                    logField(block, blocks);
                } else {
                    logField(block, QStringView());
                }
                ++i;
            }
        }
        consumed_ = int(offset);
        return true;
    } catch (...) {
        centerLog(QStringLiteral("CRespFieldList::DecodeResp Error."));
        return false;
    }
}
