// nomi-sim-rzx: stands for the outside RZX real-name client, which loads
// libPendra.so as its plug-in, and for the operations platform's window.
//
//   nomi-sim-rzx [--library PATH] iduser ID USER PASSWORD TYPE VALIDATE [details]
//   nomi-sim-rzx [--library PATH] addmember ID USER PASSWORD TYPE [details]
//   nomi-sim-rzx [--library PATH] read
//   nomi-sim-rzx [--library PATH] notify CODE TEXT
//       details: --name T --cert-type T --cert-no T --company T --country T
//                --detail T (each copied into its field of the identity
//                record up to the field's width, so a text of the full width
//                has no terminating zero)
//   Calls the export and prints "result N"; read prints the eleven texts
//   after it, one "Field: text" line each ("Field:" when empty) (the password only as its length),
//   then "end".
//
//   nomi-sim-rzx [--library PATH] --platform-window TITLE
//       A window with that title, as the operations platform has. Prints
//       "ready <handle>"; for each message 0x2451 it prints "idcard-info
//       <wParam>", and for wParam 2 reads the record through ReadIDCardInfo
//       and prints its texts as read does. Runs until it is stopped.
//
// Texts on the command line and in the output are UTF-8; the library gets
// and gives GBK. The library is NomiBin/libPendra.so beside this program
// unless --library names another.

#include "platform/process/newfiles.h"
#include "devices/pendra/idrecord.h"
#include "devices/pendra/pendra.h"
#include "platform/text/codepage.h"
#include "platform/winmsg/winmsg.h"

#include <QCoreApplication>
#include <QObject>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>

#include <dlfcn.h>

namespace {

using namespace nomi;

constexpr platform::UINT kIdCardInfoMessage = 0x2451;

const char* const kFieldNames[11] = {"IDNo", "UserNo", "Password", "IDCardType", "Validate", "Name",
                                     "CertificateType", "CertificateID", "Company", "Country", "Detail"};

void say(const std::string& line) {
    std::cout << line << std::endl;
}

struct Library {
    void* handle = nullptr;
    decltype(&::AddToMemberRZX) addToMember = nullptr;
    decltype(&::IDUser) idUser = nullptr;
    decltype(&::ReadIDCardInfo) readIdCardInfo = nullptr;
    decltype(&::RzxNotiFy) notify = nullptr;

    bool load(const std::string& path) {
        handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            std::fprintf(stderr, "nomi-sim-rzx: %s\n", ::dlerror());
            return false;
        }
        addToMember = reinterpret_cast<decltype(addToMember)>(::dlsym(handle, "AddToMemberRZX"));
        idUser = reinterpret_cast<decltype(idUser)>(::dlsym(handle, "IDUser"));
        readIdCardInfo = reinterpret_cast<decltype(readIdCardInfo)>(::dlsym(handle, "ReadIDCardInfo"));
        notify = reinterpret_cast<decltype(notify)>(::dlsym(handle, "RzxNotiFy"));
        if (!addToMember || !idUser || !readIdCardInfo || !notify) {
            std::fprintf(stderr, "nomi-sim-rzx: %s lacks an export\n", path.c_str());
            return false;
        }
        return true;
    }
};

std::string gbk(const QString& text) {
    return platform::toAnsiString(text);
}

std::string utf8(const char* gbkText) {
    return platform::fromAnsi(std::string_view(gbkText)).toStdString();
}

// Reads the record through the library and prints its texts.
int printRecord(const Library& lib) {
    char texts[11][64] = {};
    const int result = lib.readIdCardInfo(texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6],
                                          texts[7], texts[8], texts[9], texts[10]);
    say("result " + std::to_string(result));
    if (result != 0) {
        // The password is a secret: only its length is shown.
        for (int i = 0; i < 11; ++i) {
            const std::string text =
                i == 2 ? "(" + std::to_string(std::strlen(texts[i])) + " bytes)" : utf8(texts[i]);
            say(std::string(kFieldNames[i]) + ":" + (text.empty() ? "" : " " + text));
        }
    }
    say("end");
    return result;
}

