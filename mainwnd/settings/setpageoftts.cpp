/*
 * Edits the voice settings through a set of member values that UpdateData copies to and from the
 * controls. OnInitDialog loads the members from the two configurations and the engine's voice
 * list, shows them, and then lets OnEnableClicked grey out what depends on the enable box. OnTest
 * speaks with the values on the page without storing them. OnOK writes them back and starts the
 * prompts if they are enabled.
 */
#include "mainwnd/settings/setpageoftts.h"

#include "core/config/cashierconfig.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "core/voice/tts.h"
#include "ui/base/controlid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

using nomi::ui::placeControl;
using nomi::ui::withId;

// The three objects are kept as references, so whichever are passed in must outlive the page.
CSetPageOfTTS::CSetPageOfTTS(CCashierConfig* config, CNetBarConfig* netBar, CTTS* tts, QWidget* parent)
    : CLocalizedPropertyPage(IDD, 0, parent),
      m_config(config ? *config : *CCashierConfig::GetInstance()),
      m_netBar(netBar ? *netBar : *CNetBarConfig::GetInstance()),
      m_tts(tts ? *tts : *CTTS::GetInstance())
{
    setWindowTitle(QStringLiteral("语音设置"));
    m_enable = withId(new QCheckBox(QStringLiteral("启用语音播报"), this), IDC_CHECK_ENABLE);
    auto* voiceLabel = withId(new QLabel(QStringLiteral("语音："), this), IDC_STATIC_VOICE);
    m_voice = withId(new QComboBox(this), IDC_COMBO_VOICE);
    auto* volumeLabel = withId(new QLabel(QStringLiteral("音量："), this), IDC_STATIC_VOLUME);
    m_volume = withId(new QSlider(Qt::Horizontal, this), IDC_SLIDER_VOLUME);
    m_testText = withId(new QLineEdit(this), IDC_EDIT_TEST);
    m_test = withId(new QPushButton(QStringLiteral("测试"), this), IDC_BUTTON_TEST);
    m_remindBalance = withId(new QCheckBox(QStringLiteral("余额不足时语音提醒"), this), IDC_CHECK_REMINDBALANCE);
    m_remindAutoReturn =
        withId(new QCheckBox(QStringLiteral("系统自动退款时语音提醒"), this), IDC_CHECK_AUTORETURN);

    placeControl(m_enable, 14, 12, 150, 10);
    placeControl(voiceLabel, 14, 33, 34, 8);
    placeControl(m_voice, 52, 31, 180, 120);
    placeControl(volumeLabel, 14, 55, 34, 8);
    placeControl(m_volume, 52, 52, 180, 15);
    placeControl(m_testText, 14, 76, 168, 14);
    placeControl(m_test, 188, 76, 44, 14);
    placeControl(m_remindBalance, 14, 102, 200, 10);
    placeControl(m_remindAutoReturn, 14, 118, 200, 10);
    setFixedSize(nomi::ui::dialogUnitsToPixels(0, 0, 246, 140).size());

    // A slider's default maximum is 99, so the range has to be set before a stored volume of 100
    // is shown. Values outside it are clamped: 120 would appear as 100.
    m_volume->setRange(0, 100);
    // The clicked signal comes from the user, not from setChecked, so filling the box in
    // DoDataExchange does not run OnEnableClicked in the middle of the exchange.
    connect(m_enable, &QCheckBox::clicked, this, [this] { OnEnableClicked(); });
    connect(m_test, &QPushButton::clicked, this, [this] { OnTest(); });
}

CSetPageOfTTS::~CSetPageOfTTS() = default;

bool CSetPageOfTTS::OnInitDialog()
{
    m_enableTTS = m_config.GetEnableTTS() != 0;
    m_testSentence = LoadTextOr(256, QStringLiteral("充值成功，余额12.7元。"));
    const bool result = CLocalizedPropertyPage::OnInitDialog();

    // The engine's voices, in its order (empty without an engine).
    m_tts.OpenEngine();
    // Cleared first so that filling the list again cannot leave a voice in it twice.
    m_voice->clear();
    m_voice->addItems(m_tts.VoiceNames());
    m_voiceIndex = m_config.GetTTSVoice();
    m_volumeValue = m_config.GetTTSVol();
    m_reminderBalance = m_netBar.GetReminderBalance() != 0;
    m_reminderAutoReturn = m_netBar.GetReminderAutoReturn() != 0;
    // Must come before OnEnableClicked, which starts by reading all controls back into the
    // members. In the other order the loaded values would be replaced by whatever the controls
    // held.
    UpdateData(false);
    OnEnableClicked();
    return result;
}

bool CSetPageOfTTS::DoDataExchange(bool saveAndValidate)
{
    if (saveAndValidate) {
        m_enableTTS = m_enable->isChecked();
        m_voiceIndex = m_voice->currentIndex();
        m_volumeValue = m_volume->value();
        m_testSentence = m_testText->text();
        m_reminderBalance = m_remindBalance->isChecked();
        m_reminderAutoReturn = m_remindAutoReturn->isChecked();
    } else {
        m_enable->setChecked(m_enableTTS);
        // An index outside the list selects nothing.
        m_voice->setCurrentIndex(m_voiceIndex >= 0 && m_voiceIndex < m_voice->count() ? m_voiceIndex : -1);
        m_volume->setValue(m_volumeValue);
        m_testText->setText(m_testSentence);
        m_remindBalance->setChecked(m_reminderBalance);
        m_remindAutoReturn->setChecked(m_reminderAutoReturn);
    }
    return true;
}

void CSetPageOfTTS::OnEnableClicked()
{
    // Reads the whole page, not just the box, so texts and selections made so far are kept in the
    // members as well.
    UpdateData(true);
    // The enable box is left out of the list; disabled along with the rest, it could not be ticked
    // again. The casts give the list a single element type.
    for (QWidget* control : {static_cast<QWidget*>(m_test), static_cast<QWidget*>(m_testText),
                             static_cast<QWidget*>(m_voice), static_cast<QWidget*>(m_volume),
                             static_cast<QWidget*>(m_remindBalance), static_cast<QWidget*>(m_remindAutoReturn)})
        control->setEnabled(m_enableTTS);
}

void CSetPageOfTTS::OnTest()
{
    // Spoken as typed with the chosen voice and volume; the settings stay.
    UpdateData(true);
    m_tts.SpeakTest(m_testSentence, m_voiceIndex, m_volumeValue);
}

void CSetPageOfTTS::OnOK()
{
    // Keeps a page without loaded values from overwriting the settings with the controls' initial
    // state.
    if (!IsInitialised())
        return;
    UpdateData(true);
    // Enable flag, volume and voice are stored before Init is called, because Init takes no
    // arguments and the page passes it nothing else.
    m_config.SetEnableTTS(m_enableTTS ? 1 : 0);
    m_config.SetTTSVol(m_volumeValue);
    m_config.SetTTSVoice(m_voiceIndex);
    // Turning the prompts on loads the templates and applies voice and
    // volume; turning them off only stops the speaking.
    if (m_enableTTS)
        m_tts.Init();
    // Both options are stored even when the prompts are off; greyed boxes keep their ticks.
    m_netBar.SetReminderBalance(m_reminderBalance ? 1 : 0);
    m_netBar.SetReminderAutoReturn(m_reminderAutoReturn ? 1 : 0);
}
