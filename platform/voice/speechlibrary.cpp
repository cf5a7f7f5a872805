// The entry of libNomiSpeech.so: the program resolves it by name after
// loading the library (nomi::platform::LoadedSpeechEngine).

#include "platform/voice/espeakengine.h"
#include "platform/voice/loadedspeechengine.h"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) nomi::platform::ISpeechEngine* NomiCreateSpeechEngine()
{
    return new nomi::platform::EspeakEngine;
}

// The loader and this entry agree on the signature.
static_assert(std::is_same_v<decltype(&NomiCreateSpeechEngine), nomi::platform::SpeechEngineLibraryEntry>);
