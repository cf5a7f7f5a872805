#pragma once
// The speech engine as the program gets it: the espeak-ng engine lives in
// the shared library libNomiSpeech.so beside the program and is loaded when
// an engine is first opened, so that espeak-ng and the sound libraries it
// brings are not loaded at start-up. When the library cannot be loaded (or
// lacks its entry), Open fails with the reason, which the loader also logs.

#include "platform/toolkit/partloader.h"
#include "platform/voice/speechengine.h"

#include <memory>

namespace nomi::platform {

// The library's entry "NomiCreateSpeechEngine": a new engine, owned by the
// caller.
using SpeechEngineLibraryEntry = ISpeechEngine* (*)();

class LoadedSpeechEngine final : public ISpeechEngine {
public:
    explicit LoadedSpeechEngine(QString libraryPath);
    ~LoadedSpeechEngine() override;

    bool Open(QString* error) override;
    QList<SpeechVoice> Voices() const override;
    bool Synthesize(const SpeechRequest& request, SpeechAudio& out, QString* error) override;

private:
    PartLibrary m_library;
    std::unique_ptr<ISpeechEngine> m_engine;
};

} // namespace nomi::platform
