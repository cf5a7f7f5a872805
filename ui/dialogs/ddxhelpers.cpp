#include "ui/dialogs/ddxhelpers.h"

#include "core/text/stringcontainer.h"
#include "ui/base/appservices.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>

#include <limits>

namespace nomi::ui {

std::optional<int> parseIntText(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<unsigned> parseUIntText(const QString& text)
{
    bool ok = false;
    const unsigned value = text.trimmed().toUInt(&ok, 10);
    return ok ? std::optional<unsigned>(value) : std::nullopt;
}

std::optional<int> parseYuanToCents(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0;
    static const QRegularExpression form(QStringLiteral("^([+-]?)(\\d*)(?:\\.(\\d*))?$"));
    const QRegularExpressionMatch m = form.match(trimmed);
    if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(3).isEmpty()))
        return std::nullopt;
    const QString whole = m.captured(2);
    const QString fraction = m.captured(3);
    // Whole yuan beyond what an int of cents holds are refused.
    if (whole.size() > 9)
        return std::nullopt;
    long long cents = whole.isEmpty() ? 0 : whole.toLongLong() * 100;
    cents += fraction.size() >= 1 ? (fraction[0].digitValue() * 10) : 0;
    cents += fraction.size() >= 2 ? fraction[1].digitValue() : 0;
    if (fraction.size() >= 3 && fraction[2].digitValue() >= 5)
        ++cents;
    if (m.captured(1) == QStringLiteral("-"))
        cents = -cents;
    if (cents > std::numeric_limits<int>::max() || cents < std::numeric_limits<int>::min())
        return std::nullopt;
    return static_cast<int>(cents);
}

namespace {
bool refuse(QWidget* control, UINT textId, const QString& builtIn)
{
    appServices().MsgBox(LoadTextOr(textId, builtIn), MB_OK | MB_ICONEXCLAMATION, true);
    if (control) {
        control->setFocus();
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            edit->selectAll();
        else if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->lineEdit())
            combo->lineEdit()->selectAll();
    }
    return false;
}
} // namespace

bool failIntExchange(QWidget* control)
{
    return refuse(control, 9310, QStringLiteral("请输入一个整数。"));
}

bool failNumberExchange(QWidget* control)
{
    return refuse(control, 9311, QStringLiteral("请输入一个数字。"));
}

} // namespace nomi::ui