int runPlatformWindow(const Library& lib, const QString& title) {
    QObject window;
    const platform::HWND hwnd =
        platform::RegisterWindow(&window, [&lib](platform::UINT msg, platform::WPARAM w, platform::LPARAM) {
            if (msg != kIdCardInfoMessage)
                return platform::LRESULT(0);
            say("idcard-info " + std::to_string(w));
            if (w == 2)
                printRecord(lib);
            return platform::LRESULT(1);
        });
    if (hwnd == 0 || !platform::SetWindowTitle(hwnd, title)) {
        std::fprintf(stderr, "nomi-sim-rzx: the title \"%s\" is taken or cannot be published\n",
                     title.toUtf8().constData());
        return 2;
    }
    say("ready " + std::to_string(hwnd));
    return QCoreApplication::exec();
}

int usage() {
    std::fprintf(stderr,
                 "usage: nomi-sim-rzx [--library PATH] iduser ID USER PASSWORD TYPE VALIDATE [details]\n"
                 "       nomi-sim-rzx [--library PATH] addmember ID USER PASSWORD TYPE [details]\n"
                 "       nomi-sim-rzx [--library PATH] read | notify CODE TEXT | --platform-window TITLE\n"
                 "details: --name --cert-type --cert-no --company --country --detail TEXT\n");
    return 2;
}

// A whole decimal number in range, or false.
bool toNumber(const QString& text, long long low, long long high, long long& out) {
    bool ok = false;
    out = text.toLongLong(&ok);
    return ok && out >= low && out <= high;
}

} // namespace

int main(int argc, char** argv) {
    nomi::platform::keepNewFilesPrivate();
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    std::string libraryPath = (QCoreApplication::applicationDirPath() + QStringLiteral("/libPendra.so")).toStdString();
    if (args.size() >= 2 && args[0] == QLatin1String("--library")) {
        libraryPath = args[1].toStdString();
        args = args.mid(2);
    }
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();

    // The identity details, taken out of the arguments wherever they stand.
    static const std::map<QString, pendra::Field> detailOptions{
        {QStringLiteral("--name"), pendra::kName},       {QStringLiteral("--cert-type"), pendra::kCertificateType},
        {QStringLiteral("--cert-no"), pendra::kCertificateNumber}, {QStringLiteral("--company"), pendra::kCompany},
        {QStringLiteral("--country"), pendra::kCountry}, {QStringLiteral("--detail"), pendra::kDetail}};
    std::uint8_t identity[pendra::kIdentityLength] = {};
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const auto option = detailOptions.find(args[i]);
        if (option == detailOptions.end()) {
            positional << args[i];
            continue;
        }
        if (i + 1 >= args.size())
            return usage();
        const std::string text = gbk(args[++i]);
        std::memcpy(identity + option->second.offset, text.data(), std::min(text.size(), option->second.width));
    }

    Library lib;
    if (!lib.load(libraryPath))
        return 2;

    if (command == QLatin1String("--platform-window")) {
        if (positional.size() != 1)
            return usage();
        return runPlatformWindow(lib, positional[0]);
    }
    if (command == QLatin1String("read")) {
        if (!positional.isEmpty())
            return usage();
        printRecord(lib);
        return 0;
    }
    if (command == QLatin1String("notify")) {
        long long code = 0;
        if (positional.size() != 2 || !toNumber(positional[0], INT32_MIN, INT32_MAX, code))
            return usage();
        const std::string text = gbk(positional[1]);
        say("result " + std::to_string(lib.notify(std::int32_t(code), text.c_str())));
        return 0;
    }
    const bool idUser = command == QLatin1String("iduser");
    if (!idUser && command != QLatin1String("addmember"))
        return usage();
    long long cardType = 0;
    long long validate = 1;
    if (positional.size() != (idUser ? 5 : 4) || !toNumber(positional[3], 0, 255, cardType)
        || (idUser && !toNumber(positional[4], INT32_MIN, INT32_MAX, validate)))
        return usage();
    const std::string idNumber = gbk(positional[0]);
    const std::string userNumber = gbk(positional[1]);
    const std::string password = gbk(positional[2]);
    const int result =
        idUser ? lib.idUser(idNumber.c_str(), userNumber.c_str(), password.c_str(), std::uint8_t(cardType),
                            std::int32_t(validate), identity)
               : lib.addToMember(idNumber.c_str(), userNumber.c_str(), password.c_str(), std::uint8_t(cardType),
                                 identity);
    say("result " + std::to_string(result));
    return 0;
}
