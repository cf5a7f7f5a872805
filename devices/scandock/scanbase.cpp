// What the drivers share: environment, place, vendor libraries, GBK
// fields, result texts and the log.

#include "devices/scandock/scanbase.h"

#include "platform/process/process.h"
#include "platform/sysobj/namedsync.h"
#include "platform/text/codepage.h"
#include "platform/text/ini.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <cstdarg>
#include <cstring>
#include <thread>

#include <dlfcn.h>

namespace nomi::scandock {

// Gives the drivers one layer over the machine and the vendor libraries. Waits, windows and
// processes go through virtual functions that forward to the platform calls, so a ScanPlace can
// carry a substitute environment. The path that ScanPlace works out goes to VendorLibrary, whose
// entry points are valid until the next load or unload. Record texts pass through gbkFit, which
// copyField relies on to cut between characters. Log lines are dropped until a log file has been
// opened.
void ScanEnvironment::pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool ScanEnvironment::waitEvent(platform::NamedEvent& event, int ms) { return event.wait(ms); }

platform::HWND ScanEnvironment::findWindowByTitle(const QString& title) { return platform::FindWindowByTitle(title); }

pid_t ScanEnvironment::startProgram(const QString& program, const QString& folder) {
    return platform::startHiddenProgram(program, {}, folder);
}

bool ScanEnvironment::endProgram(pid_t pid) { return platform::terminateChild(pid); }

ScanEnvironment& ScanEnvironment::system() {
    static ScanEnvironment environment;
    return environment;
}

// An empty result needs no check by the caller, because VendorLibrary::load refuses an empty path.
QString ScanPlace::vendorPath(const char* section, const char* fileName) const {
    QString dir = platform::getPrivateProfileString(QString::fromLatin1(section), QStringLiteral("LIB_DIR"), {},
                                                    iniPath);
    if (dir.isEmpty())
        return ownFile(fileName);
    // A relative folder would depend on the host's current folder.
    if (QDir::isRelativePath(dir) || dir.size() > int(kMaxPath))
        return {};
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir + QLatin1String(fileName);
}

// The former library is unloaded even when the new path is then refused, so function pointers
// taken from it must not be used after this call.
bool VendorLibrary::load(const QString& path) {
    unload();
    // For a name without a slash dlopen would search the system's library folders; an absolute
    // path leaves no such choice.
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')))
        return false;
    // RTLD_NOW makes an unresolved function fail here and not at its first call; RTLD_LOCAL keeps
    // the vendor's symbols from serving libraries loaded later.
    m_handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    return m_handle != nullptr;
}

void VendorLibrary::unload() {
    if (m_handle != nullptr)
        dlclose(m_handle);
    m_handle = nullptr;
}

void* VendorLibrary::entry(const char* name) const { return m_handle ? dlsym(m_handle, name) : nullptr; }

// The result may be less than the width: three two-byte characters in a width of 5 give 4, because
// the third would end at 6.
std::size_t gbkFit(const char* text, std::size_t available, std::size_t width) {
    if (text == nullptr)
        return 0;
    std::size_t i = 0;
    while (i < available && text[i] != 0) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t step = 1;
        // 0x80 and 0xFF lie outside the lead range and count as single bytes.
        if (lead >= 0x81 && lead <= 0xFE) {
            // A lead byte whose second byte was cut off is no character.
            if (i + 1 >= available || text[i + 1] == 0)
                break;
            step = 2;
        }
        if (i + step > width)
            break;
        i += step;
    }
    return i;
}

// A null text gives n = 0 and a field of zeros; memcpy is skipped then, as it must not get a null
// pointer. n never exceeds the width, so width - n cannot wrap round.
void copyField(char* field, std::size_t width, const char* text, std::size_t available) {
    const std::size_t n = gbkFit(text, available, width);
    if (n > 0)
        std::memcpy(field, text, n);
    std::memset(field + n, 0, width - n);
}

void copyField(char* field, std::size_t width, const std::string& text) {
    copyField(field, width, text.data(), text.size());
}

// Looks at no more than 260 bytes: a length of 259 passes, 260 is refused.
bool pathFits(const char* path) { return path != nullptr && strnlen(path, kMaxPath + 1) <= kMaxPath; }

namespace {

struct CodeText {
    const char* code;
    const char* text;  // UTF-8 here, GBK when given out
};

constexpr CodeText kCodeTexts[] = {
    {"0", "其它未知错误"},      {"1", "成功"},
    {"2", "加载识别核心失败"}, {"3", "硬件加密校验失败"},
    {"4", "扫描发生错误"},      {"5", "用户输入的文件路径名不符合要求"},
    {"6", "识别失败"},          {"7", "目前扫描仪没有在线"},
    {"8", "不支持的操作"},
};

} // namespace

void standardMessage(std::uint32_t code, char* text) {
    if (text == nullptr)
        return;
    const char* found = nullptr;
    for (const CodeText& pair : kCodeTexts) {
        if (std::strtoul(pair.code, nullptr, 10) == code) {
            found = pair.text;
            break;
        }
    }
    // The index equals the code only because the table runs from 0 to 8 without a gap; keep that
    // order when adding texts.
    if (found == nullptr)
        found = kCodeTexts[7].text;
    const std::string gbk = platform::toAnsiString(QString::fromUtf8(found));
    // No size is checked here. The longest text, that of code 5, has 15 characters, so 30 GBK
    // bytes and the zero fill SCANDOCK_MESSAGE_BYTES exactly; a longer text needs a larger buffer
    // at every caller.
    std::memcpy(text, gbk.c_str(), gbk.size() + 1);
}

QString logPathForProgram(const QString& program) {
    const int slash = program.lastIndexOf(QLatin1Char('/'));
    const int dot = program.lastIndexOf(QLatin1Char('.'));
    // The dot must follow at least one character of the file name: /opt/host.bin gives
    // /opt/host.LOG, while /opt/a.b/run and /opt/.run just get .LOG appended.
    if (dot > slash + 1)
        return program.left(dot) + QStringLiteral(".LOG");
    return program + QStringLiteral(".LOG");
}

void ScanLog::openForHost() {
    // The link names the running executable, not this library. If it cannot be read, the log stays
    // as it was.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (!program.isEmpty())
        open(logPathForProgram(program));
}

void ScanLog::open(const QString& path) {
    if (m_file != nullptr)
        std::fclose(m_file);
    // The path is kept even when fopen fails, so path() does not prove that the log is open.
    m_path = path;
    m_file = std::fopen(QFile::encodeName(path).constData(), "ab");
}

void ScanLog::write(const char* format, ...) {
    if (m_file == nullptr)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    std::fprintf(m_file, "[%04d-%02d-%02d %02d:%02d:%02d-%03d] ", d.year(), d.month(), d.day(), t.hour(), t.minute(),
                 t.second(), t.msec());
    va_list args;
    va_start(args, format);
    std::vfprintf(m_file, format, args);
    va_end(args);
    std::fputs("\r\n", m_file);
    std::fflush(m_file);
}

ScanLog& ScanLog::instance() {
    // Never destroyed: drivers may log until the process ends.
    static ScanLog* log = new ScanLog;
    return *log;
}

} // namespace nomi::scandock
