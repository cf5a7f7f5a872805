// CTTS with a recording engine and player: the templates and their
// defaults, the ".0" removal, the choice of template, hostile templates,
// the write-back at the end, prompts off, failures shown on the GUI thread,
// the worker's order and its stop, and speaking while templates reload.

#include "core/config/cashierconfig.h"
#include "core/util/workfolder.h"
#include "core/voice/tts.h"
#include "platform/text/codepage.h"
#include "platform/text/ini.h"
#include "recordingvoice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using nomi::platform::SpeechRequest;
using voicetest::Record;
using voicetest::RecordingEngine;
using voicetest::RecordingPlayer;

// GoogleTest finds PrintTo by argument-dependent lookup, so it must be in the namespace of
// QString. The macro opens Qt's own namespace when Qt was built with one and is empty otherwise.
QT_BEGIN_NAMESPACE
// Readable failures.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
// Entries are joined by a bar, so an empty text shows as nothing beside a bar: the list "a", ""
// prints as [a|].
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '[' << list.join(QStringLiteral("|")).toStdString() << ']';
}
QT_END_NAMESPACE

namespace {

// An upper limit only: the waits return as soon as their condition holds.
constexpr std::chrono::seconds kWait{20};

// Gives each test its own work folder, a config with prompts on, and CTTS parts that write into
// m_record, m_failures and m_log. The parts capture the fixture and CTTS is given *m_config, so a
// test keeps its CTTS as a local, which is destroyed before the fixture.
class TtsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Static because the application refers to argc and argv for its whole life, and it is
        // never deleted.
        static int argc = 1;
        static char name[] = "test_tts";
        static char* argv[] = {name, nullptr};
        // Qt allows one application object at a time, so one that exists already is kept.
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // The folder must exist before a test can write NomiTTS.ini or Unlock.wav into it.
        QDir(m_dir.path()).mkpath(QStringLiteral("NomiConfig"));
        nomi::core::setWorkFolder(m_dir.path());
        m_config = std::make_unique<CCashierConfig>();
        m_config->SetEnableTTS(1);
    }
    QString file() const { return m_dir.filePath(QStringLiteral("NomiConfig/NomiTTS.ini")); }
    // Call it before make(), or follow it with LoadTemplates, for the new texts to be used. A
    // failed ASSERT leaves only this helper: the test is marked failed but runs on.
    void writeTemplates(const QList<QPair<QString, QString>>& keys) {
        for (const auto& [key, value] : keys)
            ASSERT_TRUE(nomi::platform::writePrivateProfileString(QStringLiteral("TTSINFO"), key, value, file()));
    }
    CTTS::Parts parts(bool engineOpens = true) {
        CTTS::Parts p;
        // The engine is made by a factory that CTTS calls itself, while the player is handed over
        // ready. The lambda holds its own reference to the record.
        p.makeEngine = [record = m_record, engineOpens] {
            return std::make_unique<RecordingEngine>(record, engineOpens);
        };
        p.player = std::make_shared<RecordingPlayer>(m_record);
        // Needs no lock, because CTTS delivers failures on the GUI thread, which is also the
        // thread that reads the list.
        p.showFailure = [this](const QString& text) { m_failures << text; };
        p.log = [this](const QString& line) {
            // Texts can be spoken from a second thread, as in SpeakingWhileTemplatesReload, so log
            // lines may arrive from there.
            std::lock_guard guard(m_logLock);
            m_log << line;
        };
        return p;
    }
    std::unique_ptr<CTTS> make(bool engineOpens = true) {
        return std::make_unique<CTTS>(*m_config, file(), parts(engineOpens));
    }
    // The texts spoken once the worker has spoken all that was queued.
    QStringList spoken(CTTS& tts) {
        // EXPECT rather than ASSERT, since ASSERT can only be used in functions that return void.
        EXPECT_TRUE(tts.WaitUntilIdle(kWait));
        return m_record->texts();
    }
    QStringList speakLines() {
        std::lock_guard guard(m_logLock);
        return m_log.filter(QStringLiteral("SpeakText:"));
    }

    QTemporaryDir m_dir;
    std::unique_ptr<CCashierConfig> m_config;
    std::shared_ptr<Record> m_record = std::make_shared<Record>();
    QStringList m_failures;
    std::mutex m_logLock;
    QStringList m_log;
};

