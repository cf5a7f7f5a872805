// Stand-in of the Netshield scanner library: each GetInfo call fills the
// 860-byte identity record from "record.bin" in its own folder (or the
// record set through the control entry) and copies "scan.bmp" of that
// folder to "21.bmp" beside it, as the scanner leaves its image.

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace {
std::mutex g_mutex;
std::vector<char> g_record;
std::vector<char> g_bitmap;
bool g_haveRecord = false;
bool g_haveBitmap = false;
int g_result = 1;
int g_initCalls = 0;
int g_scans = 0;

std::string folder()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&folder), &info) || !info.dli_fname)
        return "./";
    std::string path = info.dli_fname;
    return path.substr(0, path.rfind('/') + 1);
}

std::vector<char> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int scan(char* record)
{
    std::lock_guard lock(g_mutex);
    ++g_scans;
    if (g_result == 0)
        return 0;
    const std::string dir = folder();
    const std::vector<char> data = g_haveRecord ? g_record : readFile(dir + "record.bin");
    if (record)
        std::memcpy(record, data.data(), std::min<size_t>(data.size(), 860));
    const std::vector<char> image = g_haveBitmap ? g_bitmap : readFile(dir + "scan.bmp");
    if (!image.empty()) {
        std::ofstream out(dir + "21.bmp", std::ios::binary | std::ios::trunc);
        out.write(image.data(), std::streamsize(image.size()));
    }
    return g_result;
}
} // namespace

extern "C" {

__attribute__((visibility("default"))) int init()
{
    std::lock_guard lock(g_mutex);
    return ++g_initCalls;
}
__attribute__((visibility("default"))) int GetInfoFirstType_1(char* record) { return scan(record); }
__attribute__((visibility("default"))) int GetInfoSecondType_1(char* record) { return scan(record); }
__attribute__((visibility("default"))) int GetInfoSecondTypeMachine_1(char* record) { return scan(record); }
__attribute__((visibility("default"))) int GetOtherType_1() { return scan(nullptr); }

// Control of the stand-in (tests): the record and image of the next scans,
// the result of the calls (0: failure).
__attribute__((visibility("default"))) void NetshieldScanner_Set(const char* record, int recordLength,
                                                                 const char* bitmap, int bitmapLength, int result)
{
    std::lock_guard lock(g_mutex);
    g_record.assign(record, record + recordLength);
    g_haveRecord = record != nullptr;
    g_bitmap.assign(bitmap, bitmap + bitmapLength);
    g_haveBitmap = bitmap != nullptr;
    g_result = result;
}

__attribute__((visibility("default"))) void NetshieldScanner_State(int* initCalls, int* scans)
{
    std::lock_guard lock(g_mutex);
    *initCalls = g_initCalls;
    *scans = g_scans;
}

} // extern "C"
