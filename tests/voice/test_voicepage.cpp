// The voice page in the cashier settings sheet, offscreen, against the
// private MariaDB: it shows the settings, its enable box governs the other
// controls, the test button speaks without changing a setting, OK writes
// [TTS] and both systemconfig rows (Cancel nothing), and the sheet shows
// its texts in Chinese and English (pictures in build/tests/screenshots/settings).

#include "core/config/cashierconfig.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/workfolder.h"
#include "core/voice/tts.h"
#include "mainwnd/settings/setofnomipropertysheet.h"
#include "mainwnd/settings/setpageoftts.h"
#include "netbardbfixture.h"
#include "platform/text/ini.h"
#include "recordingvoice.h"
#include "ui/base/controlid.h"
#include "ui/base/looks.h"
#include "shots.h"
#include "uitest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTest>

namespace {

using voicetest::Record;

// Sets up what the page edits: the cashier config read from Nomi.ini, the options held in the
// database, and a CTTS whose engine and player only record. The sheet gets plain pointers to all
// three, so each test keeps it as a local that goes before the fixture does.
class VoicePage : public NetBarDbTest {
protected:
    static void SetUpTestSuite() {
        // This static function hides the base class's one, which would not run unless called here.
        NetBarDbTest::SetUpTestSuite();
        uitest::ensureApp();
    }
    void SetUp() override {
        NetBarDbTest::SetUp();
        // A fatal failure or a skip in the base SetUp only returns from that function; without
        // this check the code below would go on without its database.
        if (HasFatalFailure() || IsSkipped())
            return;
        QDir(m_dir.path()).mkpath(QStringLiteral("NomiConfig"));
        nomi::core::setWorkFolder(m_dir.path());
        // Nomi.ini with voice settings: prompts off, volume 70, voice 2.
        for (const auto& [key, value] : {std::pair{"EnableTTS", "0"}, {"TTSVol", "70"}, {"TTSVoice", "2"}})
            ASSERT_TRUE(nomi::platform::writePrivateProfileString(QStringLiteral("TTS"), QString::fromLatin1(key),
                                                                  QString::fromLatin1(value), nomiIni()));
        m_config = std::make_unique<CCashierConfig>();
        // Reads the values written just above, so they must be in the file by now.
        m_config->Load();
        // The two reminders start with opposite values, so a page that swapped their boxes would
        // be noticed.
        seedNumber("ReminderBalance", 1);
        seedNumber("ReminderAutoReturn", 0);
        // The options at their start values, as the rows hold them.
        m_netBar = std::make_unique<CNetBarConfig>(m_dal.get(), ini());

        CTTS::Parts parts;
        parts.makeEngine = [record = m_record] { return std::make_unique<voicetest::RecordingEngine>(record, true); };
        parts.player = std::make_shared<voicetest::RecordingPlayer>(m_record);
        parts.log = [](const QString&) {};
        // Prompts are off in the config at this point, so in the OK test it is turning them on
        // that makes the templates load.
        m_tts = std::make_unique<CTTS>(*m_config, m_dir.filePath(QStringLiteral("NomiConfig/NomiTTS.ini")), parts);
        // The text container is one object for the whole process; texts left loaded by one test
        // would show up in the next.
        CStringContainer::GetInstance().Unload();
    }
    void TearDown() override {
        CStringContainer::GetInstance().Unload();
        // Destroying CTTS stops its worker and may write NomiTTS.ini, so it is done before the
        // base class takes down its setup.
        m_tts.reset();
        NetBarDbTest::TearDown();
    }
    QString nomiIni() const { return m_dir.filePath(QStringLiteral("NomiConfig/Nomi.ini")); }
    // Reads the file afresh, so it shows what was saved, not what the config holds in memory. A
    // missing key gives an empty text.
    QString tts(const char* key) {
        return nomi::platform::getPrivateProfileString(QStringLiteral("TTS"), QString::fromLatin1(key), {}, nomiIni());
    }
    // The caller owns the sheet, which is already shown and on the voice page.
    std::unique_ptr<CSetOfNomiPropertySheet> sheet() {
        auto s = std::make_unique<CSetOfNomiPropertySheet>(nullptr, m_config.get(), m_netBar.get(), m_tts.get());
        s->show();
        // The voice page is the sheet's tenth.
        s->SetActivePage(9);
        return s;
    }

