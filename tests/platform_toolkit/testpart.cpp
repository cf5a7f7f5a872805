// A small library for the part loader's tests: it counts how often the
// dynamic loader initialised it, and has one function to call.

namespace {
int g_initialised = 0;
__attribute__((constructor)) void initialised()
{
    ++g_initialised;
}
} // namespace

extern "C" __attribute__((visibility("default"))) int TestPartInitialised()
{
    return g_initialised;
}

extern "C" __attribute__((visibility("default"))) int TestPartAnswer()
{
    return 42;
}
