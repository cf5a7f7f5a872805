// The espeak-ng engine: its voice list starts with the program's two
// languages, and it speaks a Chinese and an English sentence into memory
// (no sound device needed).

#include "platform/voice/espeakengine.h"

#include <gtest/gtest.h>

using nomi::platform::EspeakEngine;
using nomi::platform::SpeechAudio;
using nomi::platform::SpeechRequest;

namespace {

TEST(Espeak, VoiceListStartsWithChineseAndEnglish) {
    EspeakEngine engine;
    QString error;
    ASSERT_TRUE(engine.Open(&error)) << error.toStdString();
    const auto voices = engine.Voices();
    ASSERT_GT(voices.size(), 2);
    EXPECT_EQ(voices[0].language, QStringLiteral("cmn"));
    EXPECT_TRUE(voices[1].language.startsWith(QStringLiteral("en"))) << voices[1].language.toStdString();
    EXPECT_TRUE(voices[1].identifier.endsWith(QStringLiteral("/en"))) << voices[1].identifier.toStdString();
}

TEST(Espeak, SynthesisesChineseAndEnglishIntoABuffer) {
    EspeakEngine engine;
    QString error;
    ASSERT_TRUE(engine.Open(&error)) << error.toStdString();
    const struct {
        SpeechRequest request;
    } cases[] = {
        {{QStringLiteral("充值成功，余额12.7元。"), 0, QStringLiteral("cmn"), 100}},
        {{QStringLiteral("Credit done, balance 12.7 yuan."), 1, QStringLiteral("en"), 100}},
        // An index outside the list: the language's voice.
        {{QStringLiteral("Balance twelve."), 9999, QStringLiteral("en"), 50}},
    };
    for (const auto& c : cases) {
        SpeechAudio audio;
        ASSERT_TRUE(engine.Synthesize(c.request, audio, &error)) << error.toStdString();
        EXPECT_GT(audio.sampleRate, 0);
        // At least a quarter of a second of 16-bit samples, not all silent.
        EXPECT_GT(audio.samples.size(), audio.sampleRate / 2) << c.request.text.toStdString();
        const auto* samples = reinterpret_cast<const qint16*>(audio.samples.constData());
        int loud = 0;
        for (qsizetype i = 0; i < audio.samples.size() / 2; ++i)
            loud += std::abs(samples[i]) > 1000;
        EXPECT_GT(loud, 100) << c.request.text.toStdString();
    }
}

TEST(Espeak, UnknownLanguageFails) {
    EspeakEngine engine;
    QString error;
    ASSERT_TRUE(engine.Open(&error));
    SpeechAudio audio;
    EXPECT_FALSE(engine.Synthesize({QStringLiteral("x"), -1, QStringLiteral("zz-nowhere"), 100}, audio, &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
