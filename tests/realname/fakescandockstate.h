#pragma once
// The stand-in scanner library's state, reached through its own entry.

#include <QByteArray>

#include <cstdint>
#include <cstring>
#include <dlfcn.h>

struct FakeScandockState {
    uint32_t openResult, scanResult, recogniseResult, readResult;
    uint32_t supportRecognise, supportReader;
    int openCalls, closeCalls, scanCalls, recogniseCalls, readCalls;
    int lastType;
    char record[372];
};

// The state of the library the wrapper loads (the same file, so the same
// loaded copy), reset to "everything works" with an empty record.
inline FakeScandockState* fakeScandock()
{
    void* handle = ::dlopen(FAKE_SCANDOCK, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    auto entry = reinterpret_cast<FakeScandockState* (*)()>(::dlsym(handle, "fake_scandock_state"));
    if (!entry)
        return nullptr;
    FakeScandockState* s = entry();
    std::memset(s, 0, sizeof *s);
    s->openResult = s->scanResult = s->recogniseResult = s->readResult = 1;
    s->supportRecognise = s->supportReader = 1;
    return s;
}

// Writes an 8-bit text into the record at the offset (zero-filled after it).
inline void setRecordText(FakeScandockState* s, int offset, const QByteArray& text, int width = 0)
{
    if (width == 0)
        width = int(text.size()) + 1;
    std::memset(s->record + offset, 0, size_t(width));
    std::memcpy(s->record + offset, text.constData(), size_t(std::min<qsizetype>(text.size(), width)));
}
