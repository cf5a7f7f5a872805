/*
 * Finds the characters a gbk column cannot hold by converting each one to the code page and
 * looking for the replacement '?'. CharactersOutsideGbk collects them, and OutsideGbkWords puts
 * them into the message for the cashier.
 */
#include "core/text/gbkfit.h"

#include "core/text/stringcontainer.h"
#include "core/util/textformat.h"
#include "platform/text/codepage.h"

#include <QList>

namespace nomi::core {

namespace {

constexpr char32_t kEuroSign = 0x20AC;

bool fitsGbk(char32_t codePoint)
{
    if (codePoint > 0xFFFF || codePoint == kEuroSign)
        return false;
    // A real question mark converts to "?" as well, so it must be accepted before the comparison
    // below.
    if (codePoint == U'?')
        return true;
    // The code page turns what it has no code for into '?'.
    const char16_t unit = char16_t(codePoint);
    return nomi::platform::utf16ToAnsi(std::u16string_view(&unit, 1)) != "?";
}

} // namespace

QString CharactersOutsideGbk(const QString& text)
{
    QString outside;
    // Whole code points, so that a surrogate pair is tested and reported as one character.
    const QList<uint> codePoints = text.toUcs4();
    for (uint codePoint : codePoints) {
        if (fitsGbk(char32_t(codePoint)))
            continue;
        const QString character = QString::fromUcs4(reinterpret_cast<const char32_t*>(&codePoint), 1);
        if (!outside.contains(character))
            outside += character;
    }
    return outside;
}

QString OutsideGbkWords(const QString& field, const QString& characters)
{
    QString name = field;
    name.remove(u'&');
    name = name.trimmed();
    // "&Name:" becomes "Name"; several closing colons are all removed.
    while (name.endsWith(u'\uFF1A') || name.endsWith(u':'))
        name.chop(1);
    return nomi::util::formatText(
        LoadFormat(9900, QStringLiteral("“%s”含有网吧数据库存不下的字符：%s\r\n"
                                        "数据库只能保存GBK字符集内的字符，请改写这些字符（例如用拼音代替）后再试。")),
        name.trimmed(), characters);
}

} // namespace nomi::core
