// The exported functions: thin calls into the process's one Issuer.

#include "devices/tolvex/tolvex.h"

#include "devices/tolvex/issuer.h"
#include "devices/tolvex/resultcodes.h"
#include "devices/tolvex/utilities.h"

namespace {

using nomi::tolvex::Environment;
using nomi::tolvex::Issuer;

// Built on the first exported call that needs it and kept until the process ends. These calls
// therefore share one port and one state, and wClose does not destroy the object.
Issuer& issuer() {
    static Issuer instance(Environment::system());
    return instance;
}

} // namespace

extern "C" {

int32_t ConverTime(const char* dateTime14) { return nomi::tolvex::ConvertTimeText(dateTime14); }

int32_t VerifyIdCardNo(const char* idNumber) { return nomi::tolvex::VerifyIdNumber(idNumber); }

// A null buffer is ignored, whatever the code.
void rGetMsgByrCode(uint32_t code, char* text50) {
    if (text50 != nullptr)
        nomi::tolvex::MessageText(code, text50);
}

// The answer is 1 in every case and says nothing about the input; the result is only in macHex17.
int32_t wCalMac(const char* data, char* macHex17, const char* keyHex16, int32_t length) {
    nomi::tolvex::MacHex(data, macHex17, keyHex16, length);
    return 1;
}

void wCalMd5(const char* text, char* md5Hex33) { nomi::tolvex::Md5Hex(text, md5Hex33); }

uint32_t wChangeInsertMsg(int32_t on) { return issuer().ChangeInsertMsg(on); }

void wClose(void) { issuer().Close(); }

// As with wCalMac, the 1 is fixed and the outcome is only in outHex.
int32_t wDes(const char* dataHex, char* outHex, const char* keyHex16, int32_t encrypt) {
    nomi::tolvex::DesHex(dataHex, outHex, keyHex16, encrypt);
    return 1;
}

// The two unnamed values are accepted for the call's signature and not used; the same holds in
// wEmptyTemp and wFix.
uint32_t wEmpty(uint32_t number, uint32_t, uint32_t) { return issuer().Empty(number); }

uint32_t wEmptyTemp(uint32_t number, uint32_t, uint32_t) { return issuer().EmptyTemp(number); }

uint32_t wFix(uint32_t number, uint32_t, uint32_t, const char* numberText) {
    return issuer().Fix(number, numberText);
}

uint16_t wGetVersion(void) { return issuer().Version(); }

uint32_t wInit(int32_t port) { return issuer().Init(port); }

// Only the first four values reach the issuer; the six after ulExpire have no effect.
uint32_t wIssue(uint32_t ulMemberID, uint8_t ucMemberTypeID, uint16_t usNetbarID, uint32_t ulExpire, uint32_t,
                uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    return issuer().Issue(ulMemberID, ucMemberTypeID, usNetbarID, ulExpire);
}

uint32_t wReCalChecksum(uint32_t number, uint32_t, uint32_t, uint8_t value8, uint32_t value24,
                        const char* dateTime) {
    return issuer().ReCalChecksum(number, value8, value24, dateTime);
}

uint32_t wRead42(uint8_t* buffer, int32_t position, int32_t length) {
    return issuer().Read42(buffer, position, length);
}

uint32_t wRead(char* o1, char* o2, char* o3, char* o4, char* o5, char* o6, char* o7, char* o8, char* o9, char* o10,
               char* o11, char* o12, char* o13, char* o14, char* o15, char* o16, char* o17, char* o18, char* o19,
               char* o20, char* o21) {
    // The parameters count from 1 and the array from 0, so o1 is out[0] and o21 is out[20]. Number
    // and date texts need 20 bytes each, o4 needs 17 and o21 needs 16. Any of them may be null.
    char* const out[21] = {o1,  o2,  o3,  o4,  o5,  o6,  o7,  o8,  o9,  o10, o11,
                           o12, o13, o14, o15, o16, o17, o18, o19, o20, o21};
    return issuer().Read(out);
}

uint32_t wReadCustom(uint8_t* custom16) { return issuer().ReadCustom(custom16); }

uint32_t wReadIdCard(char* cardNumber14, uint8_t request) { return issuer().ReadIdCard(cardNumber14, request); }

uint32_t wRewriteBundleInfo(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5, uint32_t a6,
                            uint32_t a7, uint32_t a8, uint32_t a9, uint32_t a10, uint32_t a11, uint32_t a12) {
    // Here a1 is args[0], unlike wWriteCardData, whose array begins with a8.
    const uint32_t args[12] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12};
    return issuer().RewriteBundleInfo(args);
}

uint32_t wRewritePskCardId(const char* pskHex16, uint32_t cardId) {
    return issuer().RewritePskCardId(pskHex16, cardId);
}

// Works on the system clock without the issuer, so it needs no wInit. The unsigned result code is
// only cast to the signed return type.
int32_t wSetDate(const char* dateTime14) {
    return static_cast<int32_t>(nomi::tolvex::SetDateFromText(Environment::system(), dateTime14));
}

int32_t wSetRecvWnd(uint32_t window) { return issuer().SetRecvWnd(window); }

uint32_t wWrite42(const uint8_t* data, int32_t position, int32_t length) {
    return issuer().Write42(data, position, length);
}

// The unnamed seventh value is dropped. The values a8 to a25 fill the 18 places of args in order,
// which is why WriteCardData subtracts 8 from an argument's number; a parameter added or moved
// here would shift every field behind it.
uint32_t wWriteCardData(uint32_t flags, const char* longNumber, uint32_t cardId, uint32_t memberId,
                        uint32_t memberType, uint32_t netbarId, uint32_t, uint32_t a8, uint32_t a9, uint32_t a10,
                        uint32_t a11, uint32_t a12, uint32_t a13, uint32_t a14, uint32_t a15, uint32_t a16,
                        uint32_t a17, uint32_t a18, uint32_t a19, uint32_t a20, uint32_t a21, uint32_t a22,
                        uint32_t a23, uint32_t a24, uint32_t a25) {
    nomi::tolvex::CardData data{flags, longNumber, cardId, memberId, memberType, netbarId,
                                {a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18, a19, a20, a21, a22, a23,
                                 a24, a25}};
    return issuer().WriteCardData(data);
}

// Null is allowed and clears the custom area.
uint32_t wWriteCustom(const uint8_t* custom16) { return issuer().WriteCustom(custom16); }

} // extern "C"
