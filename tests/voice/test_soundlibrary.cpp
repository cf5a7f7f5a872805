// The voice of the program: the espeak-ng engine in libNomiSpeech.so and Qt
// Multimedia's player in libNomiSound.so, each loaded when first used rather
// than at start-up; without its library the engine does not open and speech
// fails with the reason, and files play nothing.

#include "platform/voice/loadedsoundplayer.h"
#include "platform/voice/loadedspeechengine.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

using nomi::platform::LoadedSoundPlayer;
using nomi::platform::LoadedSpeechEngine;
using nomi::platform::SpeechAudio;
using nomi::platform::SpeechRequest;

namespace {

// Searches the process's own memory map, so it tells whether the dynamic loader has the library in
// this process now. It matches a substring, so a version suffix does not matter; a map that cannot
// be opened counts as not mapped.
bool mapped(const char* library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

bool multimediaMapped()
{
    return mapped("libQt6Multimedia");
}

TEST(SpeechLibrary, LoadedWhenTheEngineOpensAndMissingOneIsReported)
{
    // Needs a process in which nothing has mapped espeak-ng before this test.
    ASSERT_FALSE(mapped("libespeak-ng"));
    SpeechAudio audio;
    QString error;
    {
        LoadedSpeechEngine missing(QStringLiteral("/nonexistent/libNomiSpeech.so"));
        EXPECT_FALSE(missing.Open(&error));
        EXPECT_TRUE(error.contains(QStringLiteral("speech library not loaded"))) << error.toStdString();
        EXPECT_TRUE(missing.Voices().isEmpty());
        EXPECT_FALSE(missing.Synthesize({QStringLiteral("Balance twelve."), -1, QStringLiteral("en"), 100}, audio,
                                        &error));
    }
    LoadedSpeechEngine engine(QStringLiteral(SPEECH_LIBRARY));
    // Constructing the engine with a good path maps nothing; Open does.
    EXPECT_FALSE(mapped("libespeak-ng"));
    ASSERT_TRUE(engine.Open(&error)) << error.toStdString();
    EXPECT_TRUE(mapped("libespeak-ng"));
    EXPECT_FALSE(engine.Voices().isEmpty());
    ASSERT_TRUE(engine.Synthesize({QStringLiteral("Balance twelve."), -1, QStringLiteral("en"), 100}, audio, &error))
        << error.toStdString();
    EXPECT_FALSE(audio.samples.isEmpty());
}

TEST(SoundLibrary, LoadedByTheFirstSoundAndMissingOneIsReported)
{
    // QCoreApplication keeps a reference to argc and uses argv, so these are declared before it
    // and outlive it.
    int argc = 1;
    char name[] = "voice_sound";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    ASSERT_FALSE(multimediaMapped());

    SpeechAudio audio;
    audio.sampleRate = 16000;
    // The audio must not be empty, or PlaySpeech would succeed without needing the library. As
    // 16-bit samples, 3200 bytes at 16000 Hz last a tenth of a second.
    audio.samples = QByteArray(3200, '\0');
    {
        LoadedSoundPlayer missing(QStringLiteral("/nonexistent/libNomiSound.so"));
        // PlayFile returns nothing, so the check is that it comes back quietly without its
        // library.
        missing.PlayFile(QStringLiteral("/nonexistent/unlock.wav"));
        QString error;
        EXPECT_FALSE(missing.PlaySpeech(audio, {}, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("sound library not loaded"))) << error.toStdString();
        // Silence needs no player.
        EXPECT_TRUE(missing.PlaySpeech(SpeechAudio{}, {}, &error));
    }

    LoadedSoundPlayer player(QStringLiteral(SOUND_LIBRARY));
    // Empty audio also succeeds with a null error pointer, and the next check shows that it did
    // not load the library.
    EXPECT_TRUE(player.PlaySpeech(SpeechAudio{}, {}, nullptr));
    EXPECT_FALSE(multimediaMapped());
    QString error;
    EXPECT_TRUE(player.Load(&error)) << error.toStdString();
    EXPECT_TRUE(multimediaMapped());
}

} // namespace
