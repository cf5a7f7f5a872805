#include "platform/voice/loadedspeechengine.h"

#include <QLibrary>

namespace nomi::platform {

LoadedSpeechEngine::LoadedSpeechEngine(QString libraryPath) : m_libraryPath(std::move(libraryPath)) {}

LoadedSpeechEngine::~LoadedSpeechEngine() = default;

bool LoadedSpeechEngine::Open(QString* error)
{
    if (!m_engine) {
        // Never unloaded: the engine's library keeps state of its own until
        // the program ends.
        QLibrary library(m_libraryPath);
        library.setLoadHints(QLibrary::PreventUnloadHint);
        if (!library.load()) {
            if (error)
                *error = QStringLiteral("speech library not loaded: %1").arg(library.errorString());
            return false;
        }
        const auto entry = reinterpret_cast<SpeechEngineLibraryEntry>(library.resolve("NomiCreateSpeechEngine"));
        if (!entry) {
            if (error)
                *error = QStringLiteral("speech library without its entry: %1").arg(m_libraryPath);
            return false;
        }
        m_engine.reset(entry());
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
