#pragma once
// CNomiView: the tab view that fills the main window. Two fixed tabs (the
// terminals and the online members); the seat layout as a third fixed tab
// when [SeatPlan] DisplayType is set; query views added as closable tabs
// the first time they are opened and activated again afterwards.

#include "mainwnd/memberopening.h"
#include "platform/winmsg/winmsg.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QTabWidget;
class CLocalServer;

namespace nomi::platform {
class Profile;
}

class CNomiView : public QWidget, public nomi::platform::MessageTarget {
    Q_OBJECT
public:
    // The tabs that can be added on demand.
    enum class Slot { TermConsume, ConsumeList, Operation, ShiftCash, SeatLayout, ShortMsg, CardopenConsume, Portal, Count };

    using ViewFactory = std::function<QWidget*(QWidget* parent)>;
    struct Factories {
        ViewFactory terminals;      // tab 0
        ViewFactory onlineMembers;  // tab 1
        // An on-demand tab's view; null: a page that says the view is not
        // available yet.
        std::function<QWidget*(Slot, QWidget* parent)> onDemand;
    };

    explicit CNomiView(QWidget* parent, Factories factories, nomi::platform::Profile* profile = nullptr);
    ~CNomiView() override;

    // The one view of the program (null before it exists).
    static CNomiView* GetInstance();

    nomi::platform::HWND Hwnd() const { return MessageTarget::windowHandle(); }
    QTabWidget* Tabs() const { return m_tabs; }
    QWidget* TerminalView() const { return m_terminals; }
    QWidget* MemberView() const { return m_members; }

    void ShowTermConsumeView() { open(Slot::TermConsume); }
    void ShowConsumeListView() { open(Slot::ConsumeList); }
    void ShowOperationView() { open(Slot::Operation); }
    void ShowShiftCashView() { open(Slot::ShiftCash); }
    void ShowSeatLayoutView();
    void ShowShortMsgView() { open(Slot::ShortMsg); }
    void ShowCardopenConsumeView() { open(Slot::CardopenConsume); }
    void ShowPortalView() { open(Slot::Portal); }
    // Opens the terminal consumption tab and queries the terminal.
    void ShowTermConsume(const QString& termId);
    // Opens the consumption list tab and queries the account (member id 0
    // when none is known).
    void ShowConsumeList(const QString& netId, int memberId);
    bool IsTerminalListActive() const;
    // Finds and selects a terminal in the terminal list by its id (contains
    // the text; nothing for an empty text), by the account on it (contains
    // the text) or by its IP address (ends with the text); with activate the
    // terminal list comes to the front when one was found.
    bool SelectTerminalById(const QString& text, bool activate);
    bool SelectTerminalByAccount(const QString& text, bool activate);
    bool SelectTerminalByIp(const QString& text, bool activate);
    // The lookups and dialogs of the two openers below (the frame gives the
    // program's; without them the openers open nothing).
    void SetMemberOpening(std::shared_ptr<nomi::mainwnd::IMemberOpening> opening) { m_opening = std::move(opening); }
    // Opens the member of the account: with activate the online members
    // come to the front; the member's row is selected. An online local
    // member (any online member in local mode) gets the refund dialog
    // without asking the center; otherwise the center's answer decides: the
    // credit dialog for a member account that is not online, else the
    // refund dialog. The credit right is checked once before a dialog
    // opens. False only when the center query failed.
    bool OpenMemberByAccount(const QString& account, bool activate);
    // Opens the member online at the terminal whose id contains the text
    // (its terminal id goes to `terminalOut` when given). False when no
    // member is there or the opening failed.
    bool OpenMemberAtTerminal(const QString& text, QString* terminalOut);
    // The remembered window of a slot (null when its tab is closed).
    QWidget* SlotWindow(Slot slot) const;

    static int SlotCaptionId(Slot slot);

protected:
    nomi::platform::LRESULT windowProc(nomi::platform::UINT msg, nomi::platform::WPARAM wParam,
                                       nomi::platform::LPARAM lParam) override;

private:
    void open(Slot slot);
    // A tab with its caption, which is also its tool tip: one name for the
    // view on its tab, in its tip and (the texts say so) in its menu.
    void addTab(QWidget* view, const QString& caption);
    // The query view or the portal view of a slot (null for the other
    // slots).
    QWidget* createQueryView(Slot slot);
    bool selectTerminal(int mode, const QString& text, bool activate);
    void onActivated(int index);
    void closeTab(int index);

    QTabWidget* m_tabs = nullptr;
    Factories m_factories;
    nomi::platform::Profile* m_profile;
    QWidget* m_terminals = nullptr;
    QWidget* m_members = nullptr;
    QPointer<QWidget> m_slots[int(Slot::Count)];
    std::shared_ptr<nomi::mainwnd::IMemberOpening> m_opening;
};
