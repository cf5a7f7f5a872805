/* A stand-in scanner library for the wrapper's tests: the seven entries of
 * the real library by name, steered through fake_scandock_state(). */
#include <stdint.h>
#include <string.h>

/* The tests reach this struct through a pointer from a separately loaded library, so the field
   order and sizes must stay identical to the declaration in fakescandockstate.h. */
struct FakeScandockState {
    uint32_t openResult, scanResult, recogniseResult, readResult;
    uint32_t supportRecognise, supportReader;
    int openCalls, closeCalls, scanCalls, recogniseCalls, readCalls;
    int lastType;
    char record[372];
};

/* The six leading ones make the results and support answers succeed until a test changes them. */
static struct FakeScandockState g_state = {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, {0}};

struct FakeScandockState* fake_scandock_state(void) { return &g_state; }

uint32_t OpenDevice(void) { g_state.openCalls++; return g_state.openResult; }
uint32_t ScanImage(int32_t type, const char* path) { (void)path; g_state.scanCalls++; g_state.lastType = type; return g_state.scanResult; }
uint32_t RecogniseImage(int32_t type, void* record, const char* path)
{
    (void)path;
    g_state.recogniseCalls++;
    g_state.lastType = type;
    /* Copies all 372 bytes even when the result is set to failure, so the caller's buffer must
       always hold that much. */
    memcpy(record, g_state.record, sizeof g_state.record);
    return g_state.recogniseResult;
}
uint32_t IsSupportRecognise(int32_t type) { (void)type; return g_state.supportRecognise; }
/* Closing is counted, but its result cannot be steered. */
uint32_t CloseDevice(void) { g_state.closeCalls++; return 1; }
uint32_t IsSupportReader(void) { return g_state.supportReader; }
uint32_t ReadCard(void* record, const char* path)
{
    (void)path;
    g_state.readCalls++;
    memcpy(record, g_state.record, sizeof g_state.record);
    return g_state.readResult;
}
