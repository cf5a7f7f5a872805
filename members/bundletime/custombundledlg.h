#pragma once
// The two custom-bundle dialogs: the cashier types the window (start and
// end, or start and length), the area, the account type and the amount
// instead of picking an offer.
//
// CDlgBundTimeSelfDef (template 307) buys the custom bundle for the member
// at once (NewBundleTime, kind 3); OK means it was bought.
// CDefineBundleTimeDlg (template 329) only collects the same values for a
// registration, which sends them with the new account; it keeps them
// between openings and says by m_bDefined that they were set.
//
// The pickers' values are used as they stand (no text parsing); the amount
// is typed in yuan and taken as exact cents, half a cent rounding up.
//
// UI thread only.

#include "platform/toolkit/clock.h"
#include "ui/dialogs/cashierdialog.h"

class QComboBox;
class QDateTimeEdit;
class QLineEdit;

namespace nomi::members {
// Tells the member's terminal that its bundle changed (notice 9999) when
// the member is online, and keeps the notice pending until the terminal
// confirms it.
void NotifyBundleTerminal(int memberId);
} // namespace nomi::members

class CCustomBundleDialog : public CCashierDialog {
    Q_OBJECT
public:
    enum {
        IDC_START = 1196,
        IDC_END = 1197,
        IDC_HOURS = 1442,
        IDC_MINUTES = 1443,
        IDC_AREA = 1439,
        IDC_ACCOUNTTYPE = 1440,
        IDC_AMOUNT = 1438,
        IDC_START_CAPTION = 1486,
        IDC_END_CAPTION = 1509,
        IDC_DURATION_CAPTION = 1506,
        IDC_HOURS_CAPTION = 1507,
        IDC_MINUTES_CAPTION = 1508,
        IDC_AREA_CAPTION = 1487,
        IDC_ACCOUNTTYPE_CAPTION = 1344,
        IDC_AMOUNT_CAPTION = 1477,
    };

    // "Now" for the start picker.
    void SetClock(const nomi::platform::Clock& clock) { m_clock = &clock; }

protected:
    CCustomBundleDialog(nomi::ui::UINT templateId, const QString& okText, const QString& amountCaption,
                        int amountLength, QWidget* parent);

    bool OnInitDialog() override;
    bool OnCommand(int id) override;
    bool PreTranslateMessage(QObject* target, QEvent* event) override;
    // Moves the fields clear of their captions once the captions' texts
    // are in.
    void SpaceCaptions();

    // The dialog's own OK.
    virtual void Accept() = 0;
    // The account type selected when the dialog opens.
    virtual int InitialAccountType() const = 0;

    // The length in whole minutes; shows the time error when it is not
    // above 0.
    bool readMinutes(qint64& minutes);
    // The amount in cents; nothing with the focus on an empty amount, a
    // balloon for a malformed or too large one.
    bool readAmount(qint64& cents);
    QString beginTimeText() const;
    int areaValue() const;
    int accountTypeValue() const;

    void OnDurationChanged();
    void OnEndChanged();

    QDateTimeEdit* m_start = nullptr;
    QDateTimeEdit* m_end = nullptr;
    QLineEdit* m_hours = nullptr;
    QLineEdit* m_minutes = nullptr;
    QComboBox* m_area = nullptr;
    QComboBox* m_accountType = nullptr;
    QLineEdit* m_amount = nullptr;
    const nomi::platform::Clock* m_clock = &nomi::platform::Clock::system();
    bool m_updating = false;
    QFont m_bigFont;
};

class CDlgBundTimeSelfDef : public CCustomBundleDialog {
    Q_OBJECT
public:
    enum { IDD = 307 };
    explicit CDlgBundTimeSelfDef(QWidget* parent = nullptr);

    unsigned m_nMemberId = 0;

protected:
    bool OnInitDialog() override;
    void Accept() override;
    int InitialAccountType() const override { return 0; }

private:
    bool m_bCashMode = false;
};

class CDefineBundleTimeDlg : public CCustomBundleDialog {
    Q_OBJECT
public:
    enum { IDD = 329 };
    // The id that marks a custom bundle in a registration.
    enum { kCustomTimeId = 9999 };
    explicit CDefineBundleTimeDlg(QWidget* parent = nullptr);

    // ---- results, written on OK ----
    int timeId = 0;
    QString beginTime; // yyyyMMddHHmmss
    int timePass = 0;  // minutes
    int bundleAmount = 0; // cents
    int pcClass = 0;
    int accountType = 0;
    bool m_bDefined = false;

protected:
    void Accept() override;
    int InitialAccountType() const override { return 1; }
};
