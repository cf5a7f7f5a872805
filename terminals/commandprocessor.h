#pragma once
// CommandProcessor: hands each packet received from the terminal server to
// its handler, which updates the terminal list and the online-member list
// and refreshes the views. Runs on the GUI thread.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include "terminals/bufferprocess.h"
#include "terminals/lantorrecords.h"

class CLocalServer;
class CComputerInfo;

class CommandProcessor : public IPacketHandler {
public:
    explicit CommandProcessor(CLocalServer* server);

    bool Process(const char* packet, int length) override;
    void OnConnected() override;
    void OnClosed() override;

    // The waits for an answer to a capture or log request, and the
    // terminal that was asked.
    void SetCaptureWait(bool on, const QString& termId = QString());
    void SetLogWait(bool on, const QString& termId = QString());
    bool IsCaptureWait() const { return m_captureWait; }
    bool IsLogWait() const { return m_logWait; }

    const QMap<QString, int>& PCClassMap() const { return m_pcClasses; }
    const QStringList& SuspiciousList() const { return m_suspicious; }

    // The file name part taken from a peer's term id: letters, digits, '-'
    // and '_' only (anything else becomes '_'); "_" when nothing is left.
    static QString SafeFileNamePart(const QString& termId);

    // Whether a check-in report (279-byte record) carries the account's
    // balance: false for the report of a terminal that has not learnt the
    // account yet (balance 0 without a user class), whose member keeps the
    // balance the list knows.
    static bool ReportKnowsBalance(const char* record);

private:
    using Handler = void (CommandProcessor::*)(const char* packet, int length);
    void RegisterHandlers();

    void OnPCClasses(const char* packet, int length);
    void OnTerminalLockEvent(const char* packet, int length);
    void OnServerVersion(const char* packet, int length);
    void OnTerminalList(const char* packet, int length);
    void OnTerminalStatus(const char* packet, int length);
    void OnTerminalOff(const char* packet, int length);
    void OnMemberCheckIn(const char* packet, int length);
    void OnTerminalCheckOut(const char* packet, int length);
    void OnClientMessage(const char* packet, int length);
    void OnSuspiciousList(const char* packet, int length);
    void OnLoginReply(const char* packet, int length);
    void OnScreenCapture(const char* packet, int length);
    void OnTerminalLog(const char* packet, int length);
    void OnSuspiciousFlag(const char* packet, int length);
    void OnServerReturn(const char* packet, int length);
    void OnNotice(const char* packet, int length);
    void OnIgnored(const char* packet, int length);

    // A status-record packet must carry at least one whole record.
    bool HasRecord(const char* packet, int length, int recordSize, const char* what);
    void MarkSuspicious();
    void RefreshTerminalView(bool full);
    void RefreshMemberView();
    void AddCheckOutMessage(const CComputerInfo& terminal, int memberId, int textId);
    void SaveAnswerFile(const char* packet, int length, bool capture);

    QMap<quint8, Handler> m_handlers;
    CLocalServer* m_server;
    // The status records read so far (142 and 138 repeat them).
    nomi::terminals::StatusRecordReader m_records;
    QMap<QString, int> m_pcClasses;
    QStringList m_suspicious;
    bool m_logWait = false;
    bool m_captureWait = false;
    QString m_logTermId;
    QString m_captureTermId;
};
