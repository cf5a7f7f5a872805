#pragma once
// CCardopenConsumeView: the temporary-user accounts opened in a period and
// never used, from the local database. A double click opens the credit
// dialog of the account (after the credit command's check).

#include "mainwnd/queryviews/queryformview.h"

class QPushButton;

class CCardopenConsumeView : public CQueryFormView {
    Q_OBJECT
public:
    enum { IDD = 277, IDC_LIST = 1300, IDC_QUERY = 1067 };

    explicit CCardopenConsumeView(QWidget* parent = nullptr);

    void OnQuery();
    void OnListDblClick();

protected:
    void OnInitialUpdate() override;
    QRect ListRect(int cx, int cy) const override;
    void OnSized() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPushButton* m_btnQuery = nullptr;
};
