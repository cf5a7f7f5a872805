#pragma once
// A folder of its own for each case: Scandock.ini, the stand-in vendor
// libraries and their fixture, and (for the library tests) a copy of
// libScandock.so loaded from there, so that each copy chooses its driver
// when it loads.

#include "devices/scandock/scandock.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

namespace scandocktest {

// The staged stand-ins and the variants without their optional entry points.
std::string staged(const char* file);
std::string lean(const char* file);

// Private runtime and temporary folders for the whole test program (named
// events, the scanner's temporary pictures); call before anything else.
void privateFolders();

struct CaseFolder {
    std::string dir;
    // A fresh folder with the given Scandock.ini text (none when empty)
    // and copies of the files.
    CaseFolder(const std::string& ini, const std::vector<std::string>& files);
    std::string path(const std::string& name) const { return dir + "/" + name; }
    void write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    // The stand-ins' call log.
    std::string calls() const { return read("scandock-calls.log"); }
    void clearCalls() const { write("scandock-calls.log", ""); }
};

// A loaded copy of libScandock.so.
struct LibraryCopy : CaseFolder {
    void* handle = nullptr;
    void* symbols[SCANDOCK_EXPORT_COUNT] = {};
    LibraryCopy(const std::string& ini, const std::vector<std::string>& files);
    template <typename F>
    F* at(int ordinal) const {
        return reinterpret_cast<F*>(symbols[ordinal - 1]);
    }
    uint32_t open() const { return at<decltype(::OpenDevice)>(1)(); }
    uint32_t setCallBack(ScanButtonCallback c) const { return at<decltype(::SetCallBack)>(2)(c); }
    uint32_t scan(int type, const std::string& p) const { return at<decltype(::ScanImage)>(3)(type, p.c_str()); }
    uint32_t recognise(int type, ScanIdentityRecord* r, const std::string& head) const {
        return at<decltype(::RecogniseImage)>(4)(type, r, head.c_str());
    }
    uint32_t supportCallBack() const { return at<decltype(::IsSupportCallBack)>(5)(); }
    uint32_t supportRecognise(int type) const { return at<decltype(::IsSupportRecognise)>(6)(type); }
    uint32_t supportHead(int type) const { return at<decltype(::IsSupportHeadImage)>(7)(type); }
    void message(uint32_t code, char* text) const { at<decltype(::GetErrorMessage)>(8)(code, text); }
    uint32_t close() const { return at<decltype(::CloseDevice)>(9)(); }
    uint32_t valid() const { return at<decltype(::IsDeviceValid)>(10)(); }
    uint32_t supportReader() const { return at<decltype(::IsSupportReader)>(11)(); }
    uint32_t supportScanner() const { return at<decltype(::IsSupportScanner)>(12)(); }
    uint32_t readCard(ScanIdentityRecord* r, const std::string& p) const {
        return at<decltype(::ReadCard)>(13)(r, p.c_str());
    }
};

// GBK bytes of a UTF-8 text, and the text of a record field (stopping at
// its width).
std::string gbk(const char* utf8);
std::string field(const char* data, std::size_t width);
// The log beside this test program.
std::string hostLog();
// True when the file starts like a JPEG.
bool isJpeg(const std::string& path);

} // namespace scandocktest
