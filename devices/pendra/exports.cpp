// The exports of libPendra.so over the message layer, the key store and the
// named shared record of the process that loads it.

#include "devices/pendra/bridge.h"
#include "devices/pendra/pendra.h"
#include "platform/registry/keystore.h"
#include "platform/sysobj/namedsync.h"
#include "platform/text/codepage.h"
#include "platform/winmsg/winmsg.h"

#include <cstdio>
#include <mutex>

namespace {

using namespace nomi;

constexpr unsigned kSendBoundMs = 30000;

class SystemEnvironment final : public pendra::BridgeEnvironment {
public:
    std::uint32_t findWindowByClass(const std::string& className) override {
        return platform::FindWindow(QString::fromStdString(className));
    }
    // The message layer finds windows by class only so far: no operations
    // platform window is found.
    std::uint32_t findWindowByTitle(const std::string&) override { return 0; }
    // The receivers answer at once; a bound keeps a hung receiver from
    // holding the RZX client's thread for ever (no answer counts as 0).
    std::intptr_t sendMessage(std::uint32_t window, std::uint32_t message, std::uintptr_t wParam) override {
        platform::LRESULT result = 0;
        if (!platform::SendMessageTimeout(window, message, wParam, 0, kSendBoundMs, &result))
            return 0;
        return static_cast<std::intptr_t>(result);
    }
    bool writeKey(const std::string& path, const std::vector<pendra::HandOffValue>& values) override {
        platform::KeyStore store;
        const QString key = QString::fromStdString(path);
        if (!store.createKey(platform::RegistryRoot::CurrentUser, key))
            return false;
        for (const pendra::HandOffValue& v : values) {
            const QString name = QString::fromStdString(v.name);
            const bool ok =
                std::holds_alternative<std::string>(v.value)
                    ? store.writeString(platform::RegistryRoot::CurrentUser, key, name,
                                        platform::fromAnsi(std::string_view(std::get<std::string>(v.value))))
                    : store.writeDword(platform::RegistryRoot::CurrentUser, key, name, std::get<std::uint32_t>(v.value));
            if (!ok)
                return false;
        }
        return true;
    }
    void deleteKey(const std::string& path) override {
        platform::KeyStore().deleteKey(platform::RegistryRoot::CurrentUser, QString::fromStdString(path));
    }
    pendra::IdCardInfo* sharedRecord() override {
        // Kept open for the life of the process, so that the record outlives
        // the call that wrote it.
        static platform::SharedMemory memory;
        static std::mutex mutex;
        std::lock_guard lock(mutex);
        if (!memory.isValid() && !memory.create(QStringLiteral("IDCARD_INFO"), pendra::kIdCardInfoLength))
            return nullptr;
        return static_cast<pendra::IdCardInfo*>(memory.data());
    }
    void messageBox(const std::string& text, const std::string& caption, bool) override {
        // No window of our own: the box is a log line, answered OK.
        std::fprintf(stderr, "Pendra: %s %s\n", caption.c_str(), text.c_str());
    }
};

pendra::Bridge bridge() {
    static SystemEnvironment environment;
    return pendra::Bridge(environment);
}

} // namespace

extern "C" {

int32_t AddToMemberRZX(const char* idNumber, const char* userNumber, const char* password, uint8_t cardType,
                       const uint8_t* identity) {
    return bridge().handOff(false, idNumber, userNumber, password, cardType, 1, identity);
}

int32_t IDUser(const char* idNumber, const char* userNumber, const char* password, uint8_t cardType,
               int32_t validate, const uint8_t* identity) {
    return bridge().handOff(true, idNumber, userNumber, password, cardType, validate, identity);
}

int32_t ReadIDCardInfo(char* idNumber51, char* userNumber51, char* password51, char* cardType12, char* validate12,
                       char* name31, char* certificateType3, char* certificateNumber19, char* company31,
                       char* country11, char* detail31) {
    char* const outputs[11] = {idNumber51, userNumber51, password51, cardType12, validate12, name31,
                               certificateType3, certificateNumber19, company31, country11, detail31};
    return bridge().readIdCardInfo(outputs);
}

int32_t RzxNotiFy(int32_t code, const char* text) { return bridge().notify(code, text); }

} // extern "C"
