#pragma once
// CNDLinkedDlg: what the top-up dialog (CNDCreditDlg) and the check-out
// dialog (CNDReturnDlg) share. Both show one member: they query it once
// they are open (SetNetId) or show the current member's last answer, have
// links that close the dialog and open the other one or the bundle-time
// dialog once the modal loop has ended, and links to the member's
// consumption lists in the output bar.
//
// UI thread only.

#include "members/dialogs/nddialogbase.h"

class CNDLinkedDlg : public CNDDialogBase {
    Q_OBJECT
public:
    // The consumption filter of the Zantle service's link.
    enum { kZantleConsumeFilter = 4 };

    // What the dialog opens once it has closed.
    enum class FollowUp { None, Credit, CheckOut, BundleTime };

    // Shows the dialog modally; afterwards opens the dialog a link asked
    // for. The result is the modal loop's.
    int DoModal();
    FollowUp GetFollowUp() const { return m_followUp; }

protected:
    CNDLinkedDlg(nomi::ui::UINT templateId, QWidget* parent);

    // The open timer: the query asked for with SetNetId, else the click
    // that gives the real-name reader its focus back.
    void OnTimer(int id) override;

    // Closes the dialog; `followUp` opens once the modal loop has ended.
    void closeAndOpen(FollowUp followUp);
    void setControlVisible(int id, bool visible);
    // The output bar's consumption list of the member shown (filter 0 all,
    // kZantleConsumeFilter the Zantle service's); it starts at the
    // activation of `session` when that is the member's.
    void requestConsumeList(int filter, const CActiveMember& session);

    bool m_bQueryOnOpen = false;
    FollowUp m_followUp = FollowUp::None;
};
