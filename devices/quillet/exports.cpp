// The exports of libQuillet.so over the system's HID backend (the socket
// pipe when NOMI_HID_SOCKET_DIR is set).

#include "devices/quillet/quillet.h"
#include "devices/quillet/usbkey.h"

namespace {

nomi::quillet::KeyLibrary library() { return nomi::quillet::KeyLibrary(nomi::platform::hid::Backend::system()); }

} // namespace

extern "C" {

int32_t KeyGetID(uint32_t* id) { return library().keyGetId(id); }

int32_t TeaFunction(const char* inputHex16, char* outputHex17) {
    return library().teaFunction(inputHex16, outputHex17);
}

int32_t USB_CalMac(const uint8_t* data, int32_t length, char* macHex17) {
    return library().calMac(data, length, macHex17);
}

int32_t USB_Issue(uint32_t memberId, uint32_t memberType, uint32_t netbarId, uint8_t value8, int32_t value32) {
    return library().issue(memberId, memberType, netbarId, value8, value32);
}

int32_t USB_Read(char* out1, char* out2, char* out3, char* out4, char* out5, char* out6, char* out7, char* out8,
                 char* out9, char* out10, char* out11, char* out12, char* out13, char* out14, char* out15,
                 char* out16, char* out17, char* out18, char* out19, char* out20, char* out21) {
    char* const outputs[21] = {out1,  out2,  out3,  out4,  out5,  out6,  out7,  out8,  out9,  out10, out11,
                               out12, out13, out14, out15, out16, out17, out18, out19, out20, out21};
    return library().read(outputs);
}

int32_t USB_ReadData(uint8_t* buffer, int32_t length) { return library().readData(buffer, length); }

int32_t USB_WriteData(const uint8_t* data, int32_t length) { return library().writeData(data, length); }

// Kept for callers of the card issuer's namesake; the key has no message
// texts, so the buffer stays as it is.
void rGetMsgByrCode(uint32_t, char*) {}

int32_t wGetVersion(void) { return nomi::quillet::kVersion; }

} // extern "C"
