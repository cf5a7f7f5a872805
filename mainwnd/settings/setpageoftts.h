#pragma once
// CSetPageOfTTS: the voice page of the cashier settings (template 248).
//
// Switches the spoken prompts on and off, chooses voice and volume, tests
// the voice with a sentence of the cashier's, and sets the two net-bar
// options that decide whether a low balance and an automatic refund are
// announced. The settings are copied into the page when it opens and
// written back only by OnOK (the sheet's OK): [TTS] of Nomi.ini in
// memory (the sheet's caller saves the file), the two net-bar options with
// their systemconfig rows at once.

#include "ui/dialogs/localizedpage.h"

class CCashierConfig;
class CNetBarConfig;
class CTTS;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSlider;

class CSetPageOfTTS : public CLocalizedPropertyPage {
    Q_OBJECT
public:
    enum {
        IDD = 248,
        IDC_CHECK_ENABLE = 1287,
        IDC_STATIC_VOICE = 1486,
        IDC_COMBO_VOICE = 1288,
        IDC_STATIC_VOLUME = 1487,
        IDC_SLIDER_VOLUME = 1289,
        IDC_EDIT_TEST = 1203,
        IDC_BUTTON_TEST = 1291,
        IDC_CHECK_REMINDBALANCE = 1454,
        IDC_CHECK_AUTORETURN = 1535,
    };

    // Null arguments: the program's settings, net-bar configuration and
    // prompts.
    explicit CSetPageOfTTS(CCashierConfig* config = nullptr, CNetBarConfig* netBar = nullptr, CTTS* tts = nullptr,
                           QWidget* parent = nullptr);
    ~CSetPageOfTTS() override;

    // The sheet's OK: writes the settings back.
    void OnOK() override;

    QCheckBox* EnableBox() const { return m_enable; }
    QComboBox* VoiceList() const { return m_voice; }
    QSlider* VolumeSlider() const { return m_volume; }
    QLineEdit* TestEdit() const { return m_testText; }
    QPushButton* TestButton() const { return m_test; }
    QCheckBox* ReminderBalanceBox() const { return m_remindBalance; }
    QCheckBox* ReminderAutoReturnBox() const { return m_remindAutoReturn; }

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;

private:
    void OnEnableClicked();
    void OnTest();

    CCashierConfig& m_config;
    CNetBarConfig& m_netBar;
    CTTS& m_tts;

    // The page's values, exchanged with the controls.
    bool m_enableTTS = false;
    int m_voiceIndex = -1;
    int m_volumeValue = 100;
    QString m_testSentence;
    bool m_reminderBalance = true;
    bool m_reminderAutoReturn = false;

    QCheckBox* m_enable;
    QComboBox* m_voice;
    QSlider* m_volume;
    QLineEdit* m_testText;
    QPushButton* m_test;
    QCheckBox* m_remindBalance;
    QCheckBox* m_remindAutoReturn;
};
