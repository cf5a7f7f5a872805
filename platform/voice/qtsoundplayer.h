#pragma once
// The sound player on Qt Multimedia: speech through an audio sink on the
// calling (worker) thread, sound files through a sound effect on the GUI
// thread.

#include "platform/voice/soundplayer.h"

namespace nomi::platform {

class QtSoundPlayer final : public ISoundPlayer {
public:
    bool PlaySpeech(const SpeechAudio& audio, const std::function<bool()>& stopRequested, QString* error) override;
    void PlayFile(const QString& path) override;
};

} // namespace nomi::platform
