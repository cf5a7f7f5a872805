// The follow-up links, the open timer and the consumption-list links of
// the top-up and check-out dialogs.

#include "members/credit/ndlinkeddlg.h"

#include "center/cashier/cashierneighbours.h"
#include "terminals/views/viewhost.h"

CNDLinkedDlg::CNDLinkedDlg(nomi::ui::UINT templateId, QWidget* parent) : CNDDialogBase(templateId, parent) {}

int CNDLinkedDlg::DoModal()
{
    // A choice left over from an earlier run of the same object would open a dialog nobody asked
    // for, so each run starts with none.
    m_followUp = FollowUp::None;
    const int result = CNDDialogBase::DoModal();
    // The next dialog opens only now, with this one closed.
    switch (m_followUp) {
    case FollowUp::Credit:
        nomi::terminals::viewHost().OpenCredit(m_strNetId);
        break;
    case FollowUp::CheckOut:
        nomi::terminals::viewHost().OpenReturn(m_strNetId);
        break;
    case FollowUp::BundleTime:
        nomi::terminals::viewHost().OpenBundleTime(m_strNetId, true);
        break;
    case FollowUp::None:
        break;
    }
    return result;
}

void CNDLinkedDlg::OnTimer(int id)
{
    // The kill makes the timer fire once per opening. The query flag is cleared before OnQuery, so
    // a later timer run cannot repeat the query.
    if (id == kAutoQueryTimer) {
        KillTimer(kAutoQueryTimer);
        if (m_bQueryOnOpen) {
            m_bQueryOnOpen = false;
            OnQuery();
        } else if (nomi::center::cashierNeighbours().realName->NeedsFocusClick()) {
            ClickToFocus();
        }
    }
    CNDDialogBase::OnTimer(id);
}

void CNDLinkedDlg::closeAndOpen(FollowUp followUp)
{
    m_followUp = followUp;
    // The caller of DoModal gets IDCANCEL even when a follow-up is set; GetFollowUp tells the two
    // cases apart.
    EndDialogLater(nomi::ui::IDCANCEL);
}

void CNDLinkedDlg::setControlVisible(int id, bool visible)
{
    if (QWidget* control = GetDlgItem(id))
        control->setVisible(visible);
}

void CNDLinkedDlg::requestConsumeList(int filter, const CActiveMember& session)
{
    COperationRecord record;
    record.memberId = int(m_nMemberId);
    record.SetUserName(m_strUserName);
    record.SetNetId(m_strNetId);
    // Both tests are needed: the session may belong to another member, or carry no activation
    // time. In either case startTime keeps the record's own default.
    if (session.memberId == int(m_nMemberId) && session.activationTime.isValid())
        record.startTime = session.activationTime;
    record.dayLimit = m_bIsMember ? 1 : 0;
    nomi::center::cashierNeighbours().outputBar->ShowConsumeRecords(record, filter);
}
