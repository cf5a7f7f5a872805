#pragma once
// What the credit-and-refund dialog needs beyond the center and the
// cashier's neighbours: the bundle-time offer list (CDlgBundleTimeList), the terminal server's
// bundle-time notice and terminal records, the two bundle-time prompts of
// the voice, the consumption list of the main window and the pause while a
// terminal reacts to a command.
//
// The program's set works on the real parts; tests install their own
// (SetCreditDlgPeers) to choose offers, record the calls and pause for no
// time at all.

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace nomi::members {

// The offer the cashier chose in the offer list.
struct ChosenBundleOffer {
    int bundleId = 0;
    int bundleType = 0;
    int price = 0;        // cents
    QString start;        // "hh:mm"
    QString end;          // "hh:mm"
    QString duration;     // time left, "hh:mm:ss"
};

class ICreditDlgPeers {
public:
    virtual ~ICreditDlgPeers() = default;
    // The offer list of the member class (only the offers available now
    // when asked); nothing when the cashier cancelled it.
    virtual std::optional<ChosenBundleOffer> ChooseBundleOffer(QWidget* parent, int classId,
                                                               bool onlyAvailableNow) = 0;
    // Tells the member's terminal to take the offer.
    virtual void SendBundleTimeNotice(int memberId, int bundleId) = 0;
    // Clears the member from the record of the terminal the member sits at
    // and redraws the terminal view; false when no terminal holds the member.
    virtual bool ClearTerminalMember(int memberId) = 0;
    virtual void SpeakBundleTimeResult(int price) = 0;
    virtual void SpeakCreditWithBundleTime(int credit, int present, int balance, int price) = 0;
    // The consumption list of the account in the main window.
    virtual void ShowConsumeList(const QString& netId, int memberId) = 0;
    // Lets the terminal react: events other than the user's input keep
    // being handled for that long.
    virtual void Pause(int milliseconds) = 0;
};

// The process's set (the program's until a test sets its own; null gives
// the program's back).
ICreditDlgPeers& creditDlgPeers();
void SetCreditDlgPeers(std::shared_ptr<ICreditDlgPeers> peers);
// Where the program's peers open the consumption list of an account (the
// main window sets it; without it the output bar shows the records).
void SetConsumeListOpener(std::function<void(const QString& netId, int memberId)> opener);

} // namespace nomi::members