TEST_F(TtsTest, DefaultTemplatesWithoutAFile) {
    auto tts = make();
    // Amounts are in hundredths: 1270 is 12.7, while 1200 is formatted as 12.0 and loses its ".0"
    // to become 12. In the same way 0 becomes 0.0 and then 0.
    tts->SpeakBalance(1270);
    tts->SpeakBalance(1200); // formatted 余额12.0元。
    tts->SpeakBalance(0);
    tts->SpeakReturnBalance(550);
    tts->SpeakActivation(1234, true); // "%.2f" of the default spoken with one decimal
    tts->SpeakBundlePatch(300);
    tts->SpeakLowBalance(QString()); // nothing at all
    tts->SpeakLowBalance(QStringLiteral("12"));
    tts->SpeakCreditResult(1000, 0, 2000); // no default: an empty text
    // Nine calls give eight texts: the low-balance call with an empty name queues nothing, whereas
    // the credit call without a template still sends an empty text.
    EXPECT_EQ(spoken(*tts), (QStringList{QStringLiteral("余额12.7元。"), QStringLiteral("余额12元。"),
                                         QStringLiteral("余额0元。"), QStringLiteral("退余额5.5元。"),
                                         QStringLiteral("祝您生日快乐,激活成功,余额12.3元。"),
                                         QStringLiteral("转包时成功，补收金额3元。"),
                                         QStringLiteral("12 号机器余额不足。"), QString()}));
    EXPECT_EQ(speakLines().first(), QStringLiteral("SpeakText:余额12.7元。"));
    // The empty text is logged as well, so the log has as many lines as there are texts.
    EXPECT_EQ(speakLines().size(), 8);
}

TEST_F(TtsTest, EachOperationPicksItsTemplateAndArgumentOrder) {
    // The letters in the templates mark the slots, so a wrong template or a swapped argument shows
    // in the spoken text.
    writeTemplates({
        {QStringLiteral("CreditResult"), QStringLiteral("C %.1f B %.1f")},
        {QStringLiteral("CreditResultWithPresent"), QStringLiteral("C %.1f P %.1f B %.1f")},
        {QStringLiteral("RegisterResult"), QStringLiteral("R %.1f [%s]")},
        {QStringLiteral("RegisterResultWithPresent"), QStringLiteral("R %.1f P %.1f")},
        {QStringLiteral("BundleTimeRegisterResult"), QStringLiteral("BR %.1f %.1f")},
        {QStringLiteral("ReturnResult"), QStringLiteral("  RT %.2f  ")}, // trimmed, one decimal
        {QStringLiteral("BundleTimeResult"), QStringLiteral("BT %.1f")},
        {QStringLiteral("Activation"), QStringLiteral("A %.1f")},
        {QStringLiteral("CreditResultWithBundTime"), QStringLiteral("C %.1f P %.1f T %.1f B %.1f")},
        {QStringLiteral("ReminderBalance"), QStringLiteral("%s low")},
    });
    auto tts = make();
    // The template with a present is chosen only for a present above zero: 0 and -5 take the plain
    // one, while 1 takes the other, although 0.01 rounds to 0.0 and is spoken as 0.
    tts->SpeakCreditResult(1000, 0, 2000);
    tts->SpeakCreditResult(1000, 1, 2000);
    tts->SpeakCreditResult(1000, -5, 2000);
    // Without a present the template has a text slot after the amount, which is filled with an
    // empty text, hence "R 50 []".
    tts->SpeakRegisterResult(5000, 0);
    tts->SpeakRegisterResult(5000, 250);
    tts->SpeakBundleTimeRegisterResult(800, 1200);
    tts->SpeakReturnResult(1270);
    tts->SpeakBundleTimeResult(1500);
    tts->SpeakActivation(990, false);
    // The spoken order differs from the call's: the price, 500, fills the third slot as "T 5", and
    // the balance, 700, the last as "B 7".
    tts->SpeakCreditWithBundleTime(1000, 200, 700, 500); // credit, present, balance, price
    tts->SpeakLowBalance(QStringLiteral("A-07"));
    EXPECT_EQ(spoken(*tts), (QStringList{
                                QStringLiteral("C 10 B 20"),
                                QStringLiteral("C 10 P 0 B 20"), // 0.0 loses its ".0"
                                QStringLiteral("C 10 B 20"),
                                QStringLiteral("R 50 []"),
                                QStringLiteral("R 50 P 2.5"),
                                QStringLiteral("BR 8 12"),
                                QStringLiteral("RT 12.7"),
                                QStringLiteral("BT 15"),
                                QStringLiteral("A 9.9"),
                                QStringLiteral("C 10 P 2 T 5 B 7"),
                                QStringLiteral("A-07 low"),
                            }));
}

