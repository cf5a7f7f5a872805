#pragma once
/* libScandock.so: one interface over the identity-document scanners and
 * ID-card readers. The model is chosen once, when the library loads, from
 * [SCAN_LOAD] LOAD_ID of Scandock.ini in the library's folder. Texts are
 * 8-bit GBK; paths hold at most 259 bytes before their terminating zero. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. */
#define SCANDOCK_FAILED 0u
#define SCANDOCK_OK 1u
#define SCANDOCK_LOAD_FAILED 2u
#define SCANDOCK_NOT_OPEN 3u
#define SCANDOCK_SCAN_ERROR 4u
#define SCANDOCK_BAD_PATH 5u
#define SCANDOCK_RECOGNITION_FAILED 6u
#define SCANDOCK_OFFLINE 7u
#define SCANDOCK_UNSUPPORTED 8u

/* Document types. */
#define SCANDOCK_ID_CARD_1 10
#define SCANDOCK_ID_CARD_2 11
#define SCANDOCK_PASSPORT 94
#define SCANDOCK_TBZ 95
#define SCANDOCK_THIRD_BUTTON 99

/* The identity record that RecogniseImage and ReadCard fill (372 bytes,
 * zeroed by the caller). A field that fills its width has no zero. */
#define SCANDOCK_RECORD_BYTES 372
typedef struct ScanIdentityRecord {
    char name[20];
    char sex[2];
    char number[40];
    char nation[20];
    char birthday[10];
    char address[200];
    char validFrom[10];
    char validTo[30];
    char authority[40];
} ScanIdentityRecord;

/* The scanner-button callback: the type of the button pressed (10, 11 or 99). */
typedef void (*ScanButtonCallback)(int32_t type);

/* The buffer of GetErrorMessage holds at least 31 bytes. */
#define SCANDOCK_MESSAGE_BYTES 31

/* Ordinals 1 to 13, in this order. */
uint32_t OpenDevice(void);
uint32_t SetCallBack(ScanButtonCallback callback);
uint32_t ScanImage(int32_t type, const char* imagePath);
uint32_t RecogniseImage(int32_t type, ScanIdentityRecord* record, const char* headPath);
uint32_t IsSupportCallBack(void);
uint32_t IsSupportRecognise(int32_t type);
uint32_t IsSupportHeadImage(int32_t type);
void GetErrorMessage(uint32_t code, char* text);
uint32_t CloseDevice(void);
uint32_t IsDeviceValid(void);
uint32_t IsSupportReader(void);
uint32_t IsSupportScanner(void);
uint32_t ReadCard(ScanIdentityRecord* record, const char* photoPath);

#ifdef __cplusplus
}
#endif

#define SCANDOCK_EXPORT_COUNT 13
#define SCANDOCK_EXPORT_NAMES                                                                                      \
    {"OpenDevice",      "SetCallBack",     "ScanImage",       "RecogniseImage", "IsSupportCallBack",             \
     "IsSupportRecognise", "IsSupportHeadImage", "GetErrorMessage", "CloseDevice", "IsDeviceValid",             \
     "IsSupportReader", "IsSupportScanner", "ReadCard"}
