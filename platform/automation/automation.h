#pragma once
// Automation objects: components that callers create by ProgID (see
// componentregistry.h) and drive by member name or dispatch id.
//
// An object publishes its member table: for every member its name, its
// dispatch id (DISPID), its kind (method, property get, property let) and
// the types of its arguments and result. A property that can be read and
// written has two rows with the same name and DISPID, one per kind.
// Invoke(DISPID, kind, arguments) checks the call against the table before
// the object sees it: an unknown DISPID, a kind the member does not have
// (reading a let-only property), a wrong number of arguments or an argument
// that cannot be taken as the declared type is an error. Values are 32-bit
// signed integers and UTF-16 texts; a text that holds a whole number in the
// 32-bit range is taken where an integer is expected.

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace nomi::platform::automation {

enum class InvokeKind { Method, PropertyGet, PropertyLet };
enum class ValueType { Empty, Int32, Text };

// Empty (no value), a 32-bit integer or a text.
using Value = std::variant<std::monostate, std::int32_t, QString>;

struct MemberInfo {
    QString name;
    std::int32_t dispId = 0;
    InvokeKind kind = InvokeKind::Method;
    QList<ValueType> arguments;
    ValueType result = ValueType::Empty;
};

enum class InvokeError { None, UnknownName, UnknownMember, WrongKind, ArgumentCount, TypeMismatch, Failed };

struct InvokeResult {
    InvokeError error = InvokeError::None;
    QString message; // set with an error
    Value value;     // the result, Empty for none

    bool ok() const { return error == InvokeError::None; }
    static InvokeResult failure(InvokeError error, const QString& message) { return {error, message, {}}; }
};

QString valueToText(const Value& value);
QString kindName(InvokeKind kind);

// The interface a component's object implements. Derive from
// DispatchObject, which checks calls against the member table.
class IDispatchObject {
public:
    virtual ~IDispatchObject() = default;
    virtual QList<MemberInfo> members() const = 0;
    virtual InvokeResult invoke(std::int32_t dispId, InvokeKind kind, const QList<Value>& arguments) = 0;

    // The DISPID of a member by name (case-insensitive), if there is one.
    std::optional<std::int32_t> dispIdOf(const QString& name) const;
    // Invoke by name.
    InvokeResult invoke(const QString& name, InvokeKind kind, const QList<Value>& arguments);
};

class DispatchObject : public IDispatchObject {
public:
    InvokeResult invoke(std::int32_t dispId, InvokeKind kind, const QList<Value>& arguments) final;
    using IDispatchObject::invoke;

protected:
    // Called with a checked call: the member exists with this kind and the
    // arguments have the declared count and types.
    virtual InvokeResult call(const MemberInfo& member, const QList<Value>& arguments) = 0;
};

} // namespace nomi::platform::automation