// Templates from an edited file never reach printf: one that does not fit
// its arguments is spoken as it stands.
TEST_F(TtsTest, HostileTemplatesAreSpokenLiterally) {
    // Four ways not to fit: a text and a %n where one amount is given, %d for an amount, three
    // slots for two amounts, and an amount slot for a text.
    writeTemplates({
        {QStringLiteral("Balance"), QStringLiteral("%s%n")},
        {QStringLiteral("ReturnResult"), QStringLiteral("退款%d元")},
        {QStringLiteral("CreditResult"), QStringLiteral("%.1f %.1f %.1f")},
        {QStringLiteral("ReminderBalance"), QStringLiteral("%.1f")},
    });
    auto tts = make();
    tts->SpeakBalance(100);
    tts->SpeakReturnResult(100);
    tts->SpeakCreditResult(100, 0, 200);
    tts->SpeakLowBalance(QStringLiteral("7"));
    EXPECT_EQ(spoken(*tts), (QStringList{QStringLiteral("%s%n"), QStringLiteral("退款%d元"),
                                         QStringLiteral("%.1f %.1f %.1f"), QStringLiteral("%.1f")}));
}

TEST_F(TtsTest, WriteBackAtTheEndKeepsFourKeysWithOneDecimal) {
    writeTemplates({
        {QStringLiteral("Balance"), QStringLiteral("余额还有%.2f元。")},
        {QStringLiteral("CreditResult"), QStringLiteral("充值%.2f元，余额%.2f元。")},
    });
    // Building loads the templates and destroying writes them back, so this one line is a whole
    // load and save.
    make().reset();
    auto read = [this](const char* key) {
        // The fallback tells a missing key from an empty one.
        return nomi::platform::getPrivateProfileString(QStringLiteral("TTSINFO"), QString::fromLatin1(key),
                                                       QStringLiteral("<none>"), file());
    };
    EXPECT_EQ(read("Balance"), QStringLiteral("余额还有%.1f元。"));
    // This key and the next two were not in the file; what is written for them is the built-in
    // default.
    EXPECT_EQ(read("Activation2"), QStringLiteral("祝您生日快乐,激活成功,余额%.1f元。"));
    EXPECT_EQ(read("BundlePatch"), QStringLiteral("转包时成功，补收金额%.1f元。"));
    EXPECT_EQ(read("ReminderBalance"), QStringLiteral("%s 号机器余额不足。"));
    EXPECT_EQ(read("CreditResult"), QStringLiteral("充值%.2f元，余额%.2f元。")); // not written back
    EXPECT_EQ(read("ReturnResult2"), QStringLiteral("<none>"));
    // Stored in GBK.
    QFile f(file());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Looks at the raw bytes, because reading through the ini functions would decode them and hide
    // the encoding.
    EXPECT_TRUE(f.readAll().contains(nomi::platform::toAnsi(QStringLiteral("余额还有"))));

    // Prompts that never loaded their templates write nothing.
    QFile::remove(file());
    m_config->SetEnableTTS(0);
    make().reset();
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(TtsTest, PromptsOffSpeakAndLogNothing) {
    auto tts = make();
    m_config->SetEnableTTS(0); // read at every Speak
    tts->SpeakBalance(100);
    // Speak returns -1 when it has queued nothing.
    EXPECT_EQ(tts->Speak(QStringLiteral("hello")), -1);
    // spoken() waits for the worker first, so a request still on its way would be seen here.
    EXPECT_TRUE(spoken(*tts).isEmpty());
    EXPECT_TRUE(speakLines().isEmpty());
}

TEST_F(TtsTest, VolumeVoiceAndLanguageComeFromInit) {
    m_config->SetTTSVol(40);
    m_config->SetTTSVoice(5); // three voices installed: the language's voice
    // Language type 1 reaches the engine as "en", checked below.
    m_config->SetLanguageType(1);
    auto tts = make();
    EXPECT_EQ(tts->VoiceNames(), (QStringList{QStringLiteral("Chinese"), QStringLiteral("English"),
                                              QStringLiteral("German")}));
    tts->Speak(QStringLiteral("one"));
    m_config->SetTTSVol(90); // taken by the next Init only
    tts->Speak(QStringLiteral("two"));
    tts->Init();
    tts->Speak(QStringLiteral("three"));
    tts->SpeakTest(QStringLiteral("12.0 as typed"), 2, 10);
    ASSERT_TRUE(tts->WaitUntilIdle(kWait));
    // Held to the end of the test, so texts() must not be called from here on. The guard is
    // declared after tts and is therefore released before the destructor of tts runs.
    std::lock_guard guard(m_record->lock);
    ASSERT_EQ(m_record->synthesised.size(), 4);
    const SpeechRequest& first = m_record->synthesised[0];
    EXPECT_EQ(first.volume, 40);
    // The index is passed on as configured, even beyond the three voices; the choice of a
    // replacement is left to the engine.
    EXPECT_EQ(first.voiceIndex, 5);
    EXPECT_EQ(first.language, QStringLiteral("en"));
    // Still 40: "two" was spoken after the setting changed to 90 but before Init took it.
    EXPECT_EQ(m_record->synthesised[1].volume, 40);
    EXPECT_EQ(m_record->synthesised[2].volume, 90);
    // SpeakTest leaves the ".0" in place, unlike the template prompts, and uses the voice and
    // volume it is given, not the configured ones.
    EXPECT_EQ(m_record->synthesised[3].text, QStringLiteral("12.0 as typed"));
    EXPECT_EQ(m_record->synthesised[3].voiceIndex, 2);
    EXPECT_EQ(m_record->synthesised[3].volume, 10);
    EXPECT_EQ(m_config->GetTTSVol(), 90); // the test changed no setting
}

TEST_F(TtsTest, NoEngineLogsTheTextAndShowsNothing) {
    // The engine's Open fails here. Unlike with prompts off, Speak still logs its text, though it
    // returns -1 in both cases.
    auto tts = make(false);
    EXPECT_FALSE(tts->Init());
    EXPECT_EQ(tts->Speak(QStringLiteral("余额1元")), -1);
    EXPECT_EQ(speakLines(), QStringList{QStringLiteral("SpeakText:余额1元")});
    EXPECT_TRUE(tts->VoiceNames().isEmpty());
    // Delivers anything queued to this thread; without it the empty list below would prove
    // nothing.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_failures.isEmpty());
}

TEST_F(TtsTest, EngineAndSoundFailuresShowText297OnTheGuiThread) {
    auto tts = make();
    // Set without the lock: the flag is read only inside Synthesize, and nothing has been queued
    // yet.
    m_record->failSynthesis = true;
    tts->Speak(QStringLiteral("a"));
    // The worker has to be idle before processEvents, or its failure message might not have been
    // posted yet.
    ASSERT_TRUE(tts->WaitUntilIdle(kWait));
    EXPECT_TRUE(m_failures.isEmpty()); // queued to this (the GUI) thread
    QCoreApplication::processEvents();
    ASSERT_EQ(m_failures.size(), 1);
    EXPECT_EQ(m_failures[0], QStringLiteral("播报声音失败！请确认该电脑是否正确安装了声卡和语音包！"));

    m_record->failSynthesis = false;
    m_record->failPlay = true;
    // A second request after a failed one: the worker must have survived the first failure, and
    // each failure is shown, not just the first.
    tts->Speak(QStringLiteral("b"));
    ASSERT_TRUE(tts->WaitUntilIdle(kWait));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_failures.size(), 2);
}

