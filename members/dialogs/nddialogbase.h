#pragma once
// CNDDialogBase: the base of the dialogs that work on one member account
// (credit, refund, check-in, bundle time, merge, edit ...). It owns what
// they share: the account edit (1094) and the query button (1067) with the
// query flow (the card check and the balance request at the center, or the
// online-member list in local mode), the member fields the query fills, the
// identity-document scan button (1181) and its menu, the Enter-key routing,
// the member-photo panel (placed at static 1541) and the state icons.
//
// A derived dialog passes its template id, builds its controls in its
// constructor and overrides the virtual steps of the query flow. Callers
// follow one rule: construct with parent null, SetNetId (account, auto-
// query), DoModal, read the results from the object.
//
// Every balance answer lands in the current member's balance request
// (CCurrentMember::BalanceMethod), so a derived dialog may read any further
// field of the last answer there.
//
// OnInitDialog runs its steps (InitImageList, InitScanButton,
// PlacePhotoPanel) in turn; a dialog that does not call the base's
// OnInitDialog may call any of them on its own.
//
// UI thread only; the center requests run synchronously in the handlers,
// under the wait cursor.

#include "center/commands/commands.h"
#include "members/dialogs/memberimagelist.h"
#include "realname/photo/memberphotopanel.h"
#include "platform/winmsg/winmsg.h"
#include "terminals/activemember.h"
#include "ui/dialogs/cashierdialog.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSet>

class CBCGPStaticTips;
class QMenu;

class CNDDialogBase : public CCashierDialog, public nomi::platform::MessageTarget {
    Q_OBJECT
public:
    enum {
        IDC_NAME = 1031,        // the member's name (optional)
        IDC_QUERY = 1067,       // "查询(&Q)"
        IDC_NETID = 1094,       // the account
        IDC_SCAN = 1181,        // "扫描": the scan menu (optional)
        IDC_PHOTO_PLACE = 1541, // where the photo panel goes (optional)
    };
    enum {
        ID_SCAN1 = 32950, // scan a first-generation ID card
        ID_SCAN2 = 32951, // scan a second-generation ID card
        ID_SCAN3 = 32952, // read a second-generation ID card
    };
    enum { kAutoQueryTimer = 1000 };
    // The photo panel asks its dialog to grow (wParam > 0) or shrink.
    static constexpr nomi::platform::UINT WM_APP_RESIZE_BY = nomi::platform::WM_APP + 9;

    CNDDialogBase(nomi::ui::UINT templateId, QWidget* parent = nullptr);
    ~CNDDialogBase() override;

    // The account to open with (empty: the current member's account) and
    // whether the dialog queries it at once.
    void SetNetId(const QString& netId, bool autoQuery);

    // The query button's handler: the whole query of the account typed.
    void OnQuery();
    // The card check of the query flow, for any serial text. With no answer
    // from the center the account is looked up in the online-member list;
    // any status the center answered, -1 included, is the center's word.
    void CheckCard(const QString& serial);
    // The balance request for the member; true when it succeeded.
    bool QueryBalance(unsigned memberId, unsigned cardId);
    // QueryBalance for the member found last.
    bool RefreshBalance();
    // Reads an identity document (kind 1, 2 or 3) and queries its number.
    void ScanIdDocument(int kind);
    // Enter in control `controlId` presses button `buttonId`.
    void AddEnterKeyMap(int controlId, int buttonId);
    // The photo of the account in the photo panel, when there is one.
    void ShowPhoto();
    // Pulls the keyboard focus into the dialog (another program may hold
    // it): raises and activates the window and focuses the account edit.
    void ClickToFocus();

    // The scan button's menu (its three commands), owned by the caller.
    QMenu* CreateScanMenu(QWidget* parent) const;

    IMemberPhotoPanel* PhotoPanel() const;
    nomi::platform::HWND Hwnd() const { return MessageTarget::windowHandle(); }

    // The photo panel fetches a photo that is missing locally from the
    // photo server while this is set: once per account for the life of the
    // window, so a photo the server does not give is not asked for again at
    // each refresh of the same member.
    bool m_bDownloadPhoto = true;

protected:
    // ---- the steps of the query flow, in their slot order ----
    // Finds the member in the online-member list (local mode).
    virtual bool QueryLocalMember();
    // The dialog's own operation for a member kept locally (base: nothing).
    virtual bool DoLocalOperation();
    // The card check found a member (base: QueryBalance).
    virtual void OnCardChecked(unsigned cardId, unsigned memberId);
    // The card check found no member (base: text 170 at the account edit).
    virtual void OnCardNotRegistered(unsigned cardId);
    // The balance answer arrived (base: fills the member fields).
    virtual void OnBalanceReceived(CBalanceNewMethod& balance);
    // The balance request failed (base: refreshes the photo only).
    virtual void OnBalanceFailed(CBalanceNewMethod& balance);
    // A query starts (base: nothing; derived dialogs blank their display).
    virtual void OnBeforeQuery();
    // Not called by the base.
    virtual void LoadLocalMember();

