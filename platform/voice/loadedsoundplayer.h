#pragma once
// The sound player as the program gets it: the Qt Multimedia player lives in
// the shared library libNomiSound.so beside the program and is loaded when
// the first sound plays, so that Qt Multimedia and the libraries it brings
// are not loaded at start-up. When the library cannot be loaded (or lacks
// its entry), speech fails with the reason (which the loader also logs) and
// sound files play nothing.

#include "platform/toolkit/partloader.h"
#include "platform/voice/soundplayer.h"

#include <QString>

#include <memory>
#include <mutex>

namespace nomi::platform {

// The library's entry "NomiCreateSoundPlayer": a new player, owned by the
// caller.
using SoundPlayerLibraryEntry = ISoundPlayer* (*)();

class LoadedSoundPlayer final : public ISoundPlayer {
public:
    explicit LoadedSoundPlayer(QString libraryPath);
    ~LoadedSoundPlayer() override;

    bool PlaySpeech(const SpeechAudio& audio, const std::function<bool()>& stopRequested, QString* error) override;
    void PlayFile(const QString& path) override;

    // Loads the library now (once; later calls give the first result). Any
    // thread. False with the reason when there is no player.
    bool Load(QString* error = nullptr);

private:
    PartLibrary m_library;
    std::mutex m_mutex;
    bool m_tried = false;
    QString m_error;
    std::unique_ptr<ISoundPlayer> m_player;
};

} // namespace nomi::platform
