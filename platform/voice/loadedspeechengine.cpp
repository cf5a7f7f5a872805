/*
 * Stands in for the real speech engine: Open loads the shared library, creates the engine and
 * opens it, and the other calls forward to that engine. Before the first successful load there are
 * no voices and Synthesize fails.
 */
#include "platform/voice/loadedspeechengine.h"


namespace nomi::platform {

LoadedSpeechEngine::LoadedSpeechEngine(QString libraryPath)
    : m_library(QStringLiteral("the speech library"), std::move(libraryPath), {"NomiCreateSpeechEngine"})
{
}

LoadedSpeechEngine::~LoadedSpeechEngine() = default;

bool LoadedSpeechEngine::Open(QString* error)
{
    // Created once and kept even when its own Open fails, so a later Open reaches the same engine.
    // After a failed load m_engine stays null and the next Open asks the library again.
    if (!m_engine) {
        // Never unloaded: the engine's library keeps state of its own until
        // the program ends.
        QString reason;
        if (!m_library.Load(&reason)) {
            if (error)
                *error = QStringLiteral("speech library not loaded: %1").arg(reason);
            return false;
        }
        m_engine.reset(m_library.Resolve<SpeechEngineLibraryEntry>("NomiCreateSpeechEngine")());
    }
    return m_engine->Open(error);
}

QList<SpeechVoice> LoadedSpeechEngine::Voices() const
{
    return m_engine ? m_engine->Voices() : QList<SpeechVoice>();
}

bool LoadedSpeechEngine::Synthesize(const SpeechRequest& request, SpeechAudio& out, QString* error)
{
    if (!m_engine) {
        if (error)
            *error = QStringLiteral("the speech engine is not open");
        return false;
    }
    return m_engine->Synthesize(request, out, error);
}

} // namespace nomi::platform
