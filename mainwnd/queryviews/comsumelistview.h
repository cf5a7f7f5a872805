#pragma once
// CComsumeListView: the center's records of one member account in a
// period (uses, credits, purchases, refunds ...) with the totals of credit,
// consumption and refund. The account is typed, found by name and ID
// number, or handed over by the main tab view.

#include "mainwnd/queryviews/queryformview.h"

#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;

class CComsumeListView : public CQueryFormView {
    Q_OBJECT
public:
    enum {
        IDD = 233,
        IDC_LIST = 1192,
        IDC_KIND = 1194,
        IDC_NAME = 1043,
        IDC_IDNUMBER = 1059,
        IDC_NETID = 1094,
        IDC_QUERY = 1193,
    };

    // A member chosen in the member-information dialog.
    struct ChosenMember {
        QString netId, name;
        int memberId = 0;
        // The look-up's read failed (it said why): nothing was chosen, and
        // the account is not known missing either.
        bool readFailed = false;
    };
    // Opens the member-information dialog (search kind 2: the center by
    // name and ID number; 4: the local table by account); none on Cancel.
    using MemberChooser =
        std::function<std::optional<ChosenMember>(int kind, const QString& name, const QString& idNumber,
                                                  const QString& netId)>;

    explicit CComsumeListView(QWidget* parent = nullptr);

    void SetMemberChooser(MemberChooser chooser) { m_chooseMember = std::move(chooser); }

    // Sets the account and the member id handed over (0 none) and queries.
    void QueryAccount(const QString& netId, int memberId);
    void OnQuery();
    void OnListClick();
    void OnListDblClick();

    QLineEdit* NetIdEdit() const { return m_edNetId; }
    QLineEdit* NameEdit() const { return m_edName; }
    QLineEdit* IdNumberEdit() const { return m_edIdNumber; }
    QComboBox* KindBox() const { return m_cbKind; }

protected:
    void OnInitialUpdate() override;
    QRect ListRect(int cx, int cy) const override;
    void OnSized() override;
    QDateTime TimerEnd(const QDateTime& now) const override { return now.addSecs(600); }

private:
    void QueryConsumeList(int memberId, const QString& netId);

    QComboBox* m_cbKind = nullptr;
    QLineEdit* m_edName = nullptr;
    QLineEdit* m_edIdNumber = nullptr;
    QLineEdit* m_edNetId = nullptr;
    QPushButton* m_btnQuery = nullptr;
    int m_nPresetMemberId = 0;
    MemberChooser m_chooseMember;
};
