// The sound player of the program: Qt Multimedia's player in libNomiSound.so,
// loaded by the first sound rather than at start-up; without the library
// speech fails with the reason and files play nothing.

#include "platform/voice/loadedsoundplayer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

using nomi::platform::LoadedSoundPlayer;
using nomi::platform::SpeechAudio;

namespace {

bool multimediaMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Multimedia");
}

TEST(SoundLibrary, LoadedByTheFirstSoundAndMissingOneIsReported)
{
    int argc = 1;
    char name[] = "voice_sound";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    ASSERT_FALSE(multimediaMapped());

    SpeechAudio audio;
    audio.sampleRate = 16000;
    audio.samples = QByteArray(3200, '\0');
    {
        LoadedSoundPlayer missing(QStringLiteral("/nonexistent/libNomiSound.so"));
        missing.PlayFile(QStringLiteral("/nonexistent/unlock.wav"));
        QString error;
        EXPECT_FALSE(missing.PlaySpeech(audio, {}, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("sound library not loaded"))) << error.toStdString();
        // Silence needs no player.
        EXPECT_TRUE(missing.PlaySpeech(SpeechAudio{}, {}, &error));
    }

    LoadedSoundPlayer player(QStringLiteral(SOUND_LIBRARY));
    EXPECT_TRUE(player.PlaySpeech(SpeechAudio{}, {}, nullptr));
    EXPECT_FALSE(multimediaMapped());
    QString error;
    EXPECT_TRUE(player.Load(&error)) << error.toStdString();
    EXPECT_TRUE(multimediaMapped());
}

} // namespace
