#pragma once
// The fixture of the member-dialog tests: the cashier tests' fixture (the
// simulated center, the café's database and configuration, recording
// neighbours) with a cashier logged in, two more center members (one that
// needs activation, one whose account is an ID number), an online-member
// list of the test's own, the staged Chinese texts, and TestMemberDlg: a
// small dialog on CNDDialogBase that records which of its virtual steps ran.

#include "cashierfixture.h"

#include "members/dialogs/nddialogbase.h"
#include "terminals/activememberlist.h"
#include "terminals/neighbours.h"

#include <QStringList>

#include <memory>

struct TestMemberDlgOptions {
    bool replaceFill = false; // OnBalanceReceived replaces the base fill
    MemberPhotoKind photoKind = MemberPhotoKind::Other;
};

class TestMemberDlg : public CNDDialogBase {
    Q_OBJECT
public:
    enum { IDD = 999, IDC_AMOUNT = 1102 };
    using Options = TestMemberDlgOptions;

    explicit TestMemberDlg(Options options = {});
    TestMemberDlg(const TestMemberDlg&) = delete;
    TestMemberDlg& operator=(const TestMemberDlg&) = delete;

    // The steps that ran, in order, with their arguments.
    QStringList steps;
    // m_bFromIdDocument as OnBeforeQuery saw it.
    bool fromIdDocumentAtQuery = false;
    int okPresses = 0;

    using CNDDialogBase::CheckCard;
    using CNDDialogBase::m_ActiveMember;
    using CNDDialogBase::m_bAutoQuery;
    using CNDDialogBase::m_bFromIdDocument;
    using CNDDialogBase::m_bIsMember;
    using CNDDialogBase::m_bOnline;
    using CNDDialogBase::m_ImageList;
    using CNDDialogBase::m_LocalMember;
    using CNDDialogBase::m_nCardId;
    using CNDDialogBase::m_nCashBalance;
    using CNDDialogBase::m_nCreditPresent;
    using CNDDialogBase::m_nCurrentPort;
    using CNDDialogBase::m_nMemberId;
    using CNDDialogBase::m_NameStatic;
    using CNDDialogBase::m_nOnlineAmount;
    using CNDDialogBase::m_nUsePresent;
    using CNDDialogBase::m_nUserClassId;
    using CNDDialogBase::m_strBalance;
    using CNDDialogBase::m_strMemberName;
    using CNDDialogBase::m_strNetId;
    using CNDDialogBase::m_strOpenNetBar;
    using CNDDialogBase::m_strPersonalId;
    using CNDDialogBase::m_strTermId;
    using CNDDialogBase::m_strUserClassName;
    using CNDDialogBase::m_strUserName;
    using CNDDialogBase::OnCommand;

    // Types into the account edit and presses the query button.
    void Query(const QString& account);

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnTimer(int id) override;
    MemberPhotoKind PhotoKind() const override { return m_options.photoKind; }

    bool QueryLocalMember() override;
    void OnCardChecked(unsigned cardId, unsigned memberId) override;
    void OnCardNotRegistered(unsigned cardId) override;
    void OnBalanceReceived(CBalanceNewMethod& balance) override;
    void OnBalanceFailed(CBalanceNewMethod& balance) override;
    void OnBeforeQuery() override;

private:
    Options m_options;
};

namespace memberstest {

// The text of a PDF as `pdftotext -layout` reads it.
QString PdfLayoutText(const QString& path);
// The texts of the PDFs in the folder not in `seen` yet (by name order),
// which are added to it: the receipts printed since the last call.
QStringList NewPdfTexts(const QString& folder, QStringList& seen);

// Texts of the café's and the center's data that the dialogs show as they
// stand in either language (classes, ID types, jobs, packages, rooms, the
// members' names of the fixtures), for the English layout check.
QStringList CafeDataTexts();

class MemberDialogTest : public cashiertest::CashierTest {
protected:
    void SetUp() override;
    void TearDown() override;
    void AdjustCenterFixture(QJsonObject& fixture) override;

    // Adds a member to the online-member list.
    void addOnline(int memberId, const QString& netId, bool isLocal, int balance = 0);
    // The balloon's text when it shows (empty when none).
    static QString tipText(const CCashierDialog& dialog);
    // Whether the balloon points at the control.
    static bool tipAt(const CCashierDialog& dialog, int controlId);

    std::unique_ptr<CActiveMemberList> m_list;
    nomi::terminals::SimpleNetBarConfig m_termNetBar;
    nomi::terminals::MemoryLocalData m_termData;
    // The terminal parts' texts from the loaded container, as the program
    // has them (the built-in Chinese texts where the container has none).
    class ContainerTexts final : public nomi::terminals::ITexts {
    public:
        QString Text(int id) const override;
    };
    ContainerTexts m_termTexts;
    QStringList m_appNetIds; // the application's current account, as told
};

// Members of the center fixture.
inline constexpr int kMember = 1001;            // A1000001, class 1 (member)
inline constexpr int kTemporary = 1002;         // T0000001, class 2
inline constexpr int kNeedsActivation = 1003;   // N0000001
inline constexpr int kIdNumberAccount = 1004;   // 110101199202022345

} // namespace memberstest