TEST_F(TtsTest, UnlockSoundPlaysOnlyWhenTheFileExists) {
    // PlayUnlockSound goes straight to the player, so the prompt switch does not silence it.
    m_config->SetEnableTTS(0); // independent of the prompts
    auto tts = make();
    tts->PlayUnlockSound();
    EXPECT_TRUE(m_record->files.isEmpty());
    const QString wav = m_dir.filePath(QStringLiteral("NomiConfig/Unlock.wav"));
    QFile f(wav);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Only the file's existence counts here, since the recording player notes the path and never
    // opens the file.
    f.write("RIFF");
    f.close();
    tts->PlayUnlockSound();
    // Checked without a wait: the player has to be called before PlayUnlockSound returns.
    EXPECT_EQ(m_record->files, QStringList{wav});
}

// The worker speaks in order; a stop cuts the sound short, drops the queue
// and joins the worker before the engine goes.
TEST_F(TtsTest, StopEndsAPlayingSoundAndDropsTheQueue) {
    auto tts = make();
    {
        std::lock_guard guard(m_record->lock);
        // Set before the first Speak, so that "1" is held in PlaySpeech while "2" and "3" wait in
        // the queue.
        m_record->holdPlay = true;
    }
    for (const char* text : {"1", "2", "3"})
        tts->Speak(QString::fromLatin1(text));
    {
        std::unique_lock guard(m_record->lock);
        // Without this wait, Stop could come before the worker takes up "1", and the record would
        // be empty. The predicate also covers a sound that began before the wait did.
        ASSERT_TRUE(m_record->changed.wait_for(guard, kWait, [this] { return m_record->playing; }));
    }
    // Called with the record's lock released: the held player must take that mutex again to leave
    // its wait, and Stop joins the worker, so holding the lock here would block both for good.
    // holdPlay is still set, so the stop request alone ends the sound.
    tts->Stop();
    EXPECT_EQ(m_record->texts(), QStringList{QStringLiteral("1")});
    EXPECT_EQ(tts->Speak(QStringLiteral("4")), -1); // the engine is gone
    EXPECT_EQ(m_record->texts(), QStringList{QStringLiteral("1")});
}

