// The stand-in libIDRCore.so. SIM_LEAN leaves out Get_ColorPic and
// Get_TermbData.

#include "sim/scandock/simvendor.h"

#include "platform/text/codepage.h"

#include <QFile>

#include <cstdint>
#include <cstring>

using namespace nomi::sim::scandock;

namespace {

// Keeps null pointers away from the %s conversions of the call log.
const char* text(const char* s) { return s ? s : "(null)"; }

// The person's fields `step` bytes apart in the order of the record.
void fill(char* record, std::size_t first, std::size_t step, const std::size_t order[9]) {
    // order[i] is the slot of fields[i], so this list and the callers' order tables must keep the
    // same sequence. The validity takes two entries, its start and its end. A field starts at
    // first + order[i] * step and is cut at step bytes.
    const char* fields[9] = {"name", "sex", "birthday", "nation", "validFrom", "validTo", "address", "number",
                             "authority"};
    for (int i = 0; i < 9; ++i)
        put(record, first + order[i] * step, step, recordText(fields[i]));
}

} // namespace

SIM_EXPORT int32_t Device_Open() {
    logCall("Device_Open()");
    return answer("Device_Open", 0);
}

SIM_EXPORT int32_t Device_Close() {
    logCall("Device_Close()");
    return 0;
}

// The kind is only logged and does not alter the picture. The grey picture is written only when
// the result is 0.
SIM_EXPORT int32_t Get_IdcPic(int32_t kind, const char* bitmap) {
    logCall("Get_IdcPic(%d, %s)", kind, text(bitmap));
    const int result = answer("Get_IdcPic", 0);
    if (result == 0)
        writePicture(bitmap, false);
    return result;
}

SIM_EXPORT int32_t Get_MiscPic(int32_t kind, const char* bitmap) {
    logCall("Get_MiscPic(%d, %s)", kind, text(bitmap));
    const int result = answer("Get_MiscPic", 0);
    if (result == 0)
        writePicture(bitmap, false);
    return result;
}

#ifndef SIM_LEAN
// Differs from the two exports above in writing the red picture, so a test can tell which call
// made a file.
SIM_EXPORT int32_t Get_ColorPic(int32_t kind, const char* bitmap, const char* empty) {
    logCall("Get_ColorPic(%d, %s, \"%s\")", kind, text(bitmap), text(empty));
    const int result = answer("Get_ColorPic", 0);
    if (result == 0)
        writePicture(bitmap, true);
    return result;
}
#endif

// The scanned path is only logged: the data comes from the fixture whether or not that file
// exists. On a result other than 0 neither the record nor the head picture is written.
SIM_EXPORT int32_t Get_IdcData(int32_t kind, const char* scanned, const char* empty, const char* head, char* record) {
    logCall("Get_IdcData(%d, %s, \"%s\", %s)", kind, text(scanned), text(empty), text(head));
    const int result = answer("Get_IdcData", 0);
    if (result != 0)
        return result;
    // name, sex, birthday, nation, validity, address, number, authority
    const std::size_t order[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Slots count from 1 here, so the first 256 bytes stay untouched: name starts at 256, sex at
    // 512 and authority at 9 * 256 = 2304. The record must hold 2560 bytes.
    fill(record, 0, 256, order);
    writePicture(head, true);
    return 0;
}

SIM_EXPORT int32_t BmpToJpg(const char* bitmap, const char* jpeg) {
    logCall("BmpToJpg(%s, %s)", text(bitmap), text(jpeg));
    const int result = answer("BmpToJpg", 0);
    if (result != 0)
        return result;
    // Here a real failure shows: a bitmap that cannot be loaded, or a JPEG that cannot be saved,
    // gives -1 even though the fixture asked for success.
    return toJpeg(bitmap, jpeg) ? 0 : -1;
}

#ifndef SIM_LEAN
SIM_EXPORT int32_t Get_TermbData(const char* head, char* record) {
    logCall("Get_TermbData(%s)", text(head));
    const int result = answer("Get_TermbData", 0);
    if (result != 0)
        return result;
    // name 0, sex 128, birthday 384, nation 256, validity 896/1024,
    // address 512, number 640, authority 768
    const std::size_t order[9] = {0, 1, 3, 2, 7, 8, 4, 5, 6};
    // Slots count from 0 here: birthday, third in the list, has slot 3 and lands at 3 * 128 = 384.
    // The last slot is 8, so the record must hold 9 * 128 = 1152 bytes.
    fill(record, 0, 128, order);
    writePicture(head, true);
    return 0;
}
#endif

// The fixture's "errorText" replaces the text for every code; without it code 5 gives "错误5". The
// "results" of the fixture have no effect on this export.
SIM_EXPORT int32_t Format_ErrMsg(int32_t code, char* message) {
    logCall("Format_ErrMsg(%d)", code);
    const QJsonValue v = fixture().value(QStringLiteral("errorText"));
    const std::string gbk = nomi::platform::toAnsiString(
        v.isString() ? v.toString() : QStringLiteral("错误%1").arg(code));
    // The buffer holds 512 bytes.
    const std::size_t n = std::min<std::size_t>(gbk.size(), 511);
    // At most 511 bytes are copied, which leaves room for the terminating zero.
    std::memcpy(message, gbk.data(), n);
    message[n] = 0;
    return 0;
}
