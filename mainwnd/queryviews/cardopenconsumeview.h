#pragma once
// CCardopenConsumeView: the temporary-user accounts opened in a period and
// never used, from the local database. A double click opens the credit
// dialog of the account (after the credit command's check).

#include "mainwnd/queryviews/queryformview.h"

#include <QList>

#include <atomic>

class QPushButton;
struct CCardOpenInfo;

class CCardopenConsumeView : public CQueryFormView {
    Q_OBJECT
public:
    enum { IDD = 277, IDC_LIST = 1300, IDC_QUERY = 1067 };

    // Reads the accounts on a worker thread, with a connection of its own
    // on the connection string given; false when the read failed, with
    // `failure` set (a failure of no known kind is told as the database
    // not answering).
    using Reader = std::function<bool(const QString& connectionString, const QDateTime& start, const QDateTime& end,
                                      const QList<int>& temporaryClasses, QList<CCardOpenInfo>& rows,
                                      const std::atomic<bool>& stopped, nomi::core::ReadFailure& failure)>;

    explicit CCardopenConsumeView(QWidget* parent = nullptr);

    // The view's own Reader: the read on a connection of its own
    // (nomi::core::NewReadDal), which a Stop or the exit interrupts.
    static bool ReadNeverUsed(const QString& connectionString, const QDateTime& start, const QDateTime& end,
                              const QList<int>& temporaryClasses, QList<CCardOpenInfo>& rows,
                              const std::atomic<bool>& stopped, nomi::core::ReadFailure& failure);

    void SetReader(Reader reader) { m_reader = std::move(reader); }
    QPushButton* QueryButton() const { return m_btnQuery; }

    // Starts the read (the query button while a read runs: stops it).
    void OnQuery();
    void OnListDblClick();

protected:
    void OnInitialUpdate() override;
    QRect ListRect(int cx, int cy) const override;
    void OnSized() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowRows(const QList<CCardOpenInfo>& rows);
    // A read that failed: an empty list and the failure, never "0 rows".
    void ShowFailure(const nomi::core::ReadFailure& failure);

    QPushButton* m_btnQuery = nullptr;
    Reader m_reader;
};
