// The main frame's status bar and what it shows: the message pane, the
// cashier's pane (name and duty), the identity button's account and the
// notice window in the screen's corner.

#include "mainwnd/mainframe.h"

#include "center/cashier/currentcashier.h"
#include "core/config/cashierconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/textformat.h"
#include "mainwnd/fastlane/dlgnomifastlane.h"
#include "mainwnd/fastlane/fastlanebar.h"
#include "mainwnd/taskpane/maintaskpane.h"
#include "members/current/currentmember.h"
#include "terminals/activememberlist.h"
#include "terminals/views/activememberview.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

namespace nomi::mainwnd {

namespace {

// The message pane: a text longer than the pane is drawn shorter within it
// (FittedStatusText), a gap before the cashier's pane; text() keeps the
// whole text.
class MessagePane : public QLabel {
public:
    explicit MessagePane(QWidget* parent) : QLabel(parent)
    {
        constexpr int kGap = 12;
        setContentsMargins(0, 0, kGap, 0);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect room = contentsRect();
        const QString shown = CMainFrame::FittedStatusText(text(), fontMetrics(), room.width());
        style()->drawItemText(&painter, room, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
    }
};

} // namespace

void CMainFrame::buildStatusBar()
{
    for (int i = 0; i < 3; ++i) {
        m_panes[i] = i == 1 ? new MessagePane(this) : new QLabel(this);
        statusBar()->addWidget(m_panes[i], i == 1 ? 1 : 0);
    }
    m_panes[0]->setFixedWidth(0);
    // The three panes take the whole width: no size grip beside the
    // cashier's pane (the desk runs maximized, where none would show), so
    // that the message pane keeps that room for the terminal counts.
    statusBar()->setSizeGripEnabled(false);
    // The cashier's words keep a margin to the window's right edge.
    statusBar()->setContentsMargins(0, 0, 6, 0);
    // The message pane takes the room the cashier's pane leaves and ends a
    // longer text (the terminal counts) in "…" rather than holding the
    // window wider than a small screen; its tooltip shows the whole text.
    m_panes[1]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The cashier's pane: 250 px, wider where the cashier's name and duty
    // time need it in the language shown.
    m_panes[2]->setMinimumWidth(250);
}

QString CMainFrame::FittedStatusText(const QString& text, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    // The terminal counts before their shares: a share in brackets is the
    // first to go, with the space before it.
    static const QRegularExpression share(QStringLiteral("\\s?[(\\x{FF08}][^()\\x{FF08}\\x{FF09}]*%[)\\x{FF09}]"));
    QString counts = text;
    counts.remove(share);
    return metrics.elidedText(counts, Qt::ElideRight, width);
}

QLabel* CMainFrame::StatusPane(int index) const
{
    return index >= 0 && index < 3 ? m_panes[index] : nullptr;
}

void CMainFrame::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    const int cx = width();
    if (cx - 251 > 0)
        m_panes[1]->setMinimumWidth(0);
    PlaceIdentityBar();
    // The fast lane's ticker gives back room the narrower window lacks.
    if (m_fastlane)
        if (CDlgNomiFastlane* fastlane = m_fastlane->GetFastlaneWindow())
            fastlane->FitToWindow();
}

void CMainFrame::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The bars are shown before the window and have their texts now (the
    // fast lane its least width): the identity bar takes its place among
    // them.
    PlaceIdentityBar();
}

void CMainFrame::PlaceIdentityBar()
{
    if (!m_toolbar || !m_identityBar)
        return;
    // The toolbar's width with its separators, shown or not now.
    int separators = 0;
    bool separatorsShown = true;
    const int spacing = m_toolbar->style()->pixelMetric(QStyle::PM_ToolBarItemSpacing, nullptr, m_toolbar);
    for (QAction* separator : std::as_const(m_toolbarSeparators)) {
        if (QWidget* line = m_toolbar->widgetForAction(separator))
            separators += line->sizeHint().width() + spacing;
        separatorsShown = separatorsShown && separator->isVisible();
    }
    const int toolbar = m_toolbar->sizeHint().width() + (separatorsShown ? 0 : separators);
    // The room the bars' handles and the layout's spacing take beside them.
    constexpr int kSlack = 16;
    const bool fits = toolbar + m_identityBar->sizeHint().width() + kSlack <= width();
    CDlgNomiFastlane* fastlane = m_fastlane ? m_fastlane->GetFastlaneWindow() : nullptr;
    if (fastlane) {
        // The fast lane's line holds the identity where the lane, at its
        // narrowest, leaves it room (the lane's handle and margins beside).
        constexpr int kLaneSlack = 24;
        const int identity = m_identityBar->sizeHint().width() + kSlack;
        // Before the lane is first shown its least width is not known (its
        // texts are not in yet): a line of its own until then (showEvent).
        const int narrowest = fastlane->NarrowestWidth();
        const int line = fits ? 0 : narrowest > 0 && narrowest + identity + kLaneSlack <= width() ? 1 : 2;
        // One step at a time: [toolbar, identity] | [lane] (0),
        // [toolbar] | [lane, identity] (1), [toolbar] | [lane] | [identity] (2).
        while (m_identityLine != line) {
            if (m_identityLine == 0) {
                addToolBar(Qt::TopToolBarArea, m_identityBar); // to the end of the lane's line
                m_identityLine = 1;
            } else if (m_identityLine == 2) {
                removeToolBarBreak(m_identityBar);
                m_identityLine = 1;
            } else if (line == 2) {
                insertToolBarBreak(m_identityBar);
                m_identityLine = 2;
            } else {
                removeToolBarBreak(m_fastlane);
                insertToolBar(m_fastlane, m_identityBar);
                insertToolBarBreak(m_fastlane);
                m_identityLine = 0;
            }
        }
        m_identityBar->show();
        fastlane->SetRoomBeside(m_identityLine == 1 ? identity : 0);
    }
    // On a line of its own the toolbar has the window's whole width.
    const bool showSeparators = fits || toolbar <= width();
    if (showSeparators != separatorsShown)
        for (QAction* separator : std::as_const(m_toolbarSeparators))
            separator->setVisible(showSeparators);
}

void CMainFrame::SetStatusText(const QString& text)
{
    if (!text.isEmpty()) {
        m_panes[1]->setText(text);
        m_panes[1]->setToolTip(text);
    }
    auto cashier = nomi::center::currentCashier();
    if (cashier->IsOnDuty())
        m_panes[2]->setText(nomi::util::formatText(LoadFormat(311, QStringLiteral("%s(上班时间：%s)")), cashier->GetName(),
                                                 cashier->GetOnDutyTimeText()));
    else
        m_panes[2]->setText(nomi::util::formatText(LoadFormat(190, QStringLiteral("%s(未上班)")), cashier->GetName()));
}

void CMainFrame::SetIdentityText(const QString& text, bool highlight)
{
    if (CCashierConfig::GetInstance()->GetShowLastUserNetId() == 0 && !highlight) {
        m_identity.clear();
        m_identityLabel->clear();
    } else {
        m_identity = text;
        m_identityLabel->setText(text);
        // Red when highlighted, else the look's text colour.
        m_identityLabel->setStyleSheet(highlight ? QStringLiteral("color: #FF0000") : QString());
    }
    FitIdentityWidth();
    // Whether the account's member is online now: a member who leaves
    // afterwards takes the account off the button (FollowMembers).
    m_identityMemberId = onlineMemberIdOf(m_identity);
    // The account's member, for its closing: the online one, else the
    // member of the last balance answer when that was this account's (the
    // member dialogs show an account after its balance query).
    m_identityAccountId = m_identityMemberId;
    if (m_identityAccountId == 0 && !m_identity.isEmpty()) {
        const CBalanceNewMethod& balance = CCurrentMember::GetInstance()->BalanceMethod();
        if (balance.GetText(QStringLiteral("serailNum")).trimmed().compare(m_identity, Qt::CaseInsensitive) == 0)
            m_identityAccountId = int(balance.GetMemberIdSet());
    }
    // Select the member's row. Selecting a row makes its member the current
    // one, which comes back here: that nested call leaves the row alone.
    auto* members = qobject_cast<CActiveMemberView*>(m_view->MemberView());
    if (members && !m_selectingMember) {
        m_selectingMember = true;
        members->SelectRow(members->FindRow(1, text), false);
        m_selectingMember = false;
    }
    // The task pane shows the account's member too where no row was
    // selected: an account the desk has just opened is in the online-member
    // list before the grid shows its row.
    if (m_taskPane)
        m_taskPane->FollowAccount(text);
}

int CMainFrame::onlineMemberIdOf(const QString& account) const
{
    CActiveMemberList* members = m_services.onlineMembers ? m_services.onlineMembers() : nullptr;
    CActiveMember member;
    if (account.isEmpty() || !members || !members->FindByNetId(account, member, true))
        return 0;
    return member.memberId;
}

void CMainFrame::FollowMembers()
{
    if (m_taskPane)
        m_taskPane->FollowMember();
    if (m_identity.isEmpty()) {
        m_identityMemberId = 0;
        return;
    }
    const int online = onlineMemberIdOf(m_identity);
    if (online != 0) {
        m_identityMemberId = online;
        return;
    }
    if (m_identityMemberId == 0)
        return;
    // The member left: neither the button nor the member last looked up
    // names the account any longer.
    CCurrentMember::GetInstance()->Forget(m_identity);
    clearIdentity();
}

void CMainFrame::clearIdentity()
{
    m_identityMemberId = 0;
    m_identityAccountId = 0;
    m_identity.clear();
    m_identityLabel->clear();
    m_identityLabel->setStyleSheet(QString());
    FitIdentityWidth();
}

void CMainFrame::AccountClosed(int memberId)
{
    if (memberId <= 0 || m_identity.isEmpty() || memberId != m_identityAccountId)
        return;
    CCurrentMember::GetInstance()->Forget(m_identity);
    clearIdentity();
}

void CMainFrame::ForgetIdentity()
{
    CCurrentMember* current = CCurrentMember::GetInstance();
    current->Forget(current->GetNetId());
    clearIdentity();
}

void CMainFrame::FitIdentityWidth()
{
    const QFontMetrics metrics = m_identityLabel->fontMetrics();
    const int text = std::max(metrics.horizontalAdvance(m_identityLabel->text()),
                              metrics.horizontalAdvance(QStringLiteral("0000000000")));
    m_identityLabel->setFixedWidth(text + 12);
    PlaceIdentityBar();
}

void CMainFrame::ShowNotice(const QString& title, const QString& text, const QString& link, bool mustSign)
{
    if (m_notice) {
        m_notice->SetNotice(title, text, link, mustSign, true);
    } else {
        m_notice = new CDlgNotice(this);
        m_notice->SetNotice(title, text, link, mustSign, false);
        m_notice->adjustSize();
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            m_notice->move(area.right() - m_notice->width() + 1, area.bottom() - m_notice->height() + 1);
        }
    }
    m_notice->show();
}

} // namespace nomi::mainwnd
