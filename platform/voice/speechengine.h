#pragma once
// A speech engine: the voices it has and the synthesis of a text into
// 16-bit mono samples. An engine is not re-entrant: one thread at a time
// uses it (the voice prompts give it to one worker).

#include <QByteArray>
#include <QList>
#include <QString>

namespace nomi::platform {

struct SpeechVoice {
    QString name;       // shown in the voice list
    QString identifier; // the engine's own name of the voice
    QString language;   // its first language ("cmn", "en" ...)
};

struct SpeechAudio {
    QByteArray samples; // signed 16-bit, native byte order, one channel
    int sampleRate = 0;
};

struct SpeechRequest {
    QString text;
    // An index into Voices(); outside it the voice of `language` is used.
    int voiceIndex = -1;
    QString language;
    // 0 (silent) .. 100 (full).
    int volume = 100;
};

class ISpeechEngine {
public:
    virtual ~ISpeechEngine() = default;
    // Prepares the engine; false (with the reason) when it cannot speak.
    virtual bool Open(QString* error) = 0;
    // The installed voices, in the engine's list order (after Open).
    virtual QList<SpeechVoice> Voices() const = 0;
    // The text spoken into samples; false (with the reason) when it failed.
    virtual bool Synthesize(const SpeechRequest& request, SpeechAudio& out, QString* error) = 0;
};

} // namespace nomi::platform
