#pragma once
// The pay-card platform library's exported functions (libVekPcp.so, C
// linkage). 8-bit texts are GBK; the wide entries take UTF-16 and turn it
// into GBK. The platform's windows live on the program's GUI thread.

#ifdef __cplusplus
extern "C" {
#endif

#define VEKPCP_EXPORT __attribute__((visibility("default")))

// Start the platform with the parameters and show the pay-card dialog.
VEKPCP_EXPORT int CreatePayCardPlatformA(const char* xml);
VEKPCP_EXPORT int CreatePayCardPlatformW(const char16_t* xml);
// As VekTerminatePcp.
VEKPCP_EXPORT int DestroyPayCardPlatform(void);
// Keep the parameters and start the platform once; 1.
VEKPCP_EXPORT int VekInitializePcpA(const char* xml);
VEKPCP_EXPORT int VekInitializePcpW(const char16_t* xml);
// 0 when no platform runs, else nonzero once the request was queued.
VEKPCP_EXPORT int VekShowPcp(void);
VEKPCP_EXPORT int VekHidePcp(void);
VEKPCP_EXPORT int VekTerminatePcp(void);
// Seconds since 1970-01-01 00:00 UTC.
VEKPCP_EXPORT int VekGetTime(void);
// The lower-case hex MD5 of a file or a text into the buffer of `size`
// bytes: at most size - 1 digits and a terminator (an unreadable file gives
// an empty text; a size of 0 writes nothing).
VEKPCP_EXPORT void VekMD5File(const char* path, char* output, int size);
VEKPCP_EXPORT void VekMD5String(const char* text, char* output, int size);

#ifdef __cplusplus
}
#endif
