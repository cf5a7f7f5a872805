#include "vekpcp/vekpcp.h"

#include "vekpcp/paycarddlg.h"
#include "vekpcp/pcplog.h"
#include "vekpcp/pcpmd5.h"
#include "vekpcp/platform.h"

#include "platform/text/codepage.h"

#include <QFile>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <string>
#include <sys/stat.h>

namespace {

// The library's start-up: the log goes to CardLog beside the library file,
// a folder private to the user.
[[maybe_unused]] const bool kLogFolderSet = [] {
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&VekGetTime), &info) || !info.dli_fname)
        return false;
    char* real = ::realpath(info.dli_fname, nullptr);
    if (!real)
        return false;
    std::string path(real);
    std::free(real);
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return false;
    path = path.substr(0, slash) + "/CardLog/";
    ::mkdir(path.c_str(), 0700);
    ::chmod(path.c_str(), 0700);
    nomi::vekpcp::CPcpLog::GetInstance().SetFolder(QFile::decodeName(QByteArray::fromStdString(path)));
    return true;
}();

// The settings beside the library, and the pay-card dialog.
[[maybe_unused]] const bool kDialogSet = [] {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&VekGetTime), &info) && info.dli_fname) {
        if (char* real = ::realpath(info.dli_fname, nullptr)) {
            const QString file = QFile::decodeName(real);
            std::free(real);
            nomi::vekpcp::SetSettingsPath(file.left(file.lastIndexOf(QLatin1Char('/')) + 1) +
                                          QStringLiteral("VekPcp.ini"));
        }
    }
    nomi::vekpcp::InstallPayCardDialog();
    return true;
}();

QByteArray wideToAnsi(const char16_t* text)
{
    return text ? QByteArray::fromStdString(nomi::platform::utf16ToAnsi(text)) : QByteArray();
}

int initialize(const QByteArray& xml)
{
    PcpLog("Call Fun: VekInitializePcpA");
    nomi::vekpcp::CreatePcp(xml);
    return 1;
}

int create(const QByteArray& xml)
{
    PcpLog("Call Fun: VekInitializePcpA");
    nomi::vekpcp::CreatePcp(xml);
    // The show is queued behind the start and cannot be dropped.
    PcpLog("Call Fun: VekShowPcp");
    return nomi::vekpcp::ShowPcp();
}

} // namespace

extern "C" {

int CreatePayCardPlatformA(const char* xml)
{
    return create(QByteArray(xml ? xml : ""));
}

int CreatePayCardPlatformW(const char16_t* xml)
{
    return create(wideToAnsi(xml));
}

int DestroyPayCardPlatform(void)
{
    return VekTerminatePcp();
}

int VekInitializePcpA(const char* xml)
{
    return initialize(QByteArray(xml ? xml : ""));
}

int VekInitializePcpW(const char16_t* xml)
{
    return initialize(wideToAnsi(xml));
}

int VekShowPcp(void)
{
    PcpLog("Call Fun: VekShowPcp");
    return nomi::vekpcp::ShowPcp();
}

int VekHidePcp(void)
{
    return nomi::vekpcp::HidePcp();
}

int VekTerminatePcp(void)
{
    return nomi::vekpcp::TerminatePcp();
}

int VekGetTime(void)
{
    return int(std::time(nullptr));
}

void VekMD5File(const char* path, char* output, int size)
{
    const QByteArray digest =
        path ? nomi::vekpcp::GetFileMD5Hex(nomi::platform::fromAnsi(QByteArray(path))) : QByteArray();
    nomi::vekpcp::CopyDigestText(digest, output, size);
}

void VekMD5String(const char* text, char* output, int size)
{
    const char* bytes = text ? text : "";
    nomi::vekpcp::CopyDigestText(nomi::vekpcp::GetMD5Hex(bytes, std::strlen(bytes)), output, size);
}

} // extern "C"
