#pragma once
/* libQuillet.so: the USB key of the café's cashier desk.
 *
 * Plain C functions with fixed-width types; texts are 8-bit in buffers the
 * caller owns. Every function that talks to the key finds it afresh and
 * answers 1 on success and 0 on any failure (no key, refused, out of range,
 * report failed); the cause is not given out.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Ordinals 1 to 9, in this order. */
int32_t KeyGetID(uint32_t* id);
int32_t TeaFunction(const char* inputHex16, char* outputHex17);
int32_t USB_CalMac(const uint8_t* data, int32_t length, char* macHex17);
int32_t USB_Issue(uint32_t memberId, uint32_t memberType, uint32_t netbarId, uint8_t value8, int32_t value32);
int32_t USB_Read(char* out1, char* out2, char* out3, char* out4, char* out5, char* out6, char* out7, char* out8,
                 char* out9, char* out10, char* out11, char* out12, char* out13, char* out14, char* out15,
                 char* out16, char* out17, char* out18, char* out19, char* out20, char* out21);
int32_t USB_ReadData(uint8_t* buffer, int32_t length);
int32_t USB_WriteData(const uint8_t* data, int32_t length);
void rGetMsgByrCode(uint32_t code, char* text);
int32_t wGetVersion(void);

#ifdef __cplusplus
}
#endif

/* The export names by ordinal (index 0 is ordinal 1). */
#define QUILLET_EXPORT_COUNT 9
#define QUILLET_EXPORT_NAMES                                                                                       \
    {"KeyGetID", "TeaFunction", "USB_CalMac", "USB_Issue", "USB_Read", "USB_ReadData", "USB_WriteData",          \
     "rGetMsgByrCode", "wGetVersion"}
