#include "core/voice/tts.h"

#include "core/config/cashierconfig.h"
#include "core/log/applog.h"
#include "core/text/stringcontainer.h"
#include "core/util/textformat.h"
#include "core/util/workfolder.h"
#include "platform/toolkit/handover.h"
#include "core/util/money.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using nomi::util::FormatArg;

namespace {

const char* const kSection = "TTSINFO";

struct KeyInfo {
    const char16_t* name;
    const char16_t* defaultText;
};

// Keys of the table in order, with the texts used when the file lacks them.
constexpr KeyInfo kKeys[CTTS::KeyCount] = {
    {u"CreditResult", u""},
    {u"CreditResultWithPresent", u""},
    {u"RegisterResult", u""},
    {u"RegisterResultWithPresent", u""},
    {u"BundleTimeRegisterResult", u""},
    {u"ReturnResult", u""},
    {u"ReturnResult2", u"退余额%.1f元。"},
    {u"BundleTimeResult", u""},
    {u"Activation", u""},
    {u"CreditResultWithBundTime", u""},
    {u"Balance", u"余额%.1f元。"},
    {u"Activation2", u"祝您生日快乐,激活成功,余额%.2f元。"},
    {u"BundlePatch", u"转包时成功，补收金额%.2f元。"},
    {u"ReminderBalance", u"%s 号机器余额不足。"},
};

// The keys written back at the end, so that a file without them gains them.
constexpr CTTS::Key kWrittenBack[] = {CTTS::Balance, CTTS::BundlePatch, CTTS::Activation2, CTTS::ReminderBalance};

const QString kFailureText = QStringLiteral("播报声音失败！请确认该电脑是否正确安装了声卡和语音包！");

// A cent amount as the templates take it: rounded to the tenth of a yuan
// that is spoken (half away from zero), since a Money prints every cent it
// holds whatever the template's precision.
nomi::core::Money yuan(int cents)
{
    const long long magnitude = cents < 0 ? -static_cast<long long>(cents) : cents;
    const long long tenths = (magnitude + 5) / 10;
    return nomi::core::Money::FromCents((cents < 0 ? -10 : 10) * tenths);
}

std::mutex g_instanceLock;
CTTS::Parts g_programParts;
std::unique_ptr<CTTS> g_instance;

} // namespace

QString CTTS::KeyName(Key key)
{
    return key >= 0 && key < KeyCount ? QString::fromUtf16(kKeys[key].name) : QString();
}

void CTTS::SetProgramParts(Parts parts)
{
    std::lock_guard lock(g_instanceLock);
    g_programParts = std::move(parts);
}

CTTS* CTTS::GetInstance()
{
    std::lock_guard lock(g_instanceLock);
    if (!g_instance)
        g_instance = std::make_unique<CTTS>(*CCashierConfig::GetInstance(),
                                            nomi::core::workPath(QStringLiteral("NomiConfig/NomiTTS.ini")),
                                            g_programParts);
    return g_instance.get();
}

void CTTS::DestroyInstance()
{
    std::unique_ptr<CTTS> instance;
    {
        std::lock_guard lock(g_instanceLock);
        instance = std::move(g_instance);
    }
}

CTTS::CTTS(CCashierConfig& config, const QString& templateFile, Parts parts)
    : m_config(config), m_parts(std::move(parts)), m_templates(std::make_shared<Templates>())
{
    SetFilePath(templateFile);
    m_unlockPath = QFileInfo(templateFile).dir().filePath(QStringLiteral("Unlock.wav"));
    if (m_config.GetEnableTTS())
        Init();
}

CTTS::~CTTS()
{
    Stop();
    writeBack();
}

bool CTTS::Init()
{
    LoadTemplates();
    const bool open = OpenEngine();
    m_volume = m_config.GetTTSVol();
    m_voice = m_config.GetTTSVoice();
    std::lock_guard lock(m_templateLock);
    m_language = m_config.GetLanguageType() == 1 ? QStringLiteral("en") : QStringLiteral("cmn");
    return open;
}

