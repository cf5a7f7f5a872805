#pragma once
// The hand-off of an identity from the RZX client to the café's software,
// over an environment that the library wires to the message layer, the key
// store and the shared record, and that the tests replace.

#include "devices/pendra/idrecord.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace nomi::pendra {

constexpr std::uint32_t kRealNameUserMessage = 0x464;  // to Nomi's main window
constexpr std::uint32_t kIdCardInfoMessage = 0x2451;   // to the operations platform
constexpr char kNomiWindowClass[] = "NOMI_MAINWINDOW_CLASS";
constexpr char kIdUserKey[] = "Software\\Corvanne\\Nomi\\RealName\\RZX\\IDUser";
constexpr char kAddToMemberKey[] = "Software\\Corvanne\\Nomi\\RealName\\RZX\\AddToMemberRZX";
constexpr char kNotRunningText[] = "请先运行Mirrowen收银台！";
constexpr char kNotifyCaption[] = "[Mirrowen运营管理平台]ID卡接口";
// The operations platform's window titles (UTF-8), looked for in this order.
extern const char* const kPlatformTitles[4];

// A key-store value: a GBK text (stored with its terminating zero) or a
// 32-bit number.
struct HandOffValue {
    std::string name;
    std::variant<std::string, std::uint32_t> value;
    friend bool operator==(const HandOffValue&, const HandOffValue&) = default;
};

class BridgeEnvironment {
public:
    virtual ~BridgeEnvironment() = default;
    // 0 when there is no such window.
    virtual std::uint32_t findWindowByClass(const std::string& className) = 0;
    virtual std::uint32_t findWindowByTitle(const std::string& titleUtf8) = 0;
    // The answer of a synchronous send; 0 also when the window is gone.
    virtual std::intptr_t sendMessage(std::uint32_t window, std::uint32_t message, std::uintptr_t wParam) = 0;
    // Creates the key under the current user and writes the values in order.
    virtual bool writeKey(const std::string& path, const std::vector<HandOffValue>& values) = 0;
    virtual void deleteKey(const std::string& path) = 0;
    // The shared record "IDCARD_INFO", opened or made, kept open; null when
    // it cannot be had.
    virtual IdCardInfo* sharedRecord() = 0;
    // A message box with an OK button (texts UTF-8; question icon when asked).
    virtual void messageBox(const std::string& textUtf8, const std::string& captionUtf8, bool question) = 0;
};

class Bridge {
public:
    explicit Bridge(BridgeEnvironment& environment) : m_env(environment) {}

    // validate is used by IDUser only (validateGiven); AddToMemberRZX puts 1
    // into the shared record and writes no "Validate" value.
    int handOff(bool idUser, const char* idNumber, const char* userNumber, const char* password,
                std::uint8_t cardType, std::int32_t validate, const std::uint8_t* identity);
    int readIdCardInfo(char* const outputs[11]);
    int notify(std::int32_t code, const char* textGbk);

private:
    std::uint32_t platformWindow();

    BridgeEnvironment& m_env;
};

} // namespace nomi::pendra