    std::unique_ptr<CCashierConfig> m_config;
    std::unique_ptr<CNetBarConfig> m_netBar;
    std::shared_ptr<Record> m_record = std::make_shared<Record>();
    std::unique_ptr<CTTS> m_tts;
};

TEST_F(VoicePage, ShowsTheSettingsAndItsEnableBoxGovernsTheControls) {
    auto s = sheet();
    CSetPageOfTTS* page = s->TTSPage();
    ASSERT_TRUE(page->IsInitialised());
    EXPECT_FALSE(page->EnableBox()->isChecked());
    // The list is filled from the engine's three voices even though prompts are off. The stored
    // voice is an index into it, so 2 selects the third entry.
    EXPECT_EQ(page->VoiceList()->count(), 3);
    EXPECT_EQ(page->VoiceList()->currentIndex(), 2);
    EXPECT_EQ(page->VolumeSlider()->value(), 70);
    EXPECT_EQ(page->VolumeSlider()->maximum(), 100);
    EXPECT_EQ(page->TestEdit()->text(), QStringLiteral("充值成功，余额12.7元。"));
    EXPECT_TRUE(page->ReminderBalanceBox()->isChecked());
    EXPECT_FALSE(page->ReminderAutoReturnBox()->isChecked());
    // Every control that the enable box switches; all six must be off before the click and on
    // after it.
    const QList<QWidget*> governed = {page->TestButton(), page->TestEdit(), page->VoiceList(), page->VolumeSlider(),
                                      page->ReminderBalanceBox(), page->ReminderAutoReturnBox()};
    for (QWidget* w : governed)
        EXPECT_FALSE(w->isEnabled());
    page->EnableBox()->click();
    for (QWidget* w : governed)
        EXPECT_TRUE(w->isEnabled());

    // The test speaks the sentence as typed with the chosen voice and volume.
    page->TestEdit()->setText(QStringLiteral("余额12.0元"));
    page->VoiceList()->setCurrentIndex(1);
    page->VolumeSlider()->setValue(25);
    // The config still has prompts off, since the box was only ticked on the page, yet the test
    // button speaks.
    QTest::mouseClick(page->TestButton(), Qt::LeftButton);
    ASSERT_TRUE(m_tts->WaitUntilIdle(std::chrono::seconds(20)));
    ASSERT_EQ(m_record->synthesised.size(), 1);
    // The ".0" stays: a typed sentence is not shortened as the template prompts are.
    EXPECT_EQ(m_record->synthesised[0].text, QStringLiteral("余额12.0元"));
    EXPECT_EQ(m_record->synthesised[0].voiceIndex, 1);
    EXPECT_EQ(m_record->synthesised[0].volume, 25);
    // The slider's 25 went only into the test request; the config still has the 70 it loaded.
    EXPECT_EQ(m_config->GetTTSVol(), 70);
    EXPECT_EQ(m_config->GetEnableTTS(), 0);
}

TEST_F(VoicePage, OkWritesTtsAndBothSystemConfigRows) {
    auto s = sheet();
    CSetPageOfTTS* page = s->TTSPage();
    page->EnableBox()->click();
    // Each value chosen here differs from the one SetUp stored, so an unwritten setting would be
    // caught.
    page->VoiceList()->setCurrentIndex(0);
    page->VolumeSlider()->setValue(30);
    page->ReminderBalanceBox()->setChecked(false);
    page->ReminderAutoReturnBox()->setChecked(true);
    QTest::mouseClick(s->OkButton(), Qt::LeftButton);
    EXPECT_EQ(s->result(), QDialog::Accepted);
    // What the main frame does after the sheet's OK.
    ASSERT_TRUE(m_config->Save());

    EXPECT_EQ(tts("EnableTTS"), QStringLiteral("1"));
    EXPECT_EQ(tts("TTSVol"), QStringLiteral("30"));
    EXPECT_EQ(tts("TTSVoice"), QStringLiteral("0"));
    EXPECT_EQ(row("ReminderBalance"), QStringLiteral("others|ReminderBalance|0|0|"));
    EXPECT_EQ(row("ReminderAutoReturn"), QStringLiteral("others|ReminderAutoReturn|1|0|"));
    // The seeded row has been updated; a second one has not been added beside it.
    EXPECT_EQ(rows("ReminderBalance"), 1);
    // Turned on: the prompts loaded their templates and take the new volume.
    EXPECT_EQ(m_tts->Template(CTTS::Balance), QStringLiteral("余额%.1f元。"));
    m_tts->SpeakBalance(100);
    ASSERT_TRUE(m_tts->WaitUntilIdle(std::chrono::seconds(20)));
    // Exactly one request: pressing OK spoke nothing by itself.
    ASSERT_EQ(m_record->synthesised.size(), 1);
    EXPECT_EQ(m_record->synthesised[0].volume, 30);
}

TEST_F(VoicePage, CancelWritesNothing) {
    auto s = sheet();
    // Both edits differ from the stored values, one kept in the config and one in the database, so
    // a write to either would show below.
    s->TTSPage()->EnableBox()->click();
    s->TTSPage()->ReminderBalanceBox()->setChecked(false);
    QTest::mouseClick(s->CancelButton(), Qt::LeftButton);
    EXPECT_EQ(s->result(), QDialog::Rejected);
    EXPECT_EQ(m_config->GetEnableTTS(), 0);
    EXPECT_EQ(row("ReminderBalance"), QStringLiteral("others|ReminderBalance|1|0|"));
}

// Nothing selected in the voice list stores -1 (the language's voice).
TEST_F(VoicePage, NoVoiceSelectedStoresMinusOne) {
    auto s = sheet();
    // The stored voice was 2, so the -1 can only come from this change.
    s->TTSPage()->VoiceList()->setCurrentIndex(-1);
    s->accept();
    EXPECT_EQ(m_config->GetTTSVoice(), -1);
}

TEST_F(VoicePage, SheetShowsItsTextsInBothLanguages) {
    const struct {
        const char* container;
        const char* picture;
        QString caption, page, enable, ok, reminder;
    } cases[] = {
        {"Nomi0.grc", "voice-zh.png", QStringLiteral(" 收银台设置"), QStringLiteral("语音设置"),
         QStringLiteral("启用语音播报"), QStringLiteral("确定"), QStringLiteral("系统自动退款时语音提醒")},
        {"Nomi1.grc", "voice-en.png", QStringLiteral(" Cashier Settings"), QStringLiteral("Voice"),
         QStringLiteral("Enable voice prompts"), QStringLiteral("OK"), QStringLiteral("Speak a reminder on automatic refunds")},
    };
    // Applied before any sheet is built, so the widths checked below are measured with this look.
    nomi::ui::ApplyLook(nomi::ui::kDefaultLook);
    for (const auto& c : cases) {
        // The texts are loaded before the sheet is built and unloaded at the end of the pass, so
        // each pass shows one language.
        ASSERT_TRUE(uitest::loadStagedContainer(QString::fromLatin1(c.container)));
        auto s = sheet();
        CSetPageOfTTS* page = s->TTSPage();
        // Ticked so that the picture shows the governed controls enabled.
        page->EnableBox()->click();
        EXPECT_EQ(s->windowTitle(), c.caption);
        EXPECT_EQ(s->PageList()->item(9)->text(), c.page);
        EXPECT_EQ(page->EnableBox()->text(), c.enable);
        EXPECT_EQ(s->OkButton()->text(), c.ok);
        EXPECT_EQ(page->ReminderAutoReturnBox()->text(), c.reminder);
        // Every label and button of the page has a text of the container
        // and shows it whole.
        for (QWidget* control : nomi::ui::controlsOf(page)) {
            // Used only to name the control when a check fails.
            const QString text = nomi::ui::GetWindowText(control);
            // Edits, lists and sliders are passed over; check boxes and push buttons both count as
            // QAbstractButton.
            if (!(qobject_cast<QLabel*>(control) || qobject_cast<QAbstractButton*>(control)))
                continue;
            // A text's number is derived from the page's id and the control's id.
            // UnknownStringId() stands for a number without a text, so getting it means the
            // container lacks this control's text.
            EXPECT_NE(CStringContainer::GetInstance().GetText(
                          nomi::ui::textNumber(CSetPageOfTTS::IDD, nomi::ui::controlId(control))),
                      UnknownStringId())
                << text.toStdString();
            // The width needed depends on the language, so a control wide enough in Chinese can
            // still cut off its English text.
            EXPECT_GE(control->width(), nomi::ui::textWidthNeeded(control)) << text.toStdString();
        }
        // Drawn with the program's look, beside the settings sheet's own
        // picture of the page (settings/voice).
        shots::Check(s.get(), QStringLiteral("settings"), QStringLiteral("voice-enabled"),
                     QLatin1String(c.picture) == QLatin1String("voice-zh.png") ? shots::Chinese : shots::English);
        CStringContainer::GetInstance().Unload();
    }
}

} // namespace
