/*
 * Stands in for the real sound player and forwards to it once its shared library is loaded.
 * PlaySpeech and PlayFile both go through Load, which makes the one attempt and keeps its outcome,
 * player or error text, for later calls.
 */
#include "platform/voice/loadedsoundplayer.h"


namespace nomi::platform {

LoadedSoundPlayer::LoadedSoundPlayer(QString libraryPath)
    : m_library(QStringLiteral("the sound library"), std::move(libraryPath), {"NomiCreateSoundPlayer"})
{
}

LoadedSoundPlayer::~LoadedSoundPlayer() = default;

bool LoadedSoundPlayer::Load(QString* error)
{
    // Held during the whole attempt, so a second thread waits for the result. Once tried, m_player
    // no longer changes, which lets the callers use it after the lock is released.
    std::lock_guard lock(m_mutex);
    if (!m_tried) {
        m_tried = true;
        // Never unloaded: the player's objects and Qt Multimedia's threads
        // may outlive this object until the program ends.
        QString reason;
        if (m_library.Load(&reason))
            m_player.reset(m_library.Resolve<SoundPlayerLibraryEntry>("NomiCreateSoundPlayer")());
        else
            m_error = QStringLiteral("sound library not loaded: %1").arg(reason);
    }
    if (!m_player && error)
        *error = m_error;
    return m_player != nullptr;
}

bool LoadedSoundPlayer::PlaySpeech(const SpeechAudio& audio, const std::function<bool()>& stopRequested,
                                   QString* error)
{
    // Checked before Load, so that empty speech does not bring in the library.
    if (audio.samples.isEmpty())
        return true;
    if (!Load(error))
        return false;
    return m_player->PlaySpeech(audio, stopRequested, error);
}

void LoadedSoundPlayer::PlayFile(const QString& path)
{
    if (Load())
        m_player->PlayFile(path);
}

} // namespace nomi::platform
