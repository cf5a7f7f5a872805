// nomi-automation <ProgID> [Name=value ...] [Member [arguments ...]]
//
// Creates the object registered for the ProgID, sets each Name=value
// property (property let) in order, then invokes the member: a method with
// the arguments given, or, for a readable property, reads it and prints
// the value. Values are passed as texts; a whole number is taken where the
// member expects an integer. The application object is made here, so that
// a component may show its windows. Exit status 0, or 1 with a message.

#include "platform/process/newfiles.h"
#include "platform/automation/componentregistry.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>

using namespace nomi::platform::automation;

namespace {

int fail(const QString& message)
{
    std::fprintf(stderr, "nomi-automation: %s\n", message.toLocal8Bit().constData());
    return 1;
}

bool hasKind(const IDispatchObject& object, const QString& name, InvokeKind kind)
{
    for (const MemberInfo& m : object.members())
        if (m.kind == kind && m.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    nomi::platform::keepNewFilesPrivate();
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return fail(QStringLiteral("usage: nomi-automation <ProgID> [Name=value ...] [Member [arguments ...]]"));
    QString error;
    std::unique_ptr<IDispatchObject> object = ComponentRegistry().create(args.first(), &error);
    if (!object)
        return fail(error);
    qsizetype i = 1;
    for (; i < args.size(); ++i) {
        const qsizetype eq = args[i].indexOf(u'=');
        if (eq <= 0)
            break;
        const QString name = args[i].left(eq);
        const InvokeResult r = object->invoke(name, InvokeKind::PropertyLet, {Value(args[i].mid(eq + 1))});
        if (!r.ok())
            return fail(r.message);
    }
    if (i < args.size()) {
        const QString member = args[i];
        QList<Value> arguments;
        for (qsizetype k = i + 1; k < args.size(); ++k)
            arguments << Value(args[k]);
        const InvokeKind kind = hasKind(*object, member, InvokeKind::Method) || !arguments.isEmpty()
                                    ? InvokeKind::Method
                                    : InvokeKind::PropertyGet;
        const InvokeResult r = object->invoke(member, kind, arguments);
        if (!r.ok())
            return fail(r.message);
        if (!std::holds_alternative<std::monostate>(r.value))
            std::printf("%s\n", valueToText(r.value).toLocal8Bit().constData());
    }
    object.reset();
    return 0;
}
