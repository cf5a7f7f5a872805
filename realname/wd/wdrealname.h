#pragma once
// CWDRealName: real-name type 5, the Netshield system. Its card reader
// library reports swiped accounts to the main window by WM_COPYDATA, its
// scanner library reads identity documents into an 860-byte record, its
// management program tells its state through the systemconfig row WDSTATE
// and must be running (mutex "T.C. for Server"). Each scanned document and
// a camera photo of the person go to the café's audit proxy (TCP 7834),
// one upload job after another on a worker thread.

#include "realname/realnamebase.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CSystemConfigItem;

namespace nomi::realname {

inline const QString kNetshieldMutex = QStringLiteral("T.C. for Server");

// What the Netshield implementation reaches besides the common edges; the
// program's by default, set by tests.
struct WdEdges {
    quint16 proxyPort = 7834;
    std::chrono::milliseconds connectTimeout{5000};
    std::chrono::milliseconds cameraTimeout{5000};
    // The program's message box (default: the desktop's).
    std::function<void(const QString&)> messageBox;
    // A failed upload, told to the cashier; called on the GUI thread
    // (default: the message box).
    std::function<void(const QString&)> uploadFailed;
    // Stores one picture of camera `device` as the JPEG file `path`; true
    // when it did (default: the program's camera).
    std::function<bool(int device, const QString& path, std::chrono::milliseconds timeout)> shootPicture;
    // Reads a systemconfig row by its key name (default: the program's
    // database).
    std::function<bool(CSystemConfigItem&)> readSystemConfig;
};
WdEdges wdEdges();
void setWdEdges(const WdEdges& edges);

class CWDRealName : public CRealNameBase {
public:
    CWDRealName();
    ~CWDRealName() override;

    bool Open() override;
    bool Close() override;
    bool CheckAlive() override;
    int OnRealNameMsg(int type, const void* data, int extra) override;
    bool IsScanEnabled() override;
    bool ScanIdentity(int kind, CIdentityInfo* out, bool quiet) override;
    bool ScanAndProcess(int kind) override;
    bool UploadIdentityPhoto(int kind, CIdentityInfo* identity, bool flag) override;
    bool AllowRegister() override;
    bool AllowActivation() override;
    bool IsScanRequired() override { return true; }
    bool CompareMemberInfo() override;

    void ReadWDState();
    int WDState() const { return m_nWDState; }
    QString LibraryFolder() const { return m_libraryFolder; }
    bool ReaderLoaded() const { return m_readerLib != nullptr; }
    bool ScannerLoaded() const { return m_scannerLib != nullptr; }
    // Blocks until every queued upload has been attempted (tests, exit).
    void WaitForUploads();

private:
    struct UploadJob {
        CIdentityInfo identity;
        QString documentBitmap; // this job's copy of the scanned image; empty: none
        QString proxyAddress;
        int cameraDevice = 0;
        QString jobFolder;
    };

    void LoadNetshieldLibraries();
    void MessageBox(const QString& text) const;
    bool NetshieldRunning() const;
    bool RefundableOldAccount();
    void UploadWorker();
    bool RunUpload(const UploadJob& job);
    bool UploadImage(const UploadJob& job, const QString& file, int typeByte);
    bool SendToAuditProxy(const QString& address, const QByteArray& packet);

    WdEdges m_wd;
    int m_openPort = 0;
    void* m_readerLib = nullptr;
    void* m_scannerLib = nullptr;
    int m_nWDState = 4;
    QString m_libraryFolder;
    int (*m_pfnIDReaderInit)(int, unsigned) = nullptr;
    void (*m_pfnIDReaderUninit)() = nullptr;
    int (*m_pfnIDReaderSetEventWnd)(unsigned, int) = nullptr;
    int (*m_pfnIDRSUCoreInit)() = nullptr;
    int (*m_pfnGetInfoFirstType)(char*) = nullptr;
    int (*m_pfnGetInfoSecondType)(char*) = nullptr;
    int (*m_pfnGetInfoSecondTypeMachine)(char*) = nullptr;
    int (*m_pfnGetOtherType)() = nullptr;

    std::mutex m_jobsMutex;
    std::condition_variable m_jobsChanged;
    std::deque<UploadJob> m_jobs;
    bool m_uploading = false;
    bool m_stopping = false;
    int m_jobCounter = 0;
    std::thread m_worker;
    // Gone with the object: queued work of a destroyed object does not run.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace nomi::realname