void CTTS::LoadTemplates()
{
    auto loaded = std::make_shared<Templates>();
    for (int k = 0; k < KeyCount; ++k) {
        QString text;
        ReadString(QString::fromLatin1(kSection), QString::fromUtf16(kKeys[k].name), text,
                   QString::fromUtf16(kKeys[k].defaultText));
        // Amounts are spoken with one decimal whatever the file says.
        if (k != ReminderBalance)
            text.replace(QStringLiteral("%.2f"), QStringLiteral("%.1f"));
        loaded->text[size_t(k)] = text;
    }
    std::lock_guard lock(m_templateLock);
    m_templates = std::move(loaded);
    m_loaded = true;
}

QString CTTS::Template(Key key) const
{
    std::lock_guard lock(m_templateLock);
    return key >= 0 && key < KeyCount ? m_templates->text[size_t(key)] : QString();
}

int CTTS::Speak(const QString& text)
{
    if (!m_config.GetEnableTTS())
        return -1;
    QString spoken = text;
    spoken.remove(QStringLiteral(".0"));
    log(QStringLiteral("SpeakText:%1").arg(spoken));
    Request request;
    request.text = spoken;
    request.voiceIndex = m_voice;
    request.volume = m_volume;
    {
        std::lock_guard lock(m_templateLock);
        request.language = m_language;
    }
    {
        std::lock_guard lock(m_engineLock);
        if (!m_engine)
            return -1;
    }
    queue(std::move(request));
    return 0;
}

namespace {
QString formatWith(const QString& format, std::initializer_list<FormatArg> args)
{
    return nomi::util::formatTemplate(format, std::span<const FormatArg>(args.begin(), args.size()));
}
} // namespace

void CTTS::SpeakCreditResult(int amount, int present, int balance)
{
    if (present > 0)
        Speak(formatWith(Template(CreditResultWithPresent), {yuan(amount), yuan(present), yuan(balance)}));
    else
        Speak(formatWith(Template(CreditResult), {yuan(amount), yuan(balance)}));
}

void CTTS::SpeakRegisterResult(int amount, int present)
{
    if (present > 0)
        Speak(formatWith(Template(RegisterResultWithPresent), {yuan(amount), yuan(present)}));
    else
        Speak(formatWith(Template(RegisterResult), {yuan(amount), QString()}));
}

void CTTS::SpeakReturnResult(int amount)
{
    Speak(formatWith(Template(ReturnResult), {yuan(amount)}));
}

void CTTS::SpeakReturnBalance(int amount)
{
    Speak(formatWith(Template(ReturnResult2), {yuan(amount)}));
}

void CTTS::SpeakBundleTimeResult(int amount)
{
    Speak(formatWith(Template(BundleTimeResult), {yuan(amount)}));
}

void CTTS::SpeakBundleTimeRegisterResult(int first, int second)
{
    Speak(formatWith(Template(BundleTimeRegisterResult), {yuan(first), yuan(second)}));
}

void CTTS::SpeakCreditWithBundleTime(int first, int second, int third, int fourth)
{
    // The template reads credit, present, price, balance.
    Speak(formatWith(Template(CreditResultWithBundTime), {yuan(first), yuan(second), yuan(fourth), yuan(third)}));
}

void CTTS::SpeakActivation(int balance, bool birthday)
{
    Speak(formatWith(Template(birthday ? Activation2 : Activation), {yuan(balance)}));
}

void CTTS::SpeakBalance(int balance)
{
    Speak(formatWith(Template(Balance), {yuan(balance)}));
}

void CTTS::SpeakBundlePatch(int amount)
{
    Speak(formatWith(Template(BundlePatch), {yuan(amount)}));
}

void CTTS::SpeakLowBalance(const QString& terminal)
{
    if (terminal.isEmpty())
        return;
    Speak(formatWith(Template(ReminderBalance), {terminal}));
}

void CTTS::PlayUnlockSound()
{
    if (m_parts.player && QFile::exists(m_unlockPath))
        m_parts.player->PlayFile(m_unlockPath);
}

