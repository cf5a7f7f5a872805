#pragma once
// The mark of a running action of the credit-and-refund dialog, shared by
// the files that hold its actions (credit, refund, bundle time).

#include "members/creditrefund/creditdlg.h"

// Marks an action as running for its scope: the action buttons are
// disabled and the account hand-over refuses until it ends.
class CreditDlgAction {
public:
    explicit CreditDlgAction(CCreditDlg& dialog) : m_dialog(dialog)
    {
        if (m_dialog.m_actionDepth++ == 0)
            m_dialog.applyActionStates();
    }
    ~CreditDlgAction()
    {
        if (--m_dialog.m_actionDepth == 0)
            m_dialog.applyActionStates();
    }
    CreditDlgAction(const CreditDlgAction&) = delete;
    CreditDlgAction& operator=(const CreditDlgAction&) = delete;

private:
    CCreditDlg& m_dialog;
};
