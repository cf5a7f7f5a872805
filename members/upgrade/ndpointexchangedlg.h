#pragma once
// CNDPointExchangeDlg: spends a member's points on a gift, a free text
// with its quantity and the points it costs (UsePoint); the account is
// queried again to show the points left. A quantity or a point count
// below 1 is refused before anything is sent.

#include "members/dialogs/nddialogbase.h"

#include <optional>

class QLineEdit;
class QPushButton;

class CNDPointExchangeDlg : public CNDDialogBase {
    Q_OBJECT
public:
    enum {
        IDD = 252,
        IDC_PERSONALID = 1214,
        IDC_OPENNETBAR = 1217,
        IDC_TOTAL = 1218,
        IDC_POINTS = 1219,
        IDC_USERCLASS = 1223,
        IDC_QUANTITY = 1267,
        IDC_ARTICLE = 1334,
        IDC_POINTNEEDED = 1338,
        IDC_NETID_CAPTION = 2094,
        IDC_QUANTITY_CAPTION = 2267,
        IDC_ARTICLE_CAPTION = 2334,
        IDC_POINTNEEDED_CAPTION = 2338,
    };

    explicit CNDPointExchangeDlg(QWidget* parent = nullptr);

    void OnExchange();

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;
    void OnOK() override;

    void OnCardChecked(unsigned cardId, unsigned memberId) override;
    void OnBalanceReceived(CBalanceNewMethod& balance) override;
    void OnBeforeQuery() override;

    QString m_strPoints;
    QString m_strTotal;
    int m_nPoint = 0;
    QString m_strArticle;
    int m_nQuantity = 1;
    QString m_strOpenNetBarName;

private:
    // Reads a number edit: its value, or nullopt when it holds no whole
    // number of at least 1.
    static std::optional<int> countIn(const QLineEdit* edit);
    void enableEntries(bool enable);

    QLineEdit* m_article = nullptr;
    QLineEdit* m_quantity = nullptr;
    QLineEdit* m_point = nullptr;
    QPushButton* m_exchange = nullptr;
    bool m_entriesValid = true;
};
