// The real-name client bridge's hand-off, read-back and notification.

#include "devices/pendra/bridge.h"

#include <cstring>

namespace nomi::pendra {

// Passes an identity to one of two receivers, chosen by whether a window of class kNomiWindowClass
// exists. With that window, the values go into a key-store key and a message says which key to
// read; without it, they go into the shared record and a window found by title is told.
// readIdCardInfo turns that same record back into texts, and notify shows a text before it signals
// the titled window. Nothing is remembered here between calls; what lasts sits behind m_env.
const char* const kPlatformTitles[4] = {"Mirrowen网吧运营管理平台", "Mirrowen门店运营管理平台", "Mirrowen运营管理平台",
                                        "Brenvik门店运营管理平台"};

std::uint32_t Bridge::platformWindow() {
    for (const char* title : kPlatformTitles) {
        if (const std::uint32_t window = m_env.findWindowByTitle(title))
            return window;
    }
    return 0;
}

int Bridge::handOff(bool idUser, const char* idNumber, const char* userNumber, const char* password,
                    std::uint8_t cardType, std::int32_t validate, const std::uint8_t* identity) {
    if (m_env.findWindowByClass(kNomiWindowClass) != 0) {
        // Without an identity each detail reads as empty, so the six detail values are still
        // written to the key.
        auto detail = [identity](const Field& f) {
            return identity == nullptr ? std::string()
                                       : ReadField(reinterpret_cast<const char*>(identity + f.offset), f.width);
        };
        std::vector<HandOffValue> values{{"IDNo", ReadField(idNumber, 4096)},
                                         {"UserNo", ReadField(userNumber, 4096)},
                                         {"Password", ReadField(password, 4096)},
                                         {"IDCardType", std::uint32_t(cardType)}};
        if (idUser)
            values.push_back({"Validate", static_cast<std::uint32_t>(validate)});
        values.push_back({"Name", detail(kName)});
        values.push_back({"CertificateType", detail(kCertificateType)});
        values.push_back({"CertificateID", detail(kCertificateNumber)});
        values.push_back({"Company", detail(kCompany)});
        values.push_back({"Country", detail(kCountry)});
        values.push_back({"Detail", detail(kDetail)});
        const std::string key = idUser ? kIdUserKey : kAddToMemberKey;
        if (!m_env.writeKey(key, values))
            return 0;
        // Looked up again because the window may have closed while the key was being written.
        const std::uint32_t window = m_env.findWindowByClass(kNomiWindowClass);
        if (window == 0) {
            // Nobody will read the hand-off, which carries a password.
            m_env.deleteKey(key);
            m_env.messageBox(kNotRunningText, "", false);
            return 0;
        }
        // The number sent names the key just written: 1 for kIdUserKey, 2 for kAddToMemberKey.
        return m_env.sendMessage(window, kRealNameUserMessage, idUser ? 1 : 2) != 0 ? 1 : 0;
    }
    IdCardInfo* shared = m_env.sharedRecord();
    // Filled before the message goes out, so the receiver finds the new values when it looks.
    if (shared != nullptr)
        *shared = BuildIdCardInfo(idNumber, userNumber, password, cardType, idUser ? validate : 1, identity);
    if (const std::uint32_t window = platformWindow())
        m_env.sendMessage(window, kIdCardInfoMessage, 2);
    else
        m_env.messageBox(kNotRunningText, "", false);
    return 1;
}

int Bridge::readIdCardInfo(char* const outputs[11]) {
    const IdCardInfo* shared = m_env.sharedRecord();
    if (shared == nullptr)
        return 0;
    // The texts are made from a private copy, so a later write to the shared record cannot change
    // them halfway.
    const IdCardInfo copy = *shared;
    WriteIdCardInfoTexts(copy, outputs);
    return 1;
}

int Bridge::notify(std::int32_t code, const char* textGbk) {
    if (m_env.findWindowByClass(kNomiWindowClass) != 0 || code != 1)
        return 0;
    const std::uint32_t window = platformWindow();
    if (window == 0) {
        m_env.messageBox(kNotRunningText, "", false);
        return 0;
    }
    // The text is GBK; the environment's box shows it as given.
    m_env.messageBox(ReadField(textGbk, 4096), kNotifyCaption, true);
    m_env.sendMessage(window, kIdCardInfoMessage, 11);
    return 0;
}

} // namespace nomi::pendra
