// The de-registration dialog of a temporary card, offscreen, against the
// simulated center.

#include "realnamefixture.h"

#include "center/cashier/currentcashier.h"
#include "core/text/stringcontainer.h"
#include "realname/dereg/realnamederegdlg.h"
#include "ui/base/controlid.h"
#include "ui/dialogs/balloontip.h"
#include "ui/msgbox/msgboxdlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

using namespace realnametest;

namespace {

// Runs the de-registration dialog with three hooks: one asks the center about a card, and two
// record a check-out or a de-registration as text in m_events. A test enters an account, clicks OK
// and then looks at the events, the visible tip and what is left in the field. m_centerDown and
// m_consoleRuns are read when a hook is called, so a test can switch them while the dialog is
// open.
class DeRegDialog : public RealNameTest {
protected:
    void SetUp() override
    {
        RealNameTest::SetUp();
        // A skip or fatal failure in the base's SetUp only leaves that function, so it has to be
        // checked here before anything is built on it.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_dlg = std::make_unique<CRealNameDeRegDlg>();
        m_dlg->SetHooks({[this](const QString& account) {
                             if (m_centerDown)
                                 return CRealNameDeRegDlg::CardAnswer{-1, QStringLiteral("center down"), 0};
                             return m_defaults(account);
                         },
                         [this](const QString& account) { m_events << QStringLiteral("checkout:") + account; },
                         [this](const QString& account) {
                             m_events << QStringLiteral("deregister:") + account;
                             return m_consoleRuns ? 1 : 0;
                         }});
        m_dlg->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The hooks capture this object and reach the center, so the dialog goes before the base
        // takes its environment down.
        m_dlg.reset();
        RealNameTest::TearDown();
    }
    QString tip() const
    {
        // A missing tip and a hidden one both give an empty string, so old text in a hidden tip is
        // not mistaken for a new one.
        return m_dlg->GetToolTip() && m_dlg->GetToolTip()->IsVisible() ? m_dlg->GetToolTip()->Text() : QString();
    }
    void ok(const QString& account)
    {
        m_dlg->AccountEdit()->setText(account);
        // Clicking the real button runs the dialog's own OK handling rather than calling a hook
        // directly.
        qobject_cast<QPushButton*>(m_dlg->GetDlgItem(nomi::ui::IDOK))->click();
    }

    // The center's own answer, as the dialog asks it by default.
    std::function<CRealNameDeRegDlg::CardAnswer(const QString&)> m_defaults = [](const QString& account) {
        CRealNameDeRegDlg::CardAnswer a;
        auto c = nomi::center::currentCashier();
        CCheckCardMethod check;
        check.SetSerialNum(account);
        check.SetSerialNumType(1);
        c->IDCheckCard(check);
        a.status = check.GetStatus();
        a.statusText = check.GetStatusText();
        // The member id is taken only from a successful answer; 0 means no member, which leads to
        // de-registration instead of check-out.
        a.memberId = a.status == 0 ? check.GetMemberId() : 0;
        return a;
    };
    std::unique_ptr<CRealNameDeRegDlg> m_dlg;
    QStringList m_events;
    bool m_consoleRuns = true;
    bool m_centerDown = false;
};

TEST_F(DeRegDialog, OkFollowsTheCentersAnswer)
{
    ok(QString());
    EXPECT_EQ(tip(), LoadText(237));
    EXPECT_TRUE(m_events.isEmpty());

    // A temporary card (no member) with the console running: done, cleared.
    ok(QLatin1String(kUnknownCard));
    EXPECT_EQ(m_events, QStringList{QStringLiteral("deregister:") + QLatin1String(kUnknownCard)});
    EXPECT_EQ(tip(), LoadText(209));
    EXPECT_TRUE(m_dlg->AccountEdit()->text().isEmpty());

    // Without the console: no tip, the field keeps its text.
    m_events.clear();
    m_consoleRuns = false;
    // The tip of the previous success may still be visible and would make the check for no tip
    // fail.
    m_dlg->GetToolTip()->HideTooltip();
    ok(QLatin1String(kUnknownCard));
    EXPECT_EQ(m_events.size(), 1);
    EXPECT_TRUE(tip().isEmpty());
    EXPECT_EQ(m_dlg->AccountEdit()->text(), QLatin1String(kUnknownCard));

    // A refused card or a center that does not answer: its text, nothing
    // de-registered, the field kept.
    for (const bool down : {false, true}) {
        m_events.clear();
        m_centerDown = down;
        ok(QLatin1String(kRefusedCard));
        EXPECT_TRUE(m_events.isEmpty());
        EXPECT_EQ(tip(), down ? QStringLiteral("center down") : QStringLiteral("refused card"));
        EXPECT_EQ(m_dlg->AccountEdit()->text(), QLatin1String(kRefusedCard));
    }
}

TEST_F(DeRegDialog, AMembersCardGoesToTheCheckOut)
{
    QStringList boxes;
    QTimer answer;
    answer.setInterval(5);
    // The message box is modal and holds up the click until it is answered, so a timer has to
    // answer it from within. The visibility test keeps it from answering a box that is not shown
    // yet.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<CMsgBoxDlg*>(QApplication::activeModalWidget());
        if (box && box->isVisible()) {
            boxes << box->GetText();
            box->done(nomi::ui::IDOK);
        }
    });
    answer.start();
    ok(QLatin1String(kCardNumber));
    EXPECT_EQ(boxes, QStringList{LoadText(299)});
    EXPECT_EQ(m_events, QStringList{QStringLiteral("checkout:") + QLatin1String(kCardNumber)});
    EXPECT_EQ(m_dlg->AccountEdit()->text(), QLatin1String(kCardNumber));
}

} // namespace
