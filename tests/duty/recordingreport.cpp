// A stand-in report component for the tests: its one object, of class
// "Zh" or "En", appends every ShowReport call to the file named by
// DUTY_REPORT_LOG as one JSON line {"class", "kind", "text"}.

#include "platform/automation/automation.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

using namespace nomi::platform::automation;

namespace {

class RecordingUnity : public DispatchObject {
public:
    explicit RecordingUnity(QString className) : className_(std::move(className)) {}
    QList<MemberInfo> members() const override
    {
        return {{QStringLiteral("ShowReport"), 0x60030001, InvokeKind::Method, {ValueType::Int32, ValueType::Text},
                 ValueType::Empty}};
    }

protected:
    InvokeResult call(const MemberInfo&, const QList<Value>& arguments) override
    {
        QFile file(qEnvironmentVariable("DUTY_REPORT_LOG"));
        if (!file.open(QIODevice::Append))
            return InvokeResult::failure(InvokeError::Failed, QStringLiteral("no log"));
        const QJsonObject call{{QStringLiteral("class"), className_},
                               {QStringLiteral("kind"), std::get<std::int32_t>(arguments.at(0))},
                               {QStringLiteral("text"), std::get<QString>(arguments.at(1))}};
        file.write(QJsonDocument(call).toJson(QJsonDocument::Compact) + '\n');
        return {};
    }

private:
    QString className_;
};

} // namespace

extern "C" __attribute__((visibility("default"))) void* NomiCreateObject(const char16_t* className)
{
    const QString name = className ? QString::fromUtf16(className) : QString();
    if (name != QLatin1String("Zh") && name != QLatin1String("En"))
        return nullptr;
    return static_cast<IDispatchObject*>(new RecordingUnity(name));
}
