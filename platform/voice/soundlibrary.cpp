// The entry of libNomiSound.so: the program resolves it by name after loading
// the library (nomi::platform::LoadedSoundPlayer).

#include "platform/voice/loadedsoundplayer.h"
#include "platform/voice/qtsoundplayer.h"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) nomi::platform::ISoundPlayer* NomiCreateSoundPlayer()
{
    return new nomi::platform::QtSoundPlayer;
}

// The loader and this entry agree on the signature.
static_assert(std::is_same_v<decltype(&NomiCreateSoundPlayer), nomi::platform::SoundPlayerLibraryEntry>);
