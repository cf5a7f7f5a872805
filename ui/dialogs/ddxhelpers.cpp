/*
 * Turns typed text into numbers, returning an empty optional when it does not parse, and gives
 * callers a shared refusal that shows a message and leads the user back to the control.
 */
#include "ui/dialogs/ddxhelpers.h"

#include "core/text/stringcontainer.h"
#include "core/util/helpers.h"
#include "ui/base/appservices.h"

#include <QComboBox>
#include <QLineEdit>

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
    // Blank text is settled here as 0 and does not reach the parser.
    if (text.trimmed().isEmpty())
        return 0;
    return nomi::core::ParseRoundedMoneyText(text);
}

namespace {
bool refuse(QWidget* control, UINT textId, const QString& builtIn)
{
    // The message comes first, so that the focus is set after the box has closed.
    appServices().MsgBox(LoadTextOr(textId, builtIn), MB_OK | MB_ICONEXCLAMATION, true);
    if (control) {
        control->setFocus();
        // A combo box has a line edit only when it is editable; otherwise it just gets the focus.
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
