#pragma once
// The simulated managers' portal of the billing center: HTTP and HTTPS on
// 127.0.0.1 with the pages under /opc/:
//
//   clogin.jsp     userid, password, version, mac -> "TRUE" (and a login
//                  cookie) or "FALSE" with a message
//   safelogin.jsp  uid -> a challenge of 16 hex digits bound to the
//                  session cookie (used once), or "FALSE";
//                  userId, userPwd, version, mac -> "TRUE" or "FALSE" ...
//                  where userPwd is the password enciphered under the USB
//                  key's answer to the challenge, which the portal works out
//                  from the key's secret in its fixture
//   clogout.jsp    ends the session's login
//   index.jsp      the home page, only with a login cookie (else 403), and
//                  the browser window's other pages (shellpages.h)
//   chgpwd.jsp     userid, oldpwd, newpwd, userName -> "TRUE" or "FALSE,.."
//                  for the logged-in account
//   resetpwd.jsp   userid, phoneno -> "TRUE" or "FALSE,.." (or a page
//                  when switched to "not supported")
//
// Answers are GBK. Accounts and keys come from a JSON fixture:
//   {"accounts": [{"user": "..", "password": "..", "keyId": "0x.." (optional)}],
//    "keys": [{"id": "0x..", "teaKey": "32 hex digits"}]}
// Switches set faults; every request is recorded. The server runs on a
// thread of its own, so a caller on any thread may block on it.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <optional>

namespace nomi::sim {

struct PortalOptions {
    QString fixture;       // JSON file, or
    QByteArray fixtureJson;  // the JSON itself
    int httpPort = 0;      // 0: any free port
    bool https = true;
    int httpsPort = 0;
    QString certificateFile; // PEM; empty: the test certificate (certs/good.pem)
    QString keyFile;
};

struct PortalRequest {
    bool secure = false;
    QByteArray method;
    QByteArray path;
    QByteArray body;
    QList<QPair<QString, QString>> fields; // the form, decoded from GBK
    QByteArray cookie;       // the Cookie header
    QByteArray userAgent;
    QByteArray contentType;
    QByteArray contentLength; // as sent, empty when none
    int status = 0;          // of the answer
    int localPort = 0;       // the portal's port it came in on

    QString field(const QString& name) const;
};

class PortalServer {
public:
    PortalServer();
    ~PortalServer();
    PortalServer(const PortalServer&) = delete;
    PortalServer& operator=(const PortalServer&) = delete;

    bool start(const PortalOptions& options, QString* error);
    void stop();
    int httpPort() const;
    int httpsPort() const;

    // Switches.
    void setStatus(int status);              // every answer with this status (0: normal)
    void setProxyAuthRequired(int count);    // the next `count` answers are 407
    void setRefused(bool refused);           // stop / start listening
    void setDelayMs(int ms);                 // answers wait this long
    void setReplyText(std::optional<QString> text); // every page answers this text
    void setSetCookie(std::optional<QByteArray> header); // an extra Set-Cookie header
    void setResetSupported(bool supported);  // false: resetpwd.jsp answers a page of its own
    // A reply of many Chinese characters (over 2048 bytes in GBK).
    static QString longChineseReply();

    QList<PortalRequest> requests() const;
    void clearRequests();
    // The account logged in with this session cookie value, empty when none.
    QString loggedInUser(const QByteArray& sessionId) const;

    // The key's answer to a challenge: TEA of the 8 bytes under the key's
    // 128-bit secret, big-endian words, as 16 upper-case hex digits.
    static QString keyAnswer(const QString& challengeHex, const QByteArray& teaKey16);

    // The test certificate authority and certificates (PEM files).
    static QString testCaFile();
    static QString testCertificate(const QString& name); // "good" or "wrongname"

    struct State; // shared with the server's thread

private:
    std::unique_ptr<State> d;
};

} // namespace nomi::sim
