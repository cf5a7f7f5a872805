/*
 * Turns text into samples held in memory through espeak-ng. Open initialises the library for the
 * process, installs the sample callback and builds the voice list. Synthesize then chooses a voice
 * by index or by language and runs the text, while collectSamples gathers the blocks in a byte
 * array passed through the library as user data. Both hold g_lock throughout, and Synthesize needs
 * an earlier successful Open on the same object.
 */
#include "platform/voice/espeakengine.h"

#include <espeak-ng/speak_lib.h>

#include <mutex>

namespace nomi::platform {

namespace {

// The library's one state: its lock and its sample rate once initialised.
std::mutex g_lock;
int g_sampleRate = 0;

// Called by the library for each block during espeak_Synth. The user data in the events is the
// QByteArray that Synthesize passed in; a block without samples adds nothing. A count of 100
// appends 200 bytes.
int collectSamples(short* samples, int count, espeak_EVENT* events)
{
    if (samples && count > 0 && events) {
        auto* out = static_cast<QByteArray*>(events->user_data);
        if (out)
            out->append(reinterpret_cast<const char*>(samples), qsizetype(count) * qsizetype(sizeof(short)));
    }
    return 0; // go on
}

// The first language of a voice: its list is (priority byte, name, NUL)...
QString firstLanguage(const espeak_VOICE* voice)
{
    // A priority byte of 0 ends the list, so there is no first language. For the bytes 5, 'e',
    // 'n', 0 the name starts at the second byte and gives "en".
    if (!voice->languages || voice->languages[0] == 0)
        return QString();
    return QString::fromLatin1(voice->languages + 1);
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

EspeakEngine::EspeakEngine() = default;
EspeakEngine::~EspeakEngine() = default;

bool EspeakEngine::Open(QString* error)
{
    std::lock_guard lock(g_lock);
    // A failed start leaves the rate at 0, so the next Open tries again; after a success this
    // block is skipped.
    if (g_sampleRate <= 0) {
        // Synchronous mode makes espeak_Synth return only when the callback has had all samples.
        // The option keeps the library from ending the process when its data is missing.
        const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (rate <= 0) {
            setError(error, QStringLiteral("espeak-ng could not be initialised (no voice data)"));
            return false;
        }
        g_sampleRate = rate;
        espeak_SetSynthCallback(collectSamples);
    }
    m_sampleRate = g_sampleRate;

    // Slot 0 waits for "cmn" and slot 1 for "en", whichever order the library lists them in; a
    // slot left empty is dropped below.
    QList<SpeechVoice> first(2), rest;
    for (const espeak_VOICE** v = espeak_ListVoices(nullptr); v && *v; ++v) {
        SpeechVoice voice;
        voice.name = QString::fromUtf8((*v)->name).replace(u'_', u' ');
        voice.identifier = QString::fromUtf8((*v)->identifier);
        voice.language = firstLanguage(*v);
        // The voice files "cmn" and "en" (British English) lead the list.
        const QString file = voice.identifier.section(u'/', -1);
        if (file == QStringLiteral("cmn") && first[0].identifier.isEmpty())
            first[0] = voice;
        else if (file == QStringLiteral("en") && first[1].identifier.isEmpty())
            first[1] = voice;
        else
            rest.append(voice);
    }
    m_voices.clear();
    for (const SpeechVoice& voice : first)
        if (!voice.identifier.isEmpty())
            m_voices.append(voice);
    m_voices.append(rest);
    return true;
}

QList<SpeechVoice> EspeakEngine::Voices() const
{
    return m_voices;
}

bool EspeakEngine::Synthesize(const SpeechRequest& request, SpeechAudio& out, QString* error)
{
    std::lock_guard lock(g_lock);
    if (m_sampleRate <= 0) {
        setError(error, QStringLiteral("the speech engine is not open"));
        return false;
    }
    // Starting from "not found" sends an index outside the list, such as the default -1, to the
    // choice by language, as does a voice the library refuses.
    espeak_ERROR chosen = EE_NOT_FOUND;
    if (request.voiceIndex >= 0 && request.voiceIndex < m_voices.size())
        chosen = espeak_SetVoiceByName(m_voices[request.voiceIndex].identifier.toUtf8().constData());
    if (chosen != EE_OK) {
        const QByteArray language = request.language.toLatin1();
        espeak_VOICE spec{};  // by language: "cmn", "en"
        spec.languages = language.constData();
        chosen = espeak_SetVoiceByProperties(&spec);
    }
    if (chosen != EE_OK) {
        setError(error, QStringLiteral("no voice for the language \"%1\"").arg(request.language));
        return false;
    }
    espeak_SetParameter(espeakVOLUME, qBound(0, request.volume, 100), 0);

    QByteArray samples;
    const QByteArray text = request.text.toUtf8();
    // The size counts the closing NUL. The address of the local array is good for the callback
    // because the call is synchronous.
    const espeak_ERROR result = espeak_Synth(text.constData(), size_t(text.size()) + 1, 0, POS_CHARACTER, 0,
                                             espeakCHARS_UTF8, nullptr, &samples);
    if (result != EE_OK) {
        setError(error, QStringLiteral("espeak-ng could not synthesise the text (error %1)").arg(int(result)));
        return false;
    }
    out.samples = samples;
    out.sampleRate = m_sampleRate;
    return true;
}

} // namespace nomi::platform
