/*
 * Ties the cash desk to the Netshield system: its reader and scanner libraries, its state in the
 * system configuration and its audit proxy. A scan or a card message yields an identity, which is
 * looked up as a member and leads to the dialog for a new or an old user. Photos take a second
 * path: the calling thread queues a job, and one worker thread converts the scan, has the camera
 * take the person and sends both to the proxy. The queue, the stop flag and the uploading flag are
 * shared between the threads under m_jobsMutex.
 */
#include "realname/wd/wdrealname.h"

#include "center/cashier/cashierhelpers.h"
#include "center/cashier/cashierneighbours.h"
#include "center/cashier/currentcashier.h"
#include "core/config/cashierconfig.h"
#include "core/db/nomidal.h"
#include "core/db/systemconfigitem.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "platform/registry/keystore.h"
#include "platform/text/codepage.h"
#include "platform/toolkit/clock.h"
#include "platform/toolkit/handover.h"
#include "realname/photo/capturevideo.h"
#include "realname/wd/blockingsocket.h"
#include "realname/wd/wdformats.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMutex>
#include <QThread>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstring>

namespace nomi::realname {

namespace {

QMutex g_wdEdgesMutex;
WdEdges g_wdEdges;

const QString kReaderBox = QStringLiteral("加载网盾刷卡器动态库(IDReader.dll)失败，无法刷卡！");
const QString kScannerBox = QStringLiteral("加载网盾扫描仪动态库(IDRSUCore.dll)失败，无法扫描！");
const QString kNotRunningBox = QStringLiteral("网盾消息：请选运行“网吧综合管理系统”！");

// The program's camera: one picture of the device into `path`. The camera
// and its prompts belong to the GUI thread; the upload worker waits for
// them a little longer than the camera's own time-out.
bool shootWithProgramCamera(int device, const QString& path, std::chrono::milliseconds timeout,
                            std::function<bool()> stopRequested)
{
    // Shared and not a plain local variable: the wait may end by time-out while the task still
    // runs on the GUI thread, and the task then writes to an object that must still exist.
    auto stored = std::make_shared<std::atomic<bool>>(false);
    nomi::platform::HandOverLimits limits;
    // With a camera time-out of 5000 ms the worker waits 7000 ms, so a slow camera can report its
    // own failure first.
    limits.wait = timeout + std::chrono::milliseconds(2000);
    limits.stopRequested = std::move(stopRequested);
    const auto result = nomi::platform::RunOnGuiThread(
        [device, path, timeout, stored] {
            auto camera = CreateCaptureVideo();
            if (!camera || camera->Init(device, nullptr) < 0)
                return;
            if (auto* base = dynamic_cast<CaptureVideoBase*>(camera.get()))
                base->SetCaptureTimeout(timeout);
            const QFileInfo info(path);
            camera->SetBitmapSavePath(QFile::encodeName(info.absolutePath() + QLatin1Char('/')));
            *stored = camera->CapOneImage(QFile::encodeName(info.completeBaseName())) != 0;
            camera->Stop();
        },
        limits);
    // Both are needed: the task has run to its end, and the camera has reported a stored picture.
    return result == nomi::platform::HandOverResult::Ran && *stored;
}

// Null without a current cashier, so each caller tests the pointer before using it.
CCashierConfig* cashierSettings()
{
    if (auto c = nomi::center::currentCashier())
        return &c->Context().Settings();
    return nullptr;
}

} // namespace

WdEdges wdEdges()
{
    QMutexLocker lock(&g_wdEdgesMutex);
    return g_wdEdges;
}

// Each CWDRealName copies the edges in its constructor. New edges therefore reach only objects
// made afterwards and must be set before the facade is created.
void setWdEdges(const WdEdges& edges)
{
    QMutexLocker lock(&g_wdEdgesMutex);
    g_wdEdges = edges;
}

// Edges that were left empty get the program's own functions, then the camera is chosen and the
// libraries are loaded. The worker thread starts last, so that it finds the members it uses
// already set up.
CWDRealName::CWDRealName() : m_wd(wdEdges())
{
    if (!m_wd.shootPicture)
        m_wd.shootPicture = [this](int device, const QString& path, std::chrono::milliseconds timeout) {
            // The stop test takes m_jobsMutex itself, so shootPicture must not be called with that
            // mutex held; the worker runs its jobs with the mutex released.
            return shootWithProgramCamera(device, path, timeout, [this] {
                std::lock_guard lock(m_jobsMutex);
                return m_stopping;
            });
        };
    if (!m_wd.readSystemConfig)
        m_wd.readSystemConfig = [](CSystemConfigItem& item) {
            CNomiDAL* dal = CNomiDAL::GetInstance();
            return dal && dal->GetSystemConfig(item);
        };
    Log(QStringLiteral("CWDRealName"));

    // The person photos come from the first camera of the kind the
    // Netshield installation supplies.
    if (auto camera = CreateCaptureVideo()) {
        int index = 0;
        int found = -1;
        // The index counts every device, but only the first match is kept: if the second and third
        // devices bear the name, found becomes 1. Without a match the stored setting stays as it
        // was.
        camera->EnumDevices([&](const QString& name) {
            if (found < 0 && name.compare(QStringLiteral("USB 视频设备"), Qt::CaseInsensitive) == 0)
                found = index;
            ++index;
        });
        if (found >= 0)
            if (auto* settings = cashierSettings())
                settings->SetPersonImageDrvId(found);
    }

    LoadNetshieldLibraries();
    m_worker = std::thread([this] { UploadWorker(); });
}

// The worker still works off the queued jobs before it ends, so this can block for as long as
// those uploads take. The stop flag is set under the mutex, so the worker cannot miss it between
// its test and its wait. The libraries are closed only after the join.
CWDRealName::~CWDRealName()
{
    {
        std::lock_guard lock(m_jobsMutex);
        m_stopping = true;
    }
    m_jobsChanged.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    if (m_readerLib)
        dlclose(m_readerLib);
    if (m_scannerLib)
        dlclose(m_scannerLib);
}

// Goes to the message box edge when there is one, else to the status text.
void CWDRealName::MessageBox(const QString& text) const
{
    if (m_wd.messageBox)
        m_wd.messageBox(text);
    else
        ShowStatusText(text);
}

// Finds the library folder through the registry and loads the reader and the scanner library, each
// independently of the other. A library that fails to load is reported and leaves its function
// pointers unset, and the object goes on without it.
void CWDRealName::LoadNetshieldLibraries()
{
    const nomi::platform::KeyStore store;
    using nomi::platform::RegistryRoot;
    // Without a stored port, m_openPort keeps the value it had.
    if (const auto port = store.readDword(RegistryRoot::CurrentUser, QStringLiteral("SOFTWARE\\Netshield5\\IDReader"),
                                          QStringLiteral("OpenPort")))
        m_openPort = int(*port);
    const QString myName =
        store.readString(RegistryRoot::LocalMachine, QStringLiteral("SOFTWARE\\BARNAME"), QStringLiteral("MyName"))
            .value_or(QString())
            .left(260);
    m_libraryFolder = wd::LibraryFolderFromMyName(myName);
    Log(QStringLiteral("IDReader Path:%1").arg(m_libraryFolder));
    // Only an absolute folder: a relative one would load whatever the
    // current directory holds.
    const bool absolute = QDir::isAbsolutePath(m_libraryFolder);
    auto load = [&](const char* file) -> void* {
        if (!absolute)
            return nullptr;
        return dlopen(QFile::encodeName(m_libraryFolder + QLatin1Char('/') + QLatin1String(file)).constData(),
                      RTLD_NOW | RTLD_LOCAL);
    };
    // dlerror also clears the stored error, so it is asked once, straight after the failed load.
    // For a relative folder no load was tried, and the log gives that reason instead.
    auto error = [] { const char* e = dlerror(); return e ? QString::fromLocal8Bit(e) : QStringLiteral("not found"); };

    m_readerLib = load("libIDReader.so");
    if (m_readerLib) {
        // A symbol the library does not export comes back as null, even though the library itself
        // was loaded. That is why the calls test the single pointer and not the library handle.
        m_pfnIDReaderInit = reinterpret_cast<int (*)(int, unsigned)>(dlsym(m_readerLib, "Init"));
        m_pfnIDReaderUninit = reinterpret_cast<void (*)()>(dlsym(m_readerLib, "Uninit"));
        m_pfnIDReaderSetEventWnd = reinterpret_cast<int (*)(unsigned, int)>(dlsym(m_readerLib, "SetEventWnd"));
    } else {
        MessageBox(kReaderBox);
        Log(QStringLiteral("LoadLibrary IDReader.dll Error = %1").arg(absolute ? error() : QStringLiteral("relative path")));
    }

    m_scannerLib = load("libIDRSUCore.so");
    if (m_scannerLib) {
        m_pfnIDRSUCoreInit = reinterpret_cast<int (*)()>(dlsym(m_scannerLib, "init"));
        m_pfnGetInfoFirstType = reinterpret_cast<int (*)(char*)>(dlsym(m_scannerLib, "GetInfoFirstType_1"));
        m_pfnGetInfoSecondType = reinterpret_cast<int (*)(char*)>(dlsym(m_scannerLib, "GetInfoSecondType_1"));
        m_pfnGetInfoSecondTypeMachine =
            reinterpret_cast<int (*)(char*)>(dlsym(m_scannerLib, "GetInfoSecondTypeMachine_1"));
        m_pfnGetOtherType = reinterpret_cast<int (*)()>(dlsym(m_scannerLib, "GetOtherType_1"));
        if (m_pfnIDRSUCoreInit)
            Log(QStringLiteral("m_pfnIDRSUCoreInit returm %1").arg(m_pfnIDRSUCoreInit()));
    } else {
        MessageBox(kScannerBox);
        Log(QStringLiteral("LoadLibrary IDRSUCore.dll Error = %1")
                .arg(absolute ? error() : QStringLiteral("relative path")));
    }
}

bool CWDRealName::Open()
{
    // Without a desk the libraries get window 0.
    const unsigned window = Edges().desk ? Edges().desk->MainWindowHandle() : 0;
    if (m_pfnIDReaderInit) {
        const int r = m_pfnIDReaderInit(m_openPort, window);
        // Results 0 and 101 both lead on to registering the window for the reader's events; any
        // other result is logged and the window is not registered. Opening goes on in either case.
        if (r != 0 && r != 101)
            Log(QStringLiteral("Init IDReader Failed!(Return %1)").arg(r));
        else if (m_pfnIDReaderSetEventWnd)
            m_pfnIDReaderSetEventWnd(window, 0);
        else
            Log(QStringLiteral("The m_pfnIDReaderSetEventWnd is Null!"));
    } else {
        Log(QStringLiteral("The m_pfnIDReaderInit is Null!"));
    }
    if (m_pfnIDRSUCoreInit)
        m_pfnIDRSUCoreInit();
    else
        Log(QStringLiteral("The m_pfnIDRSUCoreInit is Null!"));
    CRealNameBase::Open();
    StartHelperPrograms();
    return true;
}

bool CWDRealName::Close()
{
    // The program goes on to its own orderly exit; a running upload is
    // finished by the destructor.
    CRealNameBase::Close();
    if (auto* settings = cashierSettings())
        settings->Save();
    return true;
}

// Reads the Netshield state afresh at each call and returns false only for state 2, the demand to
// quit.
bool CWDRealName::CheckAlive()
{
    CRealNameBase::CheckAlive();
    ReadWDState();
    if (m_nWDState == 2) {
        Log(QStringLiteral("网盾要求退出！"));
        return false;
    }
    return true;
}

// Keeps the last non-zero state in m_nWDState. A failed read or a 0 changes nothing, so a block by
// state 1 lasts until another non-zero value arrives.
void CWDRealName::ReadWDState()
{
    CSystemConfigItem item;
    item.SetKeyString(QStringLiteral("WDSTATE"));
    if (!m_wd.readSystemConfig(item)) {
        Log(QStringLiteral("Read WDSTATE Error!"));
        return;
    }
    const int v = item.GetKeyValue1();
    // Only a change is announced: the values 1, 1, 0, 3 give a message at the first 1 and at the
    // 3.
    if (v != 0 && v != m_nWDState) {
        m_nWDState = v;
        const QString text = QStringLiteral("网盾消息：") + item.GetKeyValue3();
        Log(text);
        // States outside 1 to 3 are stored and logged, but not shown.
        if (v >= 1 && v <= 3)
            MessageBox(text);
        return;
    }
    Log(QStringLiteral("WDState no change: m_nWDState-%1, KeyValue1-%2").arg(m_nWDState).arg(v));
}

// Without access to the programs edge the answer is false, and registering, activation and
// scanning are then refused.
bool CWDRealName::NetshieldRunning() const
{
    return Edges().programs && Edges().programs->MutexExists(kNetshieldMutex);
}

bool CWDRealName::AllowRegister()
{
    if (!NetshieldRunning()) {
        MessageBox(kNotRunningBox);
        return false;
    }
    // Uses the state of the last ReadWDState and does not ask the database again.
    if (m_nWDState == 1) {
        MessageBox(QStringLiteral("网盾消息：当前不允许开户！"));
        return false;
    }
    return true;
}

bool CWDRealName::AllowActivation()
{
    if (!NetshieldRunning()) {
        MessageBox(kNotRunningBox);
        return false;
    }
    if (m_nWDState == 1) {
        MessageBox(QStringLiteral("网盾消息：当前不允许激活上机！"));
        return false;
    }
    return true;
}

bool CWDRealName::IsScanEnabled()
{
    auto c = nomi::center::currentCashier();
    // A duty test set in the edges replaces the cashier's own answer, but a current cashier is
    // needed in either case.
    if (!c || !(Edges().onDuty ? Edges().onDuty() : c->IsOnDuty()))
        return false;
    return m_scannerLib != nullptr;
}

// Fills the identity from the scanner library and returns false when the library reports 0. By
// then the editable flag and the document type in out have already been set. Unless quiet, it also
// queues the photo upload.
bool CWDRealName::ScanIdentity(int kind, CIdentityInfo* out, bool quiet)
{
    if (!NetshieldRunning()) {
        MessageBox(kNotRunningBox);
        return false;
    }
    // Zero-filled, so that fields the library leaves alone read as empty text.
    QByteArray record(wd::kRecordSize, '\0');
    out->m_bEditable = 0;
    int result = 0;
    // When the entry is null, result stays 0 and the scan ends as failed below.
    auto call = [&](int (*entry)(char*), const char* missing) {
        if (entry)
            result = entry(record.data());
        else
            Log(QLatin1String(missing));
    };
    switch (kind) {
    case 1:
        out->m_nIdType = 11;
        call(m_pfnGetInfoFirstType, "The m_pfnGetInfoFirstType is Null!");
        break;
    case 2:
        out->m_nIdType = 12;
        call(m_pfnGetInfoSecondType, "The m_pfnGetInfoSecondType is Null!");
        break;
    case 3:
        out->m_nIdType = 12;
        call(m_pfnGetInfoSecondTypeMachine, "The m_pfnGetInfoSecondTypeMachine is Null!");
        break;
    default:
        // This entry takes no record, so the texts stay empty; the identity is marked editable and
        // gets type 99.
        out->m_bEditable = 1;
        out->m_nIdType = 99;
        if (m_pfnGetOtherType)
            result = m_pfnGetOtherType();
        else
            Log(QStringLiteral("The m_pfnGetOtherType is Null!"));
        break;
    }
    Log(QStringLiteral("WD scan return %1").arg(result));
    if (result == 0) {
        Log(QStringLiteral("WD scan failed!"));
        return false;
    }
    // Does not touch m_nIdType, so the type chosen in the switch stands.
    wd::ReadIdentityRecord(record, out);
    out->m_nKind = 2;
    // CompareMemberInfo later reads the document type from this copy.
    m_identity = *out;
    // ScanAndProcess passes quiet and queues the upload itself once it has found the member. Type
    // 99 is not uploaded.
    if (!quiet && out->m_nIdType != 99)
        UploadIdentityPhoto(1, out, true);
    return result != 0;
}

// More than a test: when the balance allows an automatic refund, the account is de-registered
// here. True means that this has just happened and the person must be treated as new; it must not
// be called merely to ask.
bool CWDRealName::RefundableOldAccount()
{
    auto c = nomi::center::currentCashier();
    if (!c || !QueryBalance())
        return false;
    CBalanceNewMethod& balance = Member().Balance();
    return nomi::center::CanAutoRefund(balance, c->Context().Clock().now()) &&
           nomi::center::CDeregisterHelpper::DeregisterUser(balance) != 0;
}

// False means that the scan itself failed. After a good scan the result is true, even when the
// member query fails and no dialog opens.
bool CWDRealName::ScanAndProcess(int kind)
{
    CIdentityInfo identity;
    if (!ScanIdentity(kind, &identity, true))
        return false;
    if (!QueryMemberByIdNumber(identity.GetSerialNum()))
        return true;
    if (m_foundMemberId == 0) {
        OnNewUser(&identity);
        return true;
    }
    identity.m_nMemberId = int(m_foundMemberId);
    // The old account is gone after this returns true, so the person gets the dialog for a new
    // user.
    if (RefundableOldAccount()) {
        OnNewUser(&identity);
        return true;
    }
    // RefundableOldAccount has already asked for the balance that is compared here; it is fetched
    // again only after a change.
    if (CompareMemberInfo())
        QueryBalance();
    if (identity.m_nIdType != 99)
        UploadIdentityPhoto(1, &identity, true);
    OnOldUser(&identity);
    return true;
}

int CWDRealName::OnRealNameMsg(int type, const void* data, int extra)
{
    CRealNameBase::OnRealNameMsg(type, data, extra);
    if (type != 0 || !data)
        return 0;
    char buffer[40] = {};
    // At most 39 bytes are copied into the 40, so the last one stays zero and ends the text. An
    // extra of 60 copies 39; a negative one copies nothing, and the empty account then ends the
    // call.
    std::memcpy(buffer, data, size_t(std::clamp(extra, 0, 39)));
    const QString account = nomi::platform::fromAnsi(QByteArray(buffer)).trimmed();
    if (account.isEmpty())
        return 0;
    if (!QueryMemberByIdNumber(account))
        return 0;
    // The reader library waits for this message's answer: the member
    // dialogs open once it has returned.
    std::weak_ptr<bool> alive = m_alive;
    // The results are copied, because another query could overwrite the members before the queued
    // call runs; the call puts them back before it uses them.
    const unsigned found = m_foundMemberId;
    const unsigned foundCard = m_foundCardId;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return 0;
    QMetaObject::invokeMethod(app, [this, alive, account, found, foundCard] {
        // The weak pointer has expired when the facade was destroyed in the meantime, and then no
        // member may be touched.
        if (!alive.lock())
            return;
        m_foundMemberId = found;
        m_foundCardId = foundCard;
        CIdentityInfo identity;
        identity.SetSerialNum(account);
        // With no member found, the balance is not queried. Otherwise a refundable account is
        // de-registered at this point, and the person goes on as new.
        if (m_foundMemberId == 0 || RefundableOldAccount()) {
            // The card brings nothing but the account, so the other fields get fixed values.
            identity.SetIdNumber(account);
            identity.m_nIdType = 99;
            identity.SetName(QStringLiteral("网吧用户"));
            identity.m_nKind = 1;
            identity.m_nSex = 0;
            OnNewUser(&identity);
        } else {
            identity.m_nMemberId = int(m_foundMemberId);
            OnOldUser(&identity);
        }
    }, Qt::QueuedConnection);
    return 0;
}

// Brings the stored document type into line with the one in m_identity, which must be set
// beforehand. True means that the member was really changed, and callers then reload the balance.
// An equal type, a setting of 0 or a failed change gives false.
bool CWDRealName::CompareMemberInfo()
{
    auto c = nomi::center::currentCashier();
    if (!c || !c->Context().NetBar().GetGintNoModifyMember())
        return false;
    const CBalanceNewMethod& balance = Member().Balance();
    if (balance.GetInt(QStringLiteral("idType")) == m_identity.m_nIdType)
        return false;
    CModifyMemberNewMethod modify;
    modify.SetText(QStringLiteral("username"), balance.GetText(QStringLiteral("username")));
    // The key is spelled differently in the request and in the balance; each spelling belongs to
    // its own object.
    modify.SetInt(QStringLiteral("openNetBarId"), balance.GetInt(QStringLiteral("openNetbarId")));
    const QString personalId = balance.GetText(QStringLiteral("personalId"));
    // The old and the new number are the same, so the request leaves the number as it is and
    // alters only the document type.
    modify.SetText(QStringLiteral("personalId"), personalId);
    modify.SetText(QStringLiteral("oldPersonalId"), personalId);
    modify.SetMemberName(balance.GetText(QStringLiteral("memberName")));
    modify.SetInt(QStringLiteral("sex"), balance.GetInt(QStringLiteral("sex")));
    modify.SetInt(QStringLiteral("idType"), m_identity.m_nIdType);
    modify.SetPassword(c->Context().NetBar().GetAccountPlaceholder());
    c->ModifyMemberNew(modify);
    if (modify.GetStatus() != 0) {
        Log(QStringLiteral("ModifyMemberNew failed: status %1 %2").arg(modify.GetStatus()).arg(modify.GetStatusText()));
        return false;
    }
    return true;
}

// Queues the upload and returns at once; true means queued, not delivered. A later failure is
// reported by the worker.
bool CWDRealName::UploadIdentityPhoto(int, CIdentityInfo* identity, bool flag)
{
    if (!flag || !identity)
        return false;
    auto c = nomi::center::currentCashier();
    const int sfreg = c ? c->Context().NetBar().GetGintSfreg() : 0;
    // Without a cashier sfreg is 0 and the method ends here, so c is not null in the code below.
    if (sfreg != 2 && sfreg != 3) {
        Log(QStringLiteral("中心设置不用上传图片！"));
        return false;
    }
    m_identity = *identity;

    UploadJob job;
    job.identity = *identity;
    // The server's own address stands in when no proxy address is configured.
    QString address = c->Context().NetBar().GetAuditProxyAddr().trimmed();
    if (address.isEmpty())
        address = c->Context().NetBar().GetLocalServerIP().trimmed();
    job.proxyAddress = address;
    if (auto* settings = cashierSettings())
        job.cameraDevice = settings->GetPersonImageDrvId();

    // The job takes the scanned image with it, so that the next scan cannot
    // replace it while the job waits or runs.
    const int number = ++m_jobCounter;
    // The folder's number is the job's own, so waiting jobs do not mix their files. It is emptied
    // first, since an earlier run may have left a folder with the same number.
    job.jobFolder = Edges().workPath + QStringLiteral("/NomiTemp/WDUpload%1").arg(number);
    QDir(job.jobFolder).removeRecursively();
    QDir().mkpath(job.jobFolder);
    const QString scanned = m_libraryFolder + QStringLiteral("/21.bmp");
    const QString copy = job.jobFolder + QStringLiteral("/21.bmp");
    // Renaming fails between file systems, and then the file is copied. If both fail the job is
    // queued all the same, and RunUpload ends it as failed, so the operator is told.
    if (!m_libraryFolder.isEmpty() && QFile::exists(scanned) &&
        (QFile::rename(scanned, copy) || QFile::copy(scanned, copy)))
        job.documentBitmap = copy;
    else
        Log(QStringLiteral("%1 not found!").arg(scanned));
    // After a copy the original is still there; left in place, it could be taken for the next
    // person's scan.
    QFile::remove(m_libraryFolder + QStringLiteral("/21.bmp"));
    QFile::remove(m_libraryFolder + QStringLiteral("/22.bmp"));
    {
        std::lock_guard lock(m_jobsMutex);
        m_jobs.push_back(std::move(job));
    }
    m_jobsChanged.notify_all();
    return true;
}

void CWDRealName::WaitForUploads()
{
    std::unique_lock lock(m_jobsMutex);
    // An empty queue is not enough, because the worker removes a job before it runs it;
    // m_uploading covers that time.
    m_jobsChanged.wait(lock, [this] { return m_jobs.empty() && !m_uploading; });
}

void CWDRealName::UploadWorker()
{
    for (;;) {
        UploadJob job;
        {
            std::unique_lock lock(m_jobsMutex);
            m_jobsChanged.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // The wait ends for a job or for the stop flag. Testing the queue and not the flag
            // lets the remaining jobs run after a stop, and the thread ends only when none are
            // left.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            // Set under the same lock that removes the job, so WaitForUploads cannot see an empty
            // queue and no upload in between.
            m_uploading = true;
        }
        const bool ok = RunUpload(job);
        QDir(job.jobFolder).removeRecursively();
        if (!ok) {
            const QString text = QStringLiteral("证件图片未能上传到审计代理，请检查审计代理是否运行。");
            // The posted task holds copies and not the object, because it may run after the facade
            // has been destroyed.
            auto tell = m_wd.uploadFailed;
            nomi::platform::PostToThreadOf(QCoreApplication::instance(), [tell, text] {
                if (tell)
                    tell(text);
                else if (const auto desktop = nomi::center::cashierNeighbours().desktop)
                    desktop->MsgBox(text);
            });
        }
        {
            std::lock_guard lock(m_jobsMutex);
            m_uploading = false;
        }
        // Wakes WaitForUploads, which waits on the same condition variable as the worker.
        m_jobsChanged.notify_all();
    }
}

// Runs on the worker thread without the mutex. The document goes first as type 8, the person as
// type 7, and a failed document stops the second sending; true needs both.
bool CWDRealName::RunUpload(const UploadJob& job)
{
    if (job.documentBitmap.isEmpty())
        return false;
    const QString documentJpeg = job.jobFolder + QStringLiteral("/ID.jpg");
    const QString personJpeg = job.jobFolder + QStringLiteral("/Person.jpg");
    QImage document(job.documentBitmap);
    // The low JPEG quality of 20 helps to stay under the 61440 bytes at which UploadImage refuses
    // a file.
    if (document.isNull() || !document.save(documentJpeg, "JPG", 20)) {
        Log(QStringLiteral("Failed to convert %1!").arg(job.documentBitmap));
        return false;
    }
    // The result is not needed here: without a picture there is no Person.jpg, and opening it in
    // UploadImage fails.
    m_wd.shootPicture(job.cameraDevice, personJpeg, m_wd.cameraTimeout);
    return UploadImage(job, documentJpeg, 8) && UploadImage(job, personJpeg, 7);
}

bool CWDRealName::UploadImage(const UploadJob& job, const QString& path, int typeByte)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Log(QStringLiteral("Failed to open %1!").arg(path));
        return false;
    }
    // Checked before the packet is built, because BuildImagePacket answers an oversized image with
    // an empty packet, and sending zero bytes would count as success.
    if (file.size() >= wd::kMaxImageSize) {
        Log(QStringLiteral("The image file is too large!"));
        return false;
    }
    const QByteArray image = file.readAll();
    file.close();
    // The content is in memory by now, so the file can go whether or not the sending succeeds.
    QFile::remove(path);
    return SendToAuditProxy(job.proxyAddress, wd::BuildImagePacket(typeByte, job.identity, image));
}

// Uses a new connection for each packet. No answer is read: true means that the system took all
// the bytes, not that the proxy accepted them.
bool CWDRealName::SendToAuditProxy(const QString& address, const QByteArray& packet)
{
    wd::CBlockingSocket socket;
    if (!socket.Create() || !socket.ConnectTimeout(address, m_wd.proxyPort, m_wd.connectTimeout)) {
        Log(QStringLiteral("Can't connect to %1(%2)!").arg(address).arg(m_wd.proxyPort));
        return false;
    }
    const bool sent = socket.Send(packet);
    socket.Close();
    if (!sent)
        Log(QStringLiteral("Send to %1(%2) failed!").arg(address).arg(m_wd.proxyPort));
    return sent;
}

} // namespace nomi::realname
