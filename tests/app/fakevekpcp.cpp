// A stand-in for the pay-card platform's library in the tests of the
// program's side: the four exports the program calls, each recorded, and
// FakeVekPcpCalls, the record ("init:<element>;show;terminate;destroy;").

#include <string>

namespace {

std::string g_calls;

} // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT int VekInitializePcpW(const char16_t* xml)
{
    g_calls += "init:";
    for (const char16_t* c = xml; c && *c; ++c)
        g_calls += *c < 0x80 ? char(*c) : '?';
    g_calls += ';';
    return 1;
}

FAKE_EXPORT int VekShowPcp()
{
    g_calls += "show;";
    return 1;
}

FAKE_EXPORT int VekTerminatePcp()
{
    g_calls += "terminate;";
    return 1;
}

FAKE_EXPORT int DestroyPayCardPlatform()
{
    g_calls += "destroy;";
    return 1;
}

FAKE_EXPORT const char* FakeVekPcpCalls()
{
    return g_calls.c_str();
}
