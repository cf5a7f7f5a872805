#pragma once
// The driver interface of the scanner library, the null driver, and what
// every driver shares: the machine environment (waits, windows, the
// outside program), the place of the library (its folder and settings
// file), vendor libraries loaded by path, GBK field copies and the texts of
// the result codes.

#include "devices/scandock/scandock.h"
#include "platform/winmsg/winmsg.h"

#include <QString>

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>

namespace nomi::platform {
class NamedEvent;
}

namespace nomi::scandock {

// What the drivers need of the machine besides the vendor libraries. The
// tests replace the waits with ones that return at once.
class ScanEnvironment {
public:
    virtual ~ScanEnvironment() = default;
    // Waits the given milliseconds.
    virtual void pause(int ms);
    // Waits up to `ms` for the event; true when it is (or became) set.
    virtual bool waitEvent(platform::NamedEvent& event, int ms);
    // The top-level window with that title, in any process of the user; 0 when none.
    virtual platform::HWND findWindowByTitle(const QString& title);
    // Starts the program with `folder` as its working folder; its pid or -1.
    virtual pid_t startProgram(const QString& program, const QString& folder);
    // Ends a program that startProgram started; other processes are never touched.
    virtual bool endProgram(pid_t pid);

    static ScanEnvironment& system();
};

// Where the library lives: its folder (absolute, without a trailing
// slash), its settings file there, and the environment the drivers use.
struct ScanPlace {
    QString folder;
    QString iniPath;
    ScanEnvironment* environment = nullptr;

    ScanEnvironment& env() const { return environment ? *environment : ScanEnvironment::system(); }
    // The vendor library `fileName` in the folder that [section] LIB_DIR
    // names: the library's own folder when the value is empty; empty when
    // the value is a relative folder (which is refused).
    QString vendorPath(const char* section, const char* fileName) const;
    // A file in the library's own folder.
    QString ownFile(const char* fileName) const { return folder + QLatin1Char('/') + QLatin1String(fileName); }
};

// A vendor library loaded by path, kept local to this library.
class VendorLibrary {
public:
    VendorLibrary() = default;
    VendorLibrary(const VendorLibrary&) = delete;
    VendorLibrary& operator=(const VendorLibrary&) = delete;
    ~VendorLibrary() { unload(); }
    bool load(const QString& path);
    void unload();
    bool isLoaded() const { return m_handle != nullptr; }
    // The entry point, or null when the library lacks it (or is not loaded).
    void* entry(const char* name) const;
    template <typename F>
    bool resolve(F& function, const char* name) const {
        function = reinterpret_cast<F>(entry(name));
        return function != nullptr;
    }

private:
    void* m_handle = nullptr;
};

// The byte count of the longest prefix of `text` (at most `available`
// bytes, ending at the first zero) that fits `width` bytes without cutting
// a two-byte GBK character (a lead byte without its second byte ends it).
std::size_t gbkFit(const char* text, std::size_t available, std::size_t width);
// Copies the text (at most `available` bytes, ending at the first zero) into
// a record field of `width` bytes, whole characters only; the rest of the
// field is zeroed. A text of the full width gets no zero.
void copyField(char* field, std::size_t width, const char* text, std::size_t available);
void copyField(char* field, std::size_t width, const std::string& text);
// A caller's path holds at most 259 bytes before its zero.
bool pathFits(const char* path);
constexpr std::size_t kMaxPath = 259;

// The message of a result code from the table of texts; an unknown code
// gives the text of code 7. Nothing for a null buffer.
void standardMessage(std::uint32_t code, char* text);

// The driver interface; each export forwards to the operation of its name.
class CScanBase {
public:
    virtual bool IsDeviceValid() = 0;
    virtual std::uint32_t OpenDevice() = 0;
    virtual std::uint32_t SetCallBack(ScanButtonCallback callback) = 0;
    virtual std::uint32_t ScanImage(int type, const char* imagePath) = 0;
    virtual std::uint32_t RecogniseImage(int type, ScanIdentityRecord* record, const char* headPath) = 0;
    virtual std::uint32_t ReadCard(ScanIdentityRecord* record, const char* photoPath) = 0;
    virtual bool IsSupportReader() = 0;
    virtual bool IsSupportScanner() = 0;
    virtual bool IsSupportCallBack() = 0;
    virtual bool IsSupportRecognise(int type) = 0;
    virtual bool IsSupportHeadImage(int type) = 0;
    virtual std::uint32_t CloseDevice() = 0;
    virtual void GetErrorMessage(std::uint32_t code, char* text) = 0;
    virtual ~CScanBase() = default;
};

// The driver of no model: supports nothing.
class CScanNone final : public CScanBase {
public:
    bool IsDeviceValid() override { return false; }
    std::uint32_t OpenDevice() override { return SCANDOCK_UNSUPPORTED; }
    std::uint32_t SetCallBack(ScanButtonCallback) override { return SCANDOCK_UNSUPPORTED; }
    std::uint32_t ScanImage(int, const char*) override { return SCANDOCK_UNSUPPORTED; }
    std::uint32_t RecogniseImage(int, ScanIdentityRecord*, const char*) override { return SCANDOCK_UNSUPPORTED; }
    std::uint32_t ReadCard(ScanIdentityRecord*, const char*) override { return SCANDOCK_UNSUPPORTED; }
    bool IsSupportReader() override { return false; }
    bool IsSupportScanner() override { return false; }
    bool IsSupportCallBack() override { return false; }
    bool IsSupportRecognise(int) override { return false; }
    bool IsSupportHeadImage(int) override { return false; }
    std::uint32_t CloseDevice() override { return SCANDOCK_UNSUPPORTED; }
    void GetErrorMessage(std::uint32_t, char*) override {}
};

// The log beside the host program: "<program path without its last
// extension>.LOG", each line "[yyyy-mm-dd hh:mm:ss-mmm] text\r\n", flushed.
class ScanLog {
public:
    // Opens (appends to) the log of the running program.
    void openForHost();
    void open(const QString& path);
    QString path() const { return m_path; }
    void write(const char* format, ...) __attribute__((format(printf, 2, 3)));

    static ScanLog& instance();

private:
    std::FILE* m_file = nullptr;
    QString m_path;
};

// The host program's log path for a program path.
QString logPathForProgram(const QString& program);

} // namespace nomi::scandock
