#pragma once
/* libPendra.so: the RZX real-name client's plug-in that hands an identity
 * over to the café's cashier software. Texts are 8-bit GBK. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Ordinals 1 to 4, in this order. identity is the 126-byte details record. */
int32_t AddToMemberRZX(const char* idNumber, const char* userNumber, const char* password, uint8_t cardType,
                       const uint8_t* identity);
int32_t IDUser(const char* idNumber, const char* userNumber, const char* password, uint8_t cardType,
               int32_t validate, const uint8_t* identity);
int32_t ReadIDCardInfo(char* idNumber51, char* userNumber51, char* password51, char* cardType12, char* validate12,
                       char* name31, char* certificateType3, char* certificateNumber19, char* company31,
                       char* country11, char* detail31);
int32_t RzxNotiFy(int32_t code, const char* text);

#ifdef __cplusplus
}
#endif

#define PENDRA_EXPORT_COUNT 4
#define PENDRA_EXPORT_NAMES {"AddToMemberRZX", "IDUser", "ReadIDCardInfo", "RzxNotiFy"}