// A worker speaks while the GUI thread reloads the templates: every text is
// one whole template's, never a mix.
TEST_F(TtsTest, SpeakingWhileTemplatesReload) {
    writeTemplates({{QStringLiteral("Balance"), QStringLiteral("A%.1f")}});
    auto tts = make();
    std::atomic<bool> done{false};
    std::thread speaker([&] {
        // An amount of 100 is formatted as 1.0 and spoken as 1, so a text can only be "A1" or
        // "B1".
        for (int i = 0; i < 300; ++i)
            tts->SpeakBalance(100);
        done = true;
    });
    int reloads = 0;
    // At least two reloads take place even if the speaker finishes first, so both templates are
    // loaded. Even rounds write B, so the first reload already replaces the A that make() loaded.
    while (!done || reloads < 2) {
        writeTemplates({{QStringLiteral("Balance"), reloads % 2 ? QStringLiteral("A%.1f") : QStringLiteral("B%.1f")}});
        tts->LoadTemplates();
        ++reloads;
    }
    // Joined before waiting for idle: the queue can be empty between two calls while the speaker
    // still has more to say.
    speaker.join();
    const QStringList texts = spoken(*tts);
    // No call may be lost to a reload, so all 300 must arrive.
    EXPECT_EQ(texts.size(), 300);
    for (const QString& t : texts)
        EXPECT_TRUE(t == QStringLiteral("A1") || t == QStringLiteral("B1")) << t.toStdString();
}

} // namespace

namespace {

// The shipped templates fit their calls: nothing is spoken with a "%" left.
TEST_F(TtsTest, ShippedTemplatesFitTheirCalls) {
    // QFile::copy does not overwrite an existing file and returns false, so this relies on the
    // fresh folder having no NomiTTS.ini yet.
    ASSERT_TRUE(QFile::copy(QStringLiteral(NOMI_TEST_SOURCE_DIR "/../../data/NomiConfig/NomiTTS.ini"), file()));
    auto tts = make();
    // Runs up to KeyCount, so a key added before it is checked too and needs a text in the shipped
    // file.
    for (int k = 0; k < CTTS::KeyCount; ++k)
        EXPECT_FALSE(tts->Template(CTTS::Key(k)).isEmpty()) << CTTS::KeyName(CTTS::Key(k)).toStdString();
    tts->SpeakCreditResult(1000, 0, 2000);
    // Credit and registration are each spoken with and without a present, so that both of their
    // templates are used.
    tts->SpeakCreditResult(1000, 100, 2000);
    tts->SpeakRegisterResult(5000, 0);
    tts->SpeakRegisterResult(5000, 500);
    tts->SpeakBundleTimeRegisterResult(800, 1200);
    tts->SpeakReturnResult(1270);
    tts->SpeakReturnBalance(1270);
    tts->SpeakBundleTimeResult(1500);
    tts->SpeakActivation(990, false);
    tts->SpeakActivation(990, true);
    tts->SpeakCreditWithBundleTime(1000, 200, 700, 500);
    tts->SpeakBalance(1270);
    tts->SpeakBundlePatch(300);
    tts->SpeakLowBalance(QStringLiteral("12"));
    const QStringList texts = spoken(*tts);
    // One text for each of the 14 calls above.
    EXPECT_EQ(texts.size(), 14);
    for (const QString& t : texts)
        EXPECT_FALSE(t.contains(u'%') || t.isEmpty()) << t.toStdString();
    // Texts are recorded in call order, so this is the first credit call: 1000 is 10 and 2000 is
    // 20.
    EXPECT_EQ(texts[0], QStringLiteral("充值10元，余额20元。"));
}

} // namespace
