#pragma once
// CMainTaskPane: the pane docked on the left of the main window. From top
// to bottom: the center's announcement page for the café, the member
// selected in the terminal or online-member list (with the member's last
// sessions on request) or the cashier when a free terminal is selected,
// and a quick note that the file NomiConfig/QuickNote.dat carries from one
// run to the next (read when the pane is made, saved when it goes). The
// announcement page's web view is made when the pane is first shown, so a
// main window made before the login loads no web engine.

#include <QDockWidget>
#include <QPointer>

#include <functional>

#include "terminals/activemember.h"

class CComputerInfo;
class CConsumeListMethod;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace nomi::ui {
class WebView;
}

namespace nomi::mainwnd {

struct TaskPaneServices {
    // The announcement page's address.
    QString announcementUrl;
    // The quick-note file.
    QString quickNotePath;
    // The cashier: name, on duty, on-duty time text.
    std::function<QString()> cashierName;
    std::function<bool()> cashierOnDuty;
    std::function<QString()> onDutyTimeText;
    // The online member of a member id (false: not online).
    std::function<bool(int memberId, CActiveMember& out)> findOnlineMember;
    // The online member with exactly this account, case aside (false: not
    // online).
    std::function<bool(const QString& account, CActiveMember& out)> findOnlineAccount;
    // Runs a ConsumeList request through the current cashier.
    std::function<bool(CConsumeListMethod&)> consumeList;

    // The program's values.
    static TaskPaneServices program();
};

class CMainTaskPane : public QDockWidget {
    Q_OBJECT
public:
    static constexpr int kSessionsTaskCommand = 33016;
    // The pane's width when its lines are short.
    static constexpr int kLeastWidth = 260;

    CMainTaskPane(QWidget* parent, TaskPaneServices services);
    // Saves the quick note.
    ~CMainTaskPane() override;

    // A row of the online-member view was selected.
    void ShowMember(const CActiveMember& member);
    // A terminal was selected in the terminal list.
    void ShowTerminalMember(const CComputerInfo& terminal);
    // The member shown follows the online-member list: its record as the
    // list holds it now (balance, time online) replaces the text when that
    // changed; a member no longer in the list has left (checked out) and
    // the member group is emptied. Nothing happens while no member is
    // shown (the cashier's text, an empty group).
    void FollowMember();
    // The desk has shown an account (the identity button: a new account
    // opened, a credit, a look-up): when its member is online and the pane
    // shows another member or none, the pane shows this one, as a
    // selection in the online-member list would.
    void FollowAccount(const QString& account);
    // The member whose details are shown (0: none, or the cashier's text).
    int ShownMemberId() const;
    // The sessions task was clicked.
    void OnSessionsTask();
    // Writes the quick note's file (GBK, replaced whole); false when it
    // could not be written.
    bool SaveQuickNote();

    // Makes the announcement page's web view and navigates it, once; the
    // pane does this when it is first shown. Returns the view.
    nomi::ui::WebView* LoadAnnouncements();
    // The announcement page's view (null before the pane was first shown).
    nomi::ui::WebView* Browser() const { return m_browser; }
    QPlainTextEdit* QuickNote() const { return m_note; }
    QGroupBox* MemberGroup() const { return m_memberGroup; }
    // The texts the member group shows, in order (empty when it is empty).
    QStringList MemberGroupTexts() const;
    QString SessionsTaskText() const;
    bool SessionsShown() const { return m_sessionsShown; }

protected:
    void showEvent(QShowEvent* event) override;
    // The style gives the title bar's close button its icon again on a
    // change of style or colours: the pane's own icon goes back on it.
    void changeEvent(QEvent* event) override;

private:
    void clearMemberGroup();
    void showMemberText(const QString& text);
    QLabel* addLabel(const QString& text);
    void addSeparator();
    // The pane's least width: its longest word (the groups' widest
    // content) beside the vertical scroll bar.
    void fitWidth();
    // fitWidth once the widgets just added are shown.
    void scheduleFit();
    void revealMember();

    TaskPaneServices m_services;
    QScrollArea* m_scroll = nullptr;
    QGroupBox* m_announcements = nullptr;
    QWidget* m_browserPlace = nullptr;
    nomi::ui::WebView* m_browser = nullptr;
    QPlainTextEdit* m_note = nullptr;
    QGroupBox* m_memberGroup = nullptr;
    QVBoxLayout* m_memberLayout = nullptr;
    CActiveMember m_member;
    QPointer<QLabel> m_memberLabel;
    QPointer<QPushButton> m_sessionsTask;
    QPointer<QLabel> m_sessionsLabel;
    bool m_sessionsShown = false;
    bool m_fitScheduled = false;
    // A member newly shown: the next fit scrolls the member's lines into
    // sight (revealMember).
    bool m_revealMember = false;
};

} // namespace nomi::mainwnd
