/*
 * Checks calls on automation objects against their member table before the object's own code runs.
 * A call by name is first turned into a dispatch id and then takes the same path as a call by id.
 * DispatchObject::invoke tests the id, the kind, the argument count and the argument types in that
 * order, and the first test that fails ends the call with an error result. Integers given as text
 * are converted on the way, so call() receives a new list holding the declared types.
 */
#include "platform/automation/automation.h"

#include <limits>

namespace nomi::platform::automation {

// An Empty value gives a null QString, which isEmpty() does not tell apart from an empty text.
QString valueToText(const Value& value)
{
    if (const auto* i = std::get_if<std::int32_t>(&value))
        return QString::number(*i);
    if (const auto* t = std::get_if<QString>(&value))
        return *t;
    return {};
}

QString kindName(InvokeKind kind)
{
    switch (kind) {
    case InvokeKind::Method:
        return QStringLiteral("method");
    case InvokeKind::PropertyGet:
        return QStringLiteral("property get");
    case InvokeKind::PropertyLet:
        return QStringLiteral("property let");
    }
    // Reached only by a value outside the enum; without a default case, compilers can warn when a
    // new kind is not handled.
    return {};
}

// The first row with the name decides. That is enough for a property with a get and a let row, as
// both carry the same id.
std::optional<std::int32_t> IDispatchObject::dispIdOf(const QString& name) const
{
    for (const MemberInfo& m : members())
        if (m.name.compare(name, Qt::CaseInsensitive) == 0)
            return m.dispId;
    return std::nullopt;
}

InvokeResult IDispatchObject::invoke(const QString& name, InvokeKind kind, const QList<Value>& arguments)
{
    const auto id = dispIdOf(name);
    if (!id)
        return InvokeResult::failure(InvokeError::UnknownName, QStringLiteral("Unknown member name \"%1\"").arg(name));
    return invoke(*id, kind, arguments);
}

namespace {

// A whole number in a text: optional blanks, optional sign, digits.
std::optional<std::int32_t> wholeNumber(const QString& text)
{
    const QString t = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
        negative = t[i] == u'-';
        ++i;
    }
    // A blank text or a lone sign has no digits.
    if (i == t.size())
        return std::nullopt;
    qint64 v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < u'0' || t[i] > u'9')
            return std::nullopt;
        v = v * 10 + (t[i].unicode() - u'0');
        // The limit is 2147483648, one above the maximum, because the sign is applied later and
        // -2147483648 is valid. Testing after each digit also keeps a long text from overflowing
        // the qint64.
        if (v > qint64(std::numeric_limits<std::int32_t>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        v = -v;
    // Stops 2147483648 without a minus sign, which the loop let through.
    if (v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(v);
}

} // namespace

InvokeResult DispatchObject::invoke(std::int32_t dispId, InvokeKind kind, const QList<Value>& arguments)
{
    // The local copy must outlive found, which points into it.
    const QList<MemberInfo> table = members();
    const MemberInfo* found = nullptr;
    bool knownId = false;
    for (const MemberInfo& m : table) {
        if (m.dispId != dispId)
            continue;
        // Remembered apart from found, so that an id without the wanted kind is reported as
        // WrongKind and not as UnknownMember.
        knownId = true;
        if (m.kind == kind) {
            found = &m;
            break;
        }
    }
    // The cast shows a negative id as its 32 bits: -1 becomes 0xffffffff.
    const QString hex = QStringLiteral("0x%1").arg(quint32(dispId), 8, 16, QLatin1Char('0'));
    if (!knownId)
        return InvokeResult::failure(InvokeError::UnknownMember, QStringLiteral("Unknown member %1").arg(hex));
    if (!found) {
        QString name;
        for (const MemberInfo& m : table)
            if (m.dispId == dispId)
                name = m.name;
        return InvokeResult::failure(InvokeError::WrongKind,
                                     QStringLiteral("%1 (%2) has no %3").arg(name, hex, kindName(kind)));
    }
    if (arguments.size() != found->arguments.size())
        return InvokeResult::failure(InvokeError::ArgumentCount,
                                     QStringLiteral("%1 takes %2 argument(s), %3 given")
                                         .arg(found->name)
                                         .arg(found->arguments.size())
                                         .arg(arguments.size()));
    QList<Value> checked;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const Value& a = arguments[i];
        const ValueType want = found->arguments[i];
        const auto mismatch = [&] {
            return InvokeResult::failure(InvokeError::TypeMismatch,
                                         QStringLiteral("%1: argument %2 has the wrong type").arg(found->name).arg(i + 1));
        };
        // Conversion goes one way: the text "42" is taken as the integer 42, but an integer is
        // refused where a text is declared.
        if (want == ValueType::Int32) {
            if (const auto* n = std::get_if<std::int32_t>(&a)) {
                checked << *n;
            } else if (const auto* t = std::get_if<QString>(&a)) {
                const auto n = wholeNumber(*t);
                if (!n)
                    return mismatch();
                checked << *n;
            } else {
                return mismatch();
            }
        } else if (want == ValueType::Text) {
            if (!std::holds_alternative<QString>(a))
                return mismatch();
            checked << a;
        } else {
            // An argument declared Empty accepts no value at all.
            return mismatch();
        }
    }
    // The row passed on is the one for this kind, so call() can tell a read from a write of the
    // same id.
    return call(*found, checked);
}

} // namespace nomi::platform::automation
