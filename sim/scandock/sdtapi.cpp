// The stand-in ID-card reader library libSDTAPI.so. The fixture's "card"
// is the card on the reader; "cardMisses" finds fail after each port open
// before the card is found.

#include "sim/scandock/simvendor.h"

#include <cstdint>
#include <cstring>

using namespace nomi::sim::scandock;

namespace {

// Finds that have failed since the last SDT_OpenPort; compared with the fixture's "cardMisses".
int g_misses = 0;

// The card text: UTF-16 characters at fixed places, padded with blanks.
void cardFields(unsigned char* out) {
    struct Field {
        const char* name;
        int width;
    };
    // The widths count UTF-16 units and add up to 110. Order and widths fix each place: birthday
    // follows 15 + 1 + 2 = 18 units and so starts at byte 36.
    const Field fields[] = {{"name", 15},     {"sex", 1},       {"nation", 2},     {"birthday", 8}, {"address", 35},
                            {"number", 18},   {"authority", 15}, {"validFrom", 8}, {"validTo", 8}};
    int at = 0;
    for (const Field& f : fields) {
        // left() cuts a long value and leftJustified() pads a short one, so each field takes
        // exactly its width and the later ones stay in place.
        QString value = cardText(f.name).left(f.width);
        value = value.leftJustified(f.width, QLatin1Char(' '));
        for (QChar c : value) {
            // Low byte first, whatever the byte order of the machine.
            out[2 * at] = static_cast<unsigned char>(c.unicode() & 0xFF);
            out[2 * at + 1] = static_cast<unsigned char>(c.unicode() >> 8);
            ++at;
        }
    }
    // Blanks fill units 110 to 127, completing the 256 bytes that SDT_ReadBaseMsg reports.
    for (; at < 128; ++at) {
        out[2 * at] = ' ';
        out[2 * at + 1] = 0;
    }
}

} // namespace

SIM_EXPORT int32_t SDT_OpenPort(int32_t port) {
    logCall("SDT_OpenPort(%d)", port);
    // Every open starts the count of misses again, even when the fixture makes the open itself
    // fail.
    g_misses = 0;
    return answer("SDT_OpenPort", 0x90);
}

SIM_EXPORT int32_t SDT_ClosePort(int32_t port) {
    logCall("SDT_ClosePort(%d)", port);
    return 0x90;
}

SIM_EXPORT int32_t SDT_StartFindIDCard(int32_t port, unsigned char* out, int32_t flag) {
    logCall("SDT_StartFindIDCard(%d, %d)", port, flag);
    if (out != nullptr)
        std::memset(out, 0, 4);
    const int misses = fixture().value(QStringLiteral("cardMisses")).toInt(0);
    // With "cardMisses" 2, the first two finds after an open return 0x80 and the third returns
    // 0x9F. A result set in the fixture counts only once the misses are used up.
    if (g_misses < misses) {
        ++g_misses;
        return 0x80;
    }
    return answer("SDT_StartFindIDCard", 0x9F);
}

SIM_EXPORT int32_t SDT_SelectIDCard(int32_t port, unsigned char* out, int32_t flag) {
    logCall("SDT_SelectIDCard(%d, %d)", port, flag);
    if (out != nullptr)
        std::memset(out, 0, 4);
    return answer("SDT_SelectIDCard", 0x90);
}

// On a result other than 0x90 the buffers and lengths stay untouched. Otherwise the caller must
// provide 256 bytes for the text and 1024 for the photo; neither pointer is checked.
SIM_EXPORT int32_t SDT_ReadBaseMsg(int32_t port, unsigned char* text, uint32_t* textLength, unsigned char* photo,
                                   uint32_t* photoLength, int32_t flag) {
    logCall("SDT_ReadBaseMsg(%d, %d)", port, flag);
    const int result = answer("SDT_ReadBaseMsg", 0x90);
    if (result != 0x90)
        return result;
    cardFields(text);
    *textLength = 256;
    // A fixed pattern instead of a picture, so a test can compare the bytes: byte 0 is 3, byte 36
    // is 255 and byte 37 wraps round to 6.
    for (int i = 0; i < 1024; ++i)
        photo[i] = static_cast<unsigned char>(i * 7 + 3);
    *photoLength = 1024;
    return result;
}
