/*
 * Synthesis and playback are replaced by writes into one Record, which the engine, the player and
 * the test share through a shared_ptr, so it can still be read after the engine and player are
 * gone. A request's text travels as UTF-8 bytes in the SpeechAudio samples from the engine to the
 * player, which turns them back into text. One mutex guards the lists and flags, and a test sets
 * the fail and hold flags to steer the calls that follow.
 */
#pragma once
// A speech engine and a sound player that record what they are given, for
// the tests of the spoken prompts and the voice page.

#include "platform/voice/soundplayer.h"
#include "platform/voice/speechengine.h"

#include <QStringList>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace voicetest {

using nomi::platform::SpeechAudio;
using nomi::platform::SpeechRequest;
using nomi::platform::SpeechVoice;

// What the recording engine and player saw.
struct Record {
    std::mutex lock;
    QList<SpeechRequest> synthesised;
    QStringList played;
    QStringList files;
    // Read under the lock at each call. The request or sound is recorded before the failure is
    // returned, so a failed call still appears in its list.
    bool failSynthesis = false;
    bool failPlay = false;
    // Playing waits for this (or for the stop request) when set.
    bool holdPlay = false;
    bool playing = false;
    // Notified when a sound starts. Nothing signals a change of holdPlay or a stop request; the
    // player finds those by its 5 ms timed wait.
    std::condition_variable changed;

    // Takes the lock itself, and the mutex is not recursive, so a test must not call this while it
    // holds the lock.
    QStringList texts() {
        std::lock_guard guard(lock);
        QStringList out;
        for (const SpeechRequest& r : synthesised)
            out << r.text;
        return out;
    }
};

class RecordingEngine : public nomi::platform::ISpeechEngine {
public:
    RecordingEngine(std::shared_ptr<Record> record, bool opens) : m_record(std::move(record)), m_opens(opens) {}
    bool Open(QString* error) override {
        if (!m_opens && error)
            *error = QStringLiteral("no engine");
        return m_opens;
    }
    QList<SpeechVoice> Voices() const override {
        return {{QStringLiteral("Chinese"), QStringLiteral("cmn"), QStringLiteral("cmn")},
                {QStringLiteral("English"), QStringLiteral("en"), QStringLiteral("en")},
                {QStringLiteral("German"), QStringLiteral("de"), QStringLiteral("de")}};
    }
    bool Synthesize(const SpeechRequest& request, SpeechAudio& out, QString* error) override {
        std::lock_guard guard(m_record->lock);
        m_record->synthesised << request;
        if (m_record->failSynthesis) {
            *error = QStringLiteral("synthesis failed");
            return false;
        }
        // The samples are the text itself, not sound: "A1" becomes two bytes, which PlaySpeech
        // decodes again.
        out.samples = request.text.toUtf8();
        out.sampleRate = 1;
        return true;
    }

private:
    std::shared_ptr<Record> m_record;
    bool m_opens;
};

class RecordingPlayer : public nomi::platform::ISoundPlayer {
public:
    explicit RecordingPlayer(std::shared_ptr<Record> record) : m_record(std::move(record)) {}
    bool PlaySpeech(const SpeechAudio& audio, const std::function<bool()>& stop, QString* error) override {
        // A unique_lock, because wait_for has to release the mutex while a sound is held;
        // otherwise the test could not see `playing`.
        std::unique_lock guard(m_record->lock);
        m_record->playing = true;
        m_record->changed.notify_all();
        // A held sound plays until the worker is asked to stop.
        while (m_record->holdPlay && !stop())
            m_record->changed.wait_for(guard, std::chrono::milliseconds(5));
        m_record->playing = false;
        // A sound cut short by the stop request is recorded as played too.
        m_record->played << QString::fromUtf8(audio.samples);
        if (m_record->failPlay) {
            *error = QStringLiteral("no sound device");
            return false;
        }
        return true;
    }
    void PlayFile(const QString& path) override {
        std::lock_guard guard(m_record->lock);
        m_record->files << path;
    }

private:
    std::shared_ptr<Record> m_record;
};

} // namespace voicetest
