#pragma once
/* The entry points of the outside scanner and ID-card reader libraries that
 * the drivers load by path, with their file names on this system. Texts are
 * 8-bit GBK; every entry point returns a 32-bit integer. */

#include <stdint.h>

#define SCANDOCK_CARDALL_FILE "libCardAll.so"
#define SCANDOCK_IDCARDDLL_FILE "libidcarddll.so"
#define SCANDOCK_IDRCORE_FILE "libIDRCore.so"
#define SCANDOCK_SDTAPI_FILE "libSDTAPI.so"
#define SCANDOCK_WLTRS_FILE "libWltRS.so"
#define SCANDOCK_HWCONNECT_FILE "HWConnect"

#ifdef __cplusplus
extern "C" {
#endif

/* CardAll and idcarddll: the record buffer of the recognition calls is
 * 1072 bytes for CardAll and 520 bytes for idcarddll. */
typedef int32_t (*ScanLoadIdcardLibraryFn)(void);
typedef int32_t (*ScanFreeIdcardLibraryFn)(void);
typedef int32_t (*ScanCalibrateScannerFn)(void);
typedef int32_t (*ScanScanImageExFn)(const char* imagePath, int32_t mode);
typedef int32_t (*ScanRecogIdcardOnlyAllFn)(const char* imagePath, char* record, int32_t a, int32_t b, int32_t c,
                                            const char* headPath);
/* RecogNewIdcardOnlyALL, RecogPassPortOnlyALL and RecogTBZOnlyALL. */
typedef int32_t (*ScanRecogOnlyAllFn)(const char* imagePath, char* record, int32_t a, int32_t c,
                                      const char* headPath);
typedef int32_t (*ScanGetButtonDownTypeFn)(void);

/* IDRCore: Get_IdcData fills 2720 bytes, Get_TermbData 8960 bytes. */
typedef int32_t (*ScanDeviceOpenFn)(void);
typedef int32_t (*ScanDeviceCloseFn)(void);
typedef int32_t (*ScanGetPicFn)(int32_t kind, const char* bitmapPath);
typedef int32_t (*ScanGetColorPicFn)(int32_t kind, const char* bitmapPath, const char* empty);
typedef int32_t (*ScanGetIdcDataFn)(int32_t kind, const char* scannedPath, const char* empty, const char* headPath,
                                    char* record);
typedef int32_t (*ScanBmpToJpgFn)(const char* bitmapPath, const char* jpegPath);
typedef int32_t (*ScanGetTermbDataFn)(const char* headPath, char* record);
/* Writes the vendor's zero-ended text for the code into `text`, which
 * holds SCANDOCK_VENDOR_TEXT_BYTES bytes. */
typedef int32_t (*ScanFormatErrMsgFn)(int32_t code, char* text);
#define SCANDOCK_VENDOR_TEXT_BYTES 512

/* SDTAPI: the text buffer of SDT_ReadBaseMsg holds 1024 bytes (UTF-16
 * characters), the photo buffer 2048 bytes. */
typedef int32_t (*SdtOpenPortFn)(int32_t port);
typedef int32_t (*SdtClosePortFn)(int32_t port);
typedef int32_t (*SdtFindFn)(int32_t port, unsigned char* out, int32_t flag);
typedef int32_t (*SdtReadBaseMsgFn)(int32_t port, unsigned char* text, uint32_t* textLength, unsigned char* photo,
                                    uint32_t* photoLength, int32_t flag);
/* WltRS: decodes the .WLT photo file into a bitmap beside it (.BMP). */
typedef int32_t (*WltGetBmpFn)(const char* wltPath, int32_t mode);

#ifdef __cplusplus
}
#endif
