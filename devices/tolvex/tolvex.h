#pragma once
/* libTolvex.so: the card issuer of the café's cashier desk.
 *
 * Plain C functions with fixed-width types; texts are 8-bit GBK in buffers
 * the caller owns. Device functions return result codes: 1 success, the
 * others as rGetMsgByrCode describes them. Call wInit first, wSetRecvWnd
 * after it, then any device function, and wClose last; the crypto and text
 * functions need no issuer.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Ordinals 1 to 26, in this order. */
int32_t ConverTime(const char* dateTime14);
int32_t VerifyIdCardNo(const char* idNumber);
void rGetMsgByrCode(uint32_t code, char* text50);
int32_t wCalMac(const char* data, char* macHex17, const char* keyHex16, int32_t length);
void wCalMd5(const char* text, char* md5Hex33);
uint32_t wChangeInsertMsg(int32_t on);
void wClose(void);
int32_t wDes(const char* dataHex, char* outHex, const char* keyHex16, int32_t encrypt);
uint32_t wEmpty(uint32_t number, uint32_t ignored1, uint32_t ignored2);
uint32_t wEmptyTemp(uint32_t number, uint32_t ignored1, uint32_t ignored2);
uint32_t wFix(uint32_t number, uint32_t ignored1, uint32_t ignored2, const char* numberText);
uint16_t wGetVersion(void);
uint32_t wInit(int32_t port);
uint32_t wIssue(uint32_t ulMemberID, uint8_t ucMemberTypeID, uint16_t usNetbarID, uint32_t ulExpire,
                uint32_t ignored1, uint32_t ignored2, uint32_t ignored3, uint32_t ignored4, uint32_t ignored5,
                uint32_t ignored6);
uint32_t wReCalChecksum(uint32_t number, uint32_t ignored1, uint32_t ignored2, uint8_t value8, uint32_t value24,
                        const char* dateTime);
uint32_t wRead42(uint8_t* buffer, int32_t position, int32_t length);
uint32_t wRead(char* out1, char* out2, char* out3, char* out4, char* out5, char* out6, char* out7, char* out8,
               char* out9, char* out10, char* out11, char* out12, char* out13, char* out14, char* out15,
               char* out16, char* out17, char* out18, char* out19, char* out20, char* out21);
uint32_t wReadCustom(uint8_t* custom16);
uint32_t wReadIdCard(char* cardNumber14, uint8_t request);
uint32_t wRewriteBundleInfo(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5, uint32_t a6,
                            uint32_t a7, uint32_t a8, uint32_t a9, uint32_t ignored10, uint32_t a11, uint32_t a12);
uint32_t wRewritePskCardId(const char* pskHex16, uint32_t cardId);
int32_t wSetDate(const char* dateTime14);
int32_t wSetRecvWnd(uint32_t window);
uint32_t wWrite42(const uint8_t* data, int32_t position, int32_t length);
uint32_t wWriteCardData(uint32_t flags, const char* longNumber, uint32_t cardId, uint32_t memberId,
                        uint32_t memberType, uint32_t netbarId, uint32_t ignored7, uint32_t a8, uint32_t a9,
                        uint32_t a10, uint32_t a11, uint32_t a12, uint32_t a13, uint32_t a14, uint32_t a15,
                        uint32_t a16, uint32_t a17, uint32_t a18, uint32_t a19, uint32_t a20, uint32_t a21,
                        uint32_t a22, uint32_t a23, uint32_t a24, uint32_t a25);
uint32_t wWriteCustom(const uint8_t* custom16);

#ifdef __cplusplus
}
#endif

/* The export names by ordinal (index 0 is ordinal 1). */
#define TOLVEX_EXPORT_COUNT 26
#define TOLVEX_EXPORT_NAMES                                                                                        \
    {"ConverTime", "VerifyIdCardNo", "rGetMsgByrCode", "wCalMac", "wCalMd5", "wChangeInsertMsg", "wClose",        \
     "wDes", "wEmpty", "wEmptyTemp", "wFix", "wGetVersion", "wInit", "wIssue", "wReCalChecksum", "wRead42",      \
     "wRead", "wReadCustom", "wReadIdCard", "wRewriteBundleInfo", "wRewritePskCardId", "wSetDate",               \
     "wSetRecvWnd", "wWrite42", "wWriteCardData", "wWriteCustom"}