bool CTTS::OpenEngine()
{
    std::lock_guard lock(m_engineLock);
    if (m_engine)
        return true;
    if (!m_parts.makeEngine)
        return false;
    std::unique_ptr<nomi::platform::ISpeechEngine> engine = m_parts.makeEngine();
    QString error;
    if (!engine || !engine->Open(&error)) {
        // Logged once: a missing engine is not the cashier's to fix each time.
        if (!m_engineFailed)
            log(QStringLiteral("speech engine not available: %1").arg(error));
        m_engineFailed = true;
        return false;
    }
    m_voiceNames.clear();
    for (const nomi::platform::SpeechVoice& voice : engine->Voices())
        m_voiceNames.append(voice.name);
    m_engine = std::move(engine);
    {
        std::lock_guard queueLock(m_queueLock);
        m_stop = false;
        m_queue.clear();
    }
    m_worker = std::thread([this] { run(); });
    return true;
}

QStringList CTTS::VoiceNames() const
{
    std::lock_guard lock(m_engineLock);
    return m_voiceNames;
}

void CTTS::SpeakTest(const QString& text, int voiceIndex, int volume)
{
    Request request;
    request.text = text;
    request.voiceIndex = voiceIndex;
    request.volume = volume;
    {
        std::lock_guard lock(m_templateLock);
        request.language = m_language.isEmpty()
                               ? (m_config.GetLanguageType() == 1 ? QStringLiteral("en") : QStringLiteral("cmn"))
                               : m_language;
    }
    {
        std::lock_guard lock(m_engineLock);
        if (!m_engine)
            return;
    }
    queue(std::move(request));
}

void CTTS::queue(Request request)
{
    {
        std::lock_guard lock(m_queueLock);
        if (m_stop)
            return;
        m_queue.push_back(std::move(request));
    }
    m_queueChanged.notify_all();
}

void CTTS::run()
{
    for (;;) {
        Request request;
        {
            std::unique_lock lock(m_queueLock);
            m_queueChanged.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                return;
            request = std::move(m_queue.front());
            m_queue.pop_front();
            m_busy = true;
        }
        speakNow(request);
        {
            std::lock_guard lock(m_queueLock);
            m_busy = false;
        }
        m_queueChanged.notify_all();
    }
}

void CTTS::speakNow(const Request& request)
{
    // The worker is the only user of the engine while it runs.
    nomi::platform::SpeechAudio audio;
    QString error;
    if (!m_engine->Synthesize(request, audio, &error)) {
        reportFailure(error);
        return;
    }
    if (m_parts.player && !m_parts.player->PlaySpeech(audio, [this] { return m_stop.load(); }, &error))
        reportFailure(error);
}

void CTTS::reportFailure(const QString& reason)
{
    log(QStringLiteral("speaking failed: %1").arg(reason));
    const std::function<void(const QString&)> show = m_parts.showFailure;
    if (!show)
        return;
    // The text is looked up and shown on the GUI thread; the worker goes on.
    const bool posted = nomi::platform::PostToThreadOf(QCoreApplication::instance(), [show] {
        show(LoadTextOr(297, kFailureText));
    });
    if (!posted)
        log(QStringLiteral("speaking failed, no window to tell"));
}

void CTTS::log(const QString& text) const
{
    if (m_parts.log)
        m_parts.log(text);
    else
        CAppLog::GetInstance()->Write(text);
}

void CTTS::Stop()
{
    {
        std::lock_guard lock(m_queueLock);
        m_stop = true;
        m_queue.clear();
    }
    m_queueChanged.notify_all();
    if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id())
        m_worker.join();
    // The engine goes only after its worker has ended.
    std::lock_guard lock(m_engineLock);
    m_engine.reset();
}

bool CTTS::WaitUntilIdle(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_queueLock);
    return m_queueChanged.wait_for(lock, limit, [this] { return m_queue.empty() && !m_busy; });
}

void CTTS::writeBack()
{
    std::shared_ptr<const Templates> templates;
    {
        std::lock_guard lock(m_templateLock);
        if (!m_loaded)
            return;
        templates = m_templates;
    }
    for (Key key : kWrittenBack)
        WriteString(QString::fromLatin1(kSection), KeyName(key), templates->text[size_t(key)]);
}
