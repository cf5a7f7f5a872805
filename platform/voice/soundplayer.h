#pragma once
// The sound output of the program: synthesised speech and sound files.

#include "platform/voice/speechengine.h"

#include <QString>

#include <functional>

namespace nomi::platform {

class ISoundPlayer {
public:
    virtual ~ISoundPlayer() = default;
    // Plays the samples on the calling thread and returns when they have
    // been played, when `stopRequested` turns true (checked while playing),
    // or at once when there is no sound output. False (with the reason)
    // when the sound could not be played.
    virtual bool PlaySpeech(const SpeechAudio& audio, const std::function<bool()>& stopRequested,
                            QString* error) = 0;
    // Starts playing a sound file and returns at once; a missing file plays
    // nothing. Any thread.
    virtual void PlayFile(const QString& path) = 0;
};

} // namespace nomi::platform