    // The dialog's photo panel kind (and so its folding setting).
    virtual MemberPhotoKind PhotoKind() const { return MemberPhotoKind::Other; }
    // Makes the photo panel (the member-photo panel as a child).
    IMemberPhotoPanel* CreatePhotoPanel();

    // ---- OnInitDialog and its steps ----
    bool OnInitDialog() override;
    // Builds the state icons.
    void InitImageList();
    // Enables the scan button as the real-name interface allows; hides it
    // when the café requires scanning elsewhere (gintmustscan 2).
    void InitScanButton();
    // Places the photo panel at static 1541 when photos are on.
    void PlacePhotoPanel();

    bool DoDataExchange(bool saveAndValidate) override;
    bool OnCommand(int id) override;
    bool PreTranslateMessage(QObject* target, QEvent* event) override;

    // ---- timers (ids as the dialogs number them) ----
    void SetTimer(int id, int milliseconds);
    void KillTimer(int id);
    // A timer fired (base: timer 2 is killed).
    virtual void OnTimer(int id);
    // The timer handler of the dialogs that query when they open: kills
    // timer 1000, queries once when asked to, then the base OnTimer.
    void OnAutoQueryTimer(int id);
    void timerEvent(QTimerEvent* event) override;

    // Window messages to the dialog; WM_APP+9 resizes it.
    nomi::platform::LRESULT windowProc(nomi::platform::UINT msg, nomi::platform::WPARAM wParam,
                                       nomi::platform::LPARAM lParam) override;

    // The member icon at (30, 25) when m_bDrawMemberIcon is set and a
    // member was found: member, temporary user or local user.
    void paintEvent(QPaintEvent* event) override;
    void DrawMemberIcon(QPainter& painter) const;
    // Moves the member icon left of a caption whose text would otherwise
    // start under it (at most to the left; never right of 30).
    void KeepMemberIconLeftOf(const QWidget* caption);

    // The text of a status the center answered (Execute gave true). The
    // link's text of a status below 0 says that the center could not be
    // reached; for one the center answered, its own message of that code
    // is asked for (the link's text when it has none).
    static QString AnsweredStatusText(CServletMethod& answer);

    // Shows the text as a balloon at the control.
    void ShowTipAt(int controlId, const QString& text, bool error);

    // The data exchange of one text: the control's text into `text` when
    // saving, else `text` into the control; a control the dialog does not
    // have is passed over.
    void ExchangeText(int controlId, QString& text, bool saveAndValidate);

    // ---- data ----
    QList<QPair<int, int>> m_EnterKeyMap;
    CMemberImageList m_ImageList;
    CBCGPStaticTips* m_NameStatic = nullptr;
    bool m_bFromIdDocument = false;
    unsigned m_nMemberId = 0; // 0 = none; local users' ids are negative as int
    unsigned m_nCardId = 0;
    bool m_bIsMember = false;
    bool m_bOnline = false;
    QString m_strNetId;
    QString m_strUserName;
    QString m_strPersonalId;
    int m_nUserClassId = 0;
    QString m_strUserClassName;
    QString m_strBalance;
    QString m_strMemberName;
    QString m_strTermId;
    QString m_strOpenNetBar;
    int m_nOnlineAmount = 0;  // cents
    int m_nCashBalance = 0;   // cents
    int m_nUsePresent = 0;    // cents
    int m_nCreditPresent = 0; // cents
    int m_nCurrentPort = 0;
    bool m_bAutoQuery = false;
    nomi::ui::UINT m_nTemplateId = 0;
    CActiveMember m_LocalMember;
    bool m_bLocalMemberLoaded = false;
    CActiveMember m_ActiveMember;
    IMemberPhotoPanel* m_PhotoPanel = nullptr;
    // Derived dialogs that show the member's state icon set this.
    bool m_bDrawMemberIcon = false;
    int m_memberIconX = 30;

private:
    void showScanMenu();
    bool photoPanelExists() const;
    void resizeHeightBy(int change);

    // Whether the panel may fetch the photo of the account being shown;
    // notes the account as fetched.
    bool takePhotoDownload();

    QPointer<QWidget> m_photoWindow;
    // The account ShowPhoto hands to the panel, and the accounts whose
    // photo this window has already fetched (or tried to).
    QString m_photoAccount;
    QSet<QString> m_photosFetched;
    QHash<int, int> m_timers; // dialog timer id -> Qt timer id
};
