#include "mainwnd/duty/shiftnames.h"

#include "core/config/cashierconfig.h"
#include "core/text/stringcontainer.h"

namespace nomi::mainwnd {

namespace {
// The settings' built-in names and the texts that show them.
const char16_t* const kBuiltIn[3] = {u"早班", u"中班", u"晚班"};
constexpr int kNameTexts[3] = {9400, 9401, 9402};
} // namespace

QString ShownShiftName(const QString& stored, int shift)
{
    if (shift < 1 || shift > 3)
        return stored;
    const QString builtIn = QString::fromUtf16(kBuiltIn[shift - 1]);
    return stored == builtIn ? LoadTextOr(kNameTexts[shift - 1], builtIn) : stored;
}

QString ConfiguredShiftName(const CCashierConfig& config, int shift)
{
    switch (shift) {
    case 1: return config.GetShiftName1();
    case 2: return config.GetShiftName2();
    case 3: return config.GetShiftName3();
    default: return QString();
    }
}

QString ShiftName(const CCashierConfig& config, int shift)
{
    return ShownShiftName(ConfiguredShiftName(config, shift), shift);
}

} // namespace nomi::mainwnd
