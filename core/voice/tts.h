#pragma once
// CTTS: the spoken prompts of the cashier desk.
//
// Fourteen sentence templates, read from section TTSINFO of
// "<work folder>/NomiConfig/NomiTTS.ini" (GBK), one operation per kind of
// announcement taking amounts in cents. Templates are printf-style texts
// the café edits; they go through the checked template formatter
// (nomi::util::formatTemplate), so a template that does not fit its
// arguments is spoken as it stands.
//
// Speech runs on one worker thread that owns the engine (engines are not
// re-entrant): Speak only queues the text, and the worker synthesises and
// plays the queued texts one after another. An engine or sound failure
// shows text 297 on the GUI thread. Stop (also run by the destructor and by
// DestroyInstance at the program's exit) asks the worker to stop, drops
// what is still queued and joins it before the engine goes.
//
// The online-member check thread speaks while the GUI thread may reload the
// templates (the voice page's OK): the templates are swapped as a whole
// under a lock, and every operation may be called from any thread.

#include "core/config/inisettings.h"
#include "platform/voice/soundplayer.h"
#include "platform/voice/speechengine.h"

#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CCashierConfig;

class CTTS : public CIniSettings {
public:
    // The template keys of section TTSINFO, in the order of the table.
    enum Key {
        CreditResult,
        CreditResultWithPresent,
        RegisterResult,
        RegisterResultWithPresent,
        BundleTimeRegisterResult,
        ReturnResult,
        ReturnResult2,
        BundleTimeResult,
        Activation,
        CreditResultWithBundTime,
        Balance,
        Activation2,
        BundlePatch,
        ReminderBalance,
        KeyCount
    };
    static QString KeyName(Key key);

    // What CTTS works with besides the settings.
    struct Parts {
        // Makes the speech engine; empty: there is none (nothing is spoken).
        std::function<std::unique_ptr<nomi::platform::ISpeechEngine>()> makeEngine;
        std::shared_ptr<nomi::platform::ISoundPlayer> player;
        // Shows a failure text to the cashier; run on the GUI thread. Empty:
        // the text goes to the program log.
        std::function<void(const QString&)> showFailure;
        // The program log; empty: CAppLog.
        std::function<void(const QString&)> log;
    };

    // The program's parts, given before the first GetInstance.
    static void SetProgramParts(Parts parts);
    // The program's prompts on CCashierConfig::GetInstance(), created on
    // first use (Init runs when EnableTTS is on).
    static CTTS* GetInstance();
    // The program's exit: stops the worker, writes the templates back,
    // deletes the prompts.
    static void DestroyInstance();

    // Prompts on the given settings and template file; Init runs when
    // EnableTTS is on.
    CTTS(CCashierConfig& config, const QString& templateFile, Parts parts);
    ~CTTS() override;

    CTTS(const CTTS&) = delete;
    CTTS& operator=(const CTTS&) = delete;

    // Loads the templates, opens the engine when it is not open yet and
    // takes TTSVol, TTSVoice and the language from the settings. True when
    // the engine is open.
    bool Init();
    void LoadTemplates();
    // The template as loaded (thread-safe copy).
    QString Template(Key key) const;

    // Queues a ready text (EnableTTS on): ".0" removed, "SpeakText:" logged.
    // 0 when queued; -1 when the prompts are off or there is no engine.
    int Speak(const QString& text);

    void SpeakCreditResult(int amount, int present, int balance);
    void SpeakRegisterResult(int amount, int present);
    void SpeakReturnResult(int amount);
    void SpeakReturnBalance(int amount);
    void SpeakBundleTimeResult(int amount);
    void SpeakBundleTimeRegisterResult(int first, int second);
    void SpeakCreditWithBundleTime(int first, int second, int third, int fourth);
    void SpeakActivation(int balance, bool birthday);
    void SpeakBalance(int balance);
    void SpeakBundlePatch(int amount);
    void SpeakLowBalance(const QString& terminal);
    // "<work folder>/NomiConfig/Unlock.wav" when it exists; independent of
    // EnableTTS.
    void PlayUnlockSound();

    // ---- For the voice page ----
    // Opens the engine (and starts its worker) when not open; true when open.
    bool OpenEngine();
    // The engine's voice names in list order (empty without an engine).
    QStringList VoiceNames() const;
    // Speaks a text as typed with the given voice and volume, leaving the
    // settings alone (the page's test button).
    void SpeakTest(const QString& text, int voiceIndex, int volume);

    // Stops the worker and drops what is queued; idempotent.
    void Stop();
    // Waits until the queue is empty and nothing is being spoken; false when
    // the time ran out first. For tests and the exit.
    bool WaitUntilIdle(std::chrono::milliseconds limit);

private:
    struct Templates {
        std::array<QString, KeyCount> text;
    };
    using Request = nomi::platform::SpeechRequest;

    QString format(Key key, std::initializer_list<double> amounts) const;
    void queue(Request request);
    void run();
    void speakNow(const Request& request);
    void reportFailure(const QString& reason);
    void log(const QString& text) const;
    void writeBack();

    CCashierConfig& m_config;
    Parts m_parts;
    QString m_unlockPath;

    mutable std::mutex m_templateLock;
    std::shared_ptr<const Templates> m_templates;
    bool m_loaded = false;

    // Applied by Init.
    std::atomic<int> m_volume{100};
    std::atomic<int> m_voice{0};
    QString m_language; // under m_templateLock

    // The engine and its worker.
    mutable std::mutex m_engineLock;
    std::unique_ptr<nomi::platform::ISpeechEngine> m_engine;
    QStringList m_voiceNames;
    bool m_engineFailed = false;

    std::mutex m_queueLock;
    std::condition_variable m_queueChanged;
    std::deque<Request> m_queue;
    bool m_busy = false;
    std::atomic<bool> m_stop{false};
    std::thread m_worker;
};
