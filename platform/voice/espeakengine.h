#pragma once
// The speech engine on libespeak-ng, synthesising into memory (the sound
// player plays the samples). The library keeps one state per process: every
// call goes through one lock, and it is initialised once.
//
// The voice list starts with Mandarin Chinese ("cmn") and English ("en"),
// the two languages of the program, followed by the other installed voices
// in the library's order, so that index 0 (the setting's default) speaks
// the program's own language.

#include "platform/voice/speechengine.h"

namespace nomi::platform {

class EspeakEngine final : public ISpeechEngine {
public:
    EspeakEngine();
    ~EspeakEngine() override;

    bool Open(QString* error) override;
    QList<SpeechVoice> Voices() const override;
    bool Synthesize(const SpeechRequest& request, SpeechAudio& out, QString* error) override;

private:
    QList<SpeechVoice> m_voices;
    int m_sampleRate = 0;
};

} // namespace nomi::platform
