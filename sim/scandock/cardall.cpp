// The stand-in recognition library: libCardAll.so, or with SIM_IDCARDDLL
// libidcarddll.so (its record puts the number at 380 and holds 520 bytes;
// no calibration and no RecogTBZOnlyALL). SIM_LEAN leaves out the optional
// entry point: RecogTBZOnlyALL of CardAll, GetButtonDownType of idcarddll.

#include "sim/scandock/simvendor.h"

#include <cstdint>

using namespace nomi::sim::scandock;

namespace {

#ifdef SIM_IDCARDDLL
// The validTo field runs from 370 up to this offset, so its room follows from it: 380 - 370 = 10
// bytes here, 420 - 370 = 50 bytes in the other layout.
constexpr std::size_t kNumberOffset = 380;
#else
constexpr std::size_t kNumberOffset = 420;
#endif

// Passing a null pointer to a %s conversion is undefined, so the texts that callers hand in go
// through here before they are logged.
const char* text(const char* s) { return s ? s : "(null)"; }

// Shared by the Recog exports. The fixture can replace the result under the export's own name; a
// result other than 0 leaves both the record and the head picture untouched. A null record returns
// 0 early, also without a picture.
int recognise(const char* entry, const char* image, char* record, const char* head) {
    const int result = answer(entry, 0);
    if (result != 0 || record == nullptr)
        return result;
    // Offsets and widths are in bytes of GBK text. put() neither pads nor terminates, so bytes
    // behind a short text keep what the caller had there; the caller has to clear the record
    // first.
    put(record, 0, 40, recordText("name"));
    put(record, 40, 10, recordText("sex"));
    put(record, 50, 20, recordText("nation"));
    put(record, 70, 50, recordText("birthday"));
    put(record, 120, 200, recordText("address"));
    put(record, 320, 50, recordText("validFrom"));
    put(record, 370, kNumberOffset - 370, recordText("validTo"));
    put(record, kNumberOffset, 40, recordText("number"));
    (void)image;
    // The head picture is optional: a null or empty path skips it, and a failed save does not
    // change the result.
    if (head != nullptr && *head != 0)
        writePicture(head, true);
    return 0;
}

} // namespace

SIM_EXPORT int32_t LoadIdcardLibrary() {
    logCall("LoadIdcardLibrary()");
    // Returns 0 unless the fixture's "results" holds a number under this name.
    return answer("LoadIdcardLibrary", 0);
}

SIM_EXPORT int32_t FreeIdcardLibrary() {
    logCall("FreeIdcardLibrary()");
    return 0;
}

#ifndef SIM_IDCARDDLL
SIM_EXPORT int32_t CalibrateScanner() {
    logCall("CalibrateScanner()");
    return 0;
}
#endif

// The mode is only logged. The picture is written only on result 0, so a failure set in the
// fixture leaves no new file behind.
SIM_EXPORT int32_t ScanImageEx(const char* path, int32_t mode) {
    logCall("ScanImageEx(%s, %d)", text(path), mode);
    const int result = answer("ScanImageEx", 0);
    if (result == 0)
        writePicture(path, false);  // a folder that does not exist gets no picture
    return result;
}

SIM_EXPORT int32_t RecogIdcardOnlyALL(const char* image, char* record, int32_t a, int32_t b, int32_t c,
                                      const char* head) {
    logCall("RecogIdcardOnlyALL(%s, %d, %d, %d, %s)", text(image), a, b, c, text(head));
    return recognise("RecogIdcardOnlyALL", image, record, head);
}

SIM_EXPORT int32_t RecogNewIdcardOnlyALL(const char* image, char* record, int32_t a, int32_t c, const char* head) {
    logCall("RecogNewIdcardOnlyALL(%s, %d, %d, %s)", text(image), a, c, text(head));
    return recognise("RecogNewIdcardOnlyALL", image, record, head);
}

SIM_EXPORT int32_t RecogPassPortOnlyALL(const char* image, char* record, int32_t a, int32_t c, const char* head) {
    logCall("RecogPassPortOnlyALL(%s, %d, %d, %s)", text(image), a, c, text(head));
    return recognise("RecogPassPortOnlyALL", image, record, head);
}

#if !defined(SIM_IDCARDDLL) && !defined(SIM_LEAN)
SIM_EXPORT int32_t RecogTBZOnlyALL(const char* image, char* record, int32_t a, int32_t c, const char* head) {
    logCall("RecogTBZOnlyALL(%s, %d, %d, %s)", text(image), a, c, text(head));
    return recognise("RecogTBZOnlyALL", image, record, head);
}
#endif

#if !(defined(SIM_IDCARDDLL) && defined(SIM_LEAN))
// Each call takes one press from the button file, so a press is reported once. Calls that find
// none are not logged, which keeps a polling caller from filling the log.
SIM_EXPORT int32_t GetButtonDownType() {
    const int press = takeButton();
    if (press != 0)
        logCall("GetButtonDownType() = %d", press);
    return press;
}
#endif
