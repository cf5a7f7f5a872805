/*
 * Serves the portal's pages below /opc/ on the loopback address, over HTTP and optionally HTTPS,
 * from accounts and keys in a JSON fixture. The listening servers live on a thread of their own:
 * accept takes a connection, readFrom gathers and parses one request, and State::handle applies
 * forced faults, finds the session and lets page choose the reply, after which the connection
 * closes. The setters and queries of PortalServer run on the caller's thread and share State with
 * the worker under its mutex. The ports are known once start has returned true, and stop ends the
 * thread.
 */
#include "sim/portal/portalserver.h"
#include "sim/portal/shellpages.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPointer>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include "platform/toolkit/handover.h"

#include <chrono>
#include <cstdint>
#include <memory>

namespace nomi::sim {

namespace {

// The replies and form values of the portal are GBK, not UTF-8, so text has to pass through this
// pair on its way out and in.
QByteArray gbk(const QString& text)
{
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

QString fromGbk(const QByteArray& bytes)
{
    QStringDecoder decoder("GBK");
    return decoder.decode(bytes);
}

// Form decoding: "+" is a space, "%XX" a byte; the bytes are GBK.
QString formDecode(const QByteArray& value)
{
    // The plus signs are replaced before the percent decoding, so an encoded plus survives:
    // "a+b%2Bc" becomes "a b+c". GBK comes last because one character may span two escapes, as in
    // %D6%D0.
    QByteArray bytes = value;
    bytes.replace('+', ' ');
    return fromGbk(QByteArray::fromPercentEncoding(bytes));
}

// Big-endian: 12 34 56 78 gives 0x12345678. The casts keep a high first byte from being shifted
// into the sign of an int.
std::uint32_t be32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void putBe32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

// Standard TEA on one 8-byte block, big-endian words; a key of 8 bytes is
// used as k0 k1 k0 k1.
void teaBlock(std::uint8_t* block, const QByteArray& key, bool encipher)
{
    // The block is changed in place. The key must hold at least 8 bytes; of a longer one the first
    // 16 are used, and lengths from 8 to 15 count as 8.
    const auto* kb = reinterpret_cast<const std::uint8_t*>(key.constData());
    std::uint32_t k[4];
    for (int i = 0; i < 4; ++i)
        k[i] = key.size() >= 16 ? be32(kb + 4 * i) : be32(kb + 4 * (i % 2));
    std::uint32_t y = be32(block), z = be32(block + 4);
    constexpr std::uint32_t delta = 0x9E3779B9u;
    if (encipher) {
        std::uint32_t sum = 0;
        for (int i = 0; i < 32; ++i) {
            // The sum wraps modulo 2^32, which is well defined for unsigned values and part of the
            // cipher.
            sum += delta;
            y += ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
            z += ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
        }
    } else {
        // Starts at the sum the enciphering ends with (0xC6EF3720 after wrapping) and undoes the
        // rounds backwards: z before y, and the sum lowered last.
        std::uint32_t sum = delta * 32;
        for (int i = 0; i < 32; ++i) {
            z -= ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
            y -= ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
            sum -= delta;
        }
    }
    putBe32(block, y);
    putBe32(block + 4, z);
}

// Accepts an id as a JSON number, a decimal text or a "0x" text, so 31, "31" and "0x1F" are the
// same id. A missing or unreadable value gives 0.
std::uint32_t parseId(const QJsonValue& value)
{
    // The step through a signed 64-bit value lets negative ids wrap: -1 becomes 0xFFFFFFFF.
    // Converting a negative double straight to an unsigned type is undefined.
    if (value.isDouble())
        return static_cast<std::uint32_t>(static_cast<std::int64_t>(value.toDouble()));
    const QString text = value.toString();
    bool ok = false;
    const qint64 v = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toLongLong(&ok, 16)
                                                                                : text.toLongLong(&ok, 10);
    return ok ? static_cast<std::uint32_t>(v) : 0;
}

struct Account {
    QString user;
    QString password;
    // When set, safelogin.jsp accepts the account only with a challenge taken for this key;
    // without it any known key will do. clogin.jsp does not look at it.
    std::optional<std::uint32_t> keyId;
};

struct Session {
    // Empty when no challenge is open; challengeKey has a meaning only together with it.
    QString challenge;
    std::uint32_t challengeKey = 0;
    QString user; // logged in
};

} // namespace

// The first field of that name wins. An absent field and an empty one look the same to the caller.
QString PortalRequest::field(const QString& name) const
{
    for (const auto& [k, v] : fields)
        if (k == name)
            return v;
    return {};
}

// Lives on the server thread and is the parent of both listening servers, so deleting it there
// closes them with their sockets.
class PortalWorker : public QObject {
public:
    // Not owned. PortalServer waits for the thread to end before its State goes away.
    PortalServer::State* s = nullptr;
    QTcpServer* plain = nullptr;
    QSslServer* secure = nullptr;
    QHostAddress address{QHostAddress::LocalHost};
    // The real port after listening, kept so that setRefused(false) can reopen the same one.
    int plainPort = 0;
    int securePort = 0;

    void accept(QTcpServer* server, bool isSecure);
    void readFrom(QTcpSocket* socket, bool isSecure);
};

struct PortalServer::State {
    // Guards the members from accounts to resetSupported once the thread runs. The thread and the
    // worker pointer are handled by the caller's side without it.
    mutable QMutex mutex;
    QList<Account> accounts;
    QHash<std::uint32_t, QByteArray> keys;
    QHash<QByteArray, Session> sessions;
    QList<PortalRequest> requests;
    // A status other than 0 replaces every page; proxyAuth, a countdown of 407 replies, comes
    // before it.
    int status = 0;
    int proxyAuth = 0;
    int delayMs = 0;
    std::optional<QString> replyText;
    std::optional<QByteArray> extraCookie;
    bool resetSupported = true;

    QThread thread;
    PortalWorker* worker = nullptr;

    // The answer to one request: status, headers, body.
    struct Answer {
        int status = 200;
        QByteArray contentType = "text/plain; charset=GBK";
        QList<QByteArray> headers;
        QByteArray body;
    };
    Answer handle(PortalRequest& request);
    // Expects the mutex to be held and the session to exist already; handle sees to both.
    Answer page(const PortalRequest& request, const QByteArray& sessionId, bool* newSession);
};

namespace {

QByteArray reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

QByteArray cookieValue(const QByteArray& header, const QByteArray& name)
{
    for (const QByteArray& part : header.split(';')) {
        const QByteArray p = part.trimmed();
        // The "=" is part of the comparison, so a cookie whose name merely begins the same does
        // not match. "a=1; JSESSIONID=AB" gives "AB".
        if (p.startsWith(name + '='))
            return p.mid(name.size() + 1);
    }
    return {};
}

} // namespace

PortalServer::State::Answer PortalServer::State::handle(PortalRequest& request)
{
    // Held over the whole answer, so a setter takes effect between two requests and page may keep
    // pointers into the accounts.
    QMutexLocker lock(&mutex);
    Answer a;
    // With a count of 2 the next two requests get 407 and the third is served. Neither this nor a
    // forced status creates a session or sets a cookie.
    if (proxyAuth > 0) {
        --proxyAuth;
        a.status = 407;
        a.headers << "Proxy-Authenticate: Basic realm=\"portal\"";
        a.body = "proxy";
    } else if (status != 0) {
        a.status = status;
        a.body = gbk(QStringLiteral("错误页"));
    } else {
        QByteArray sessionId = cookieValue(request.cookie, "JSESSIONID");
        bool newSession = false;
        // An id the server does not know, for example from an earlier run, is replaced by a fresh
        // one instead of being adopted.
        if (sessionId.isEmpty() || !sessions.contains(sessionId)) {
            sessionId = QByteArray::number(QRandomGenerator::global()->generate64(), 16).toUpper();
            sessions.insert(sessionId, Session());
            newSession = true;
        }
        a = page(request, sessionId, &newSession);
        // The cookies are added after page, because its answer replaces the whole of a.
        if (newSession)
            a.headers << "Set-Cookie: JSESSIONID=" + sessionId + "; Path=/";
        if (extraCookie)
            a.headers << "Set-Cookie: " + *extraCookie;
    }
    // The request is recorded after the answer is chosen, so that the record carries the status
    // sent, forced ones included.
    request.status = a.status;
    requests.append(request);
    return a;
}

PortalServer::State::Answer PortalServer::State::page(const PortalRequest& request, const QByteArray& sessionId,
                                                      bool* newSession)
{
    Answer a;
    // A reference into the hash; it stays valid because nothing is inserted into sessions while
    // the page is made.
    Session& session = sessions[sessionId];
    // Cuts the query: "/opc/index.jsp?x=1" is served as "/opc/index.jsp". Parameters in the query
    // are not read as fields.
    const QByteArray path = request.path.left(request.path.indexOf('?') < 0 ? request.path.size()
                                                                             : request.path.indexOf('?'));
    if (!path.startsWith("/opc/")) {
        a.status = 404;
        a.body = "not found";
        return a;
    }
    const QByteArray name = path.mid(5);
    // A forced reply returns before any login or password code, so it changes neither session nor
    // account. index.jsp keeps its normal page.
    if (replyText && name != "index.jsp") {
        a.body = gbk(*replyText);
        return a;
    }
    // A refusal is still sent with status 200; the client has to read "FALSE" or "FALSE,reason"
    // from the body.
    auto refuse = [&](const QString& message) {
        a.body = gbk(message.isEmpty() ? QStringLiteral("FALSE") : QStringLiteral("FALSE,") + message);
    };
    const Account* account = nullptr;
    // Both spellings of the field are accepted; "userid" wins unless it is empty.
    const QString user = request.field(QStringLiteral("userid")).isEmpty() ? request.field(QStringLiteral("userId"))
                                                                            : request.field(QStringLiteral("userid"));
    for (const Account& candidate : accounts)
        if (candidate.user == user.trimmed())
            account = &candidate;

    if (name == "clogin.jsp") {
        if (!account)
            refuse(QString());
        else if (account->password != request.field(QStringLiteral("password")))
            refuse(QStringLiteral("密码不正确"));
        else {
            session.user = account->user;
            a.body = "TRUE";
        }
    } else if (name == "safelogin.jsp") {
        // The login takes two requests in one session. One with uid as its sole field asks for a
        // challenge; any other form is taken as the answer to it.
        if (request.fields.size() == 1 && request.fields.first().first == QLatin1String("uid")) {
            bool ok = false;
            // The id is read as a signed decimal, so key 0xFFFFFFFF has to be asked for as "-1";
            // "4294967295" does not fit an int and is refused.
            const std::uint32_t id = static_cast<std::uint32_t>(request.field(QStringLiteral("uid")).toInt(&ok));
            if (!ok || !keys.contains(id)) {
                refuse(QString());
            } else {
                // 16 hex digits make 8 bytes, one TEA block. A new challenge replaces one still
                // open in the session.
                QString challenge;
                for (int i = 0; i < 16; ++i)
                    challenge += QStringLiteral("0123456789ABCDEF")[QRandomGenerator::global()->bounded(16)];
                session.challenge = challenge;
                session.challengeKey = id;
                a.body = challenge.toLatin1();
            }
        } else {
            // Copied before the clearing, as the check below still needs it. A failed attempt uses
            // the challenge up too.
            const QString challenge = session.challenge;
            session.challenge.clear(); // a challenge answers one login only
            const QString userPwd = request.field(QStringLiteral("userPwd"));
            if (challenge.isEmpty() || *newSession) {
                refuse(QStringLiteral("请先取得验证码"));
            } else if (!account || (account->keyId && *account->keyId != session.challengeKey)) {
                refuse(QString());
            } else {
                // The key's answer to the challenge, 8 bytes, serves in turn as the TEA key of the
                // password.
                const QByteArray answer =
                    QByteArray::fromHex(keyAnswer(challenge, keys.value(session.challengeKey)).toLatin1());
                QByteArray bytes = QByteArray::fromHex(userPwd.toLatin1());
                // Each block takes 16 hex digits, so 32 digits give two blocks, at 0 and 8.
                bool valid = userPwd.size() % 16 == 0;
                // The client sends the password run through the deciphering direction, so
                // enciphering each block brings the text back.
                for (qsizetype at = 0; valid && at + 8 <= bytes.size(); at += 8)
                    teaBlock(reinterpret_cast<std::uint8_t*>(bytes.data() + at), answer, true);
                // Zeros pad the last block; a password that fills its blocks exactly has none and
                // is kept whole.
                const qsizetype zero = bytes.indexOf('\0');
                if (zero >= 0)
                    bytes.truncate(zero);
                if (valid && fromGbk(bytes) == account->password) {
                    session.user = account->user;
                    a.body = "TRUE";
                } else {
                    refuse(QStringLiteral("密码不正确"));
                }
            }
        }
    } else if (name == "clogout.jsp") {
        // The session and its cookie stay in use; just the user is taken out. Succeeds without a
        // login as well.
        session.user.clear();
        a.body = "TRUE";
    } else if (name == "chgpwd.jsp") {
        // Looked up through the session, not the form, so a login is needed; the form must then
        // name that same user.
        Account* own = nullptr;
        for (Account& candidate : accounts)
            if (!session.user.isEmpty() && candidate.user == session.user)
                own = &candidate;
        if (!own || own->user != user.trimmed())
            refuse(QStringLiteral("请先登录"));
        else if (own->password != request.field(QStringLiteral("oldpwd")))
            refuse(QStringLiteral("原密码不正确"));
        else {
            // Changed in memory only: later logins need the new password, while the fixture file
            // keeps the old one.
            own->password = request.field(QStringLiteral("newpwd"));
            a.body = "TRUE";
        }
    } else if (name == "resetpwd.jsp") {
        // Stands for a portal without this page: the reply is HTML, neither TRUE nor FALSE. In the
        // success case below the stored password is left as it is.
        if (!resetSupported)
            a.body = gbk(QStringLiteral("<html>不支持</html>"));
        else if (!account)
            refuse(QStringLiteral("用户不存在"));
        else if (request.field(QStringLiteral("phoneno")).size() != 11)
            refuse(QStringLiteral("手机号码不正确"));
        else
            a.body = "TRUE";
    } else if (const std::optional<QString> html = ShellPage(name, session.user, request.localPort)) {
        // The page exists but needs a login, hence 403; a name that ShellPage does not know falls
        // through to 404.
        if (session.user.isEmpty()) {
            a.status = 403;
            a.body = gbk(QStringLiteral("请先登录"));
        } else {
            a.contentType = "text/html; charset=GBK";
            a.body = gbk(*html);
        }
    } else {
        a.status = 404;
        a.body = "not found";
    }
    return a;
}

void PortalWorker::accept(QTcpServer* server, bool isSecure)
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (server->hasPendingConnections()) {
        QTcpSocket* socket = server->nextPendingConnection();
        // A request can arrive in pieces; this buffer collects them. Its address travels as a
        // property of the socket, and it is freed when the socket is destroyed.
        auto* buffer = new QByteArray;
        QObject::connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
        socket->setProperty("buffer", QVariant::fromValue(reinterpret_cast<quintptr>(buffer)));
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, isSecure] { readFrom(socket, isSecure); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes that came in before readyRead was connected raise no further signal, so they are
        // fetched here.
        readFrom(socket, isSecure);
    }
}

void PortalWorker::readFrom(QTcpSocket* socket, bool isSecure)
{
    auto* buffer = reinterpret_cast<QByteArray*>(socket->property("buffer").value<quintptr>());
    // One request per connection: bytes that arrive after it are left unread while the reply is
    // pending.
    if (socket->property("answered").toBool())
        return;
    buffer->append(socket->readAll());
    // Without the blank line the headers are incomplete; the next readyRead continues with the
    // same buffer.
    const qsizetype end = buffer->indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QList<QByteArray> lines = buffer->left(end).split('\n');
    PortalRequest request;
    request.secure = isSecure;
    request.localPort = socket->localPort();
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        // Header names are case-insensitive in HTTP, hence the lower case for the comparisons.
        const QByteArray key = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (key == "content-length") {
            request.contentLength = value;
            length = value.toLongLong();
        } else if (key == "cookie") {
            request.cookie = value;
        } else if (key == "user-agent") {
            request.userAgent = value;
        } else if (key == "content-type") {
            request.contentType = value;
        }
    }
    // The 4 is the blank line. With the headers ending at 200 and a length of 30, parsing waits
    // for 234 bytes and starts over from the buffer then.
    if (buffer->size() < end + 4 + length)
        return;
    request.body = buffer->mid(end + 4, length);
    if (!request.body.isEmpty()) {
        for (const QByteArray& pair : request.body.split('&')) {
            // A pair without "=" becomes a field with an empty value. Only the value is
            // form-decoded, not the name.
            const qsizetype eq = pair.indexOf('=');
            request.fields.append({QString::fromLatin1(eq < 0 ? pair : pair.left(eq)),
                                   eq < 0 ? QString() : formDecode(pair.mid(eq + 1))});
        }
    }
    // Set before the answer is made, so that the request is counted and recorded once.
    socket->setProperty("answered", true);
    const PortalServer::State::Answer answer = s->handle(request);
    QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonFor(answer.status) + "\r\n";
    out += "Content-Type: " + answer.contentType + "\r\n";
    for (const QByteArray& h : answer.headers)
        out += h + "\r\n";
    out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
    out += answer.body;
    int delay = 0;
    {
        // handle has released the mutex by now, so the delay needs a lock of its own.
        QMutexLocker lock(&s->mutex);
        delay = s->delayMs;
    }
    // The client may hang up during the delay, which deletes the socket; the guard is then null
    // and the reply is dropped.
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(delay, this, [guard, out] {
        if (!guard)
            return;
        guard->write(out);
        // Closes after the bytes just written have gone out.
        guard->disconnectFromHost();
    });
}

PortalServer::PortalServer() : d(std::make_unique<State>()) {}

PortalServer::~PortalServer()
{
    stop();
}

QString PortalServer::testCaFile()
{
    // The folder is a string literal supplied by the build and joined to the name at compile time.
    return QStringLiteral(NOMI_PORTAL_CERT_DIR "/ca.pem");
}

QString PortalServer::testCertificate(const QString& name)
{
    return QStringLiteral(NOMI_PORTAL_CERT_DIR "/") + name + QStringLiteral(".pem");
}

QString PortalServer::keyAnswer(const QString& challengeHex, const QByteArray& teaKey16)
{
    // The first 16 digits are used; a shorter challenge is padded with zero bytes to one full
    // block. The result is 16 upper-case hex digits.
    QByteArray block = QByteArray::fromHex(challengeHex.left(16).toLatin1());
    block.resize(8, '\0');
    teaBlock(reinterpret_cast<std::uint8_t*>(block.data()), teaKey16, true);
    return QString::fromLatin1(block.toHex().toUpper());
}

QString PortalServer::longChineseReply()
{
    QString text = QStringLiteral("FALSE,");
    // Stops at the first length of 3000 characters or more: sentences 0 to 155 give 3016
    // characters, which are 5668 bytes in GBK.
    for (int i = 0; text.size() < 3000; ++i)
        text += QStringLiteral("账号已被锁定请联系中心管理员第%1条。").arg(i);
    return text;
}

// On failure error receives the reason, so it must point to a string. A bad fixture or certificate
// is reported before the thread starts.
bool PortalServer::start(const PortalOptions& options, QString* error)
{
    QByteArray json = options.fixtureJson;
    if (!options.fixture.isEmpty()) {
        QFile file(options.fixture);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = options.fixture + QStringLiteral(": cannot read");
            return false;
        }
        json = file.readAll();
    }
    QJsonParseError parseError;
    // No fixture at all counts as "{}", a portal without accounts, since an empty text would be a
    // parse error.
    const QJsonObject root = QJsonDocument::fromJson(json.isEmpty() ? QByteArray("{}") : json, &parseError).object();
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("fixture: ") + parseError.errorString();
        return false;
    }
    for (const QJsonValue& v : root.value(QStringLiteral("accounts")).toArray()) {
        const QJsonObject o = v.toObject();
        Account a;
        a.user = o.value(QStringLiteral("user")).toString();
        a.password = o.value(QStringLiteral("password")).toString();
        // Tested by presence, so that a keyId of 0 differs from an account without one.
        if (o.contains(QStringLiteral("keyId")))
            a.keyId = parseId(o.value(QStringLiteral("keyId")));
        d->accounts << a;
    }
    for (const QJsonValue& v : root.value(QStringLiteral("keys")).toArray()) {
        const QJsonObject o = v.toObject();
        const QByteArray key = QByteArray::fromHex(o.value(QStringLiteral("teaKey")).toString().toLatin1());
        // fromHex skips characters that are not hex digits, so the check is on the decoded length.
        if (key.size() != 16) {
            *error = QStringLiteral("fixture: teaKey needs 32 hex digits");
            return false;
        }
        d->keys.insert(parseId(o.value(QStringLiteral("id"))), key);
    }

    QSslConfiguration ssl;
    if (options.https) {
        QFile certFile(options.certificateFile.isEmpty() ? testCertificate(QStringLiteral("good"))
                                                         : options.certificateFile);
        QString keyPath = options.keyFile;
        // The key is looked for beside the certificate: good.pem leads to good.key.
        if (keyPath.isEmpty())
            keyPath = QString(certFile.fileName()).replace(QStringLiteral(".pem"), QStringLiteral(".key"));
        QFile keyFile(keyPath);
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read the certificate or its key");
            return false;
        }
        ssl = QSslConfiguration::defaultConfiguration();
        ssl.setLocalCertificate(QSslCertificate(certFile.readAll(), QSsl::Pem));
        ssl.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem));
        // The server does not ask its clients for a certificate.
        ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
    }

    // Accounts and keys were filled above without the mutex, which is fine as long as the thread
    // has not started.
    d->worker = new PortalWorker;
    d->worker->s = d.get();
    d->worker->moveToThread(&d->thread);
    // The worker is deleted on its own thread as that ends, together with the servers it owns.
    QObject::connect(&d->thread, &QThread::finished, d->worker, &QObject::deleteLater);
    d->thread.start();
    // The servers are made on their thread; the caller waits for it with a
    // bound (a result travels in a shared object).
    struct Outcome {
        bool ok = false;
        QString why;
    };
    // Shared with the task, so a task that finishes after the caller gave up still writes to live
    // memory. The options are copied for the same reason.
    const auto outcome = std::make_shared<Outcome>();
    PortalWorker* const worker = d->worker;
    const int httpPort = options.httpPort;
    const bool https = options.https;
    const int httpsPort = options.httpsPort;
    const auto ran = platform::RunOnThreadOf(
        worker,
        [worker, outcome, ssl, httpPort, https, httpsPort] {
            PortalWorker* w = worker;
            // A QObject must be created on the thread of its parent, hence inside the task.
            w->plain = new QTcpServer(w);
            QObject::connect(w->plain, &QTcpServer::pendingConnectionAvailable, w, [w] { w->accept(w->plain, false); });
            if (!w->plain->listen(w->address, static_cast<quint16>(httpPort))) {
                outcome->why = QStringLiteral("http: ") + w->plain->errorString();
                return;
            }
            // Differs from the requested port when that was 0.
            w->plainPort = w->plain->serverPort();
            if (https) {
                w->secure = new QSslServer(w);
                w->secure->setSslConfiguration(ssl);
                QObject::connect(w->secure, &QTcpServer::pendingConnectionAvailable, w,
                                 [w] { w->accept(w->secure, true); });
                if (!w->secure->listen(w->address, static_cast<quint16>(httpsPort))) {
                    outcome->why = QStringLiteral("https: ") + w->secure->errorString();
                    return;
                }
                w->securePort = w->secure->serverPort();
            }
            outcome->ok = true;
        },
        {std::chrono::seconds(30), {}});
    // The outcome is read only if the task ran to its end; otherwise the task might still be
    // writing it.
    const bool ok = ran == platform::HandOverResult::Ran && outcome->ok;
    const QString why = ran == platform::HandOverResult::Ran ? outcome->why : QStringLiteral("the server did not start");
    if (!ok) {
        *error = why;
        stop();
    }
    return ok;
}

// May be called repeatedly and after a failed start; without a running thread it does nothing.
void PortalServer::stop()
{
    if (!d->thread.isRunning())
        return;
    d->thread.quit();
    // Once the thread has ended the worker is gone, so the pointer is cleared after the wait and
    // the ports read as 0.
    d->thread.wait();
    d->worker = nullptr;
}

int PortalServer::httpPort() const { return d->worker ? d->worker->plainPort : 0; }
int PortalServer::httpsPort() const { return d->worker ? d->worker->securePort : 0; }

void PortalServer::setStatus(int status)
{
    // 0 brings back the normal pages.
    QMutexLocker lock(&d->mutex);
    d->status = status;
}

void PortalServer::setProxyAuthRequired(int count)
{
    QMutexLocker lock(&d->mutex);
    d->proxyAuth = count;
}

void PortalServer::setDelayMs(int ms)
{
    QMutexLocker lock(&d->mutex);
    d->delayMs = ms;
}

void PortalServer::setReplyText(std::optional<QString> text)
{
    // An empty optional ends the forced reply, whereas an empty text is sent as an empty body.
    QMutexLocker lock(&d->mutex);
    d->replyText = std::move(text);
}

void PortalServer::setResetSupported(bool supported)
{
    QMutexLocker lock(&d->mutex);
    d->resetSupported = supported;
}

void PortalServer::setSetCookie(std::optional<QByteArray> header)
{
    // The text follows "Set-Cookie: " in every normally served answer, in addition to the session
    // cookie.
    QMutexLocker lock(&d->mutex);
    d->extraCookie = std::move(header);
}

void PortalServer::setRefused(bool refused)
{
    if (!d->worker)
        return;
    // The servers belong to the worker's thread, so they are closed and reopened there while the
    // caller waits, for 30 seconds at most.
    PortalWorker* const worker = d->worker;
    platform::RunOnThreadOf(
        worker,
        [worker, refused] {
            PortalWorker* w = worker;
            if (refused) {
                // Closing ends the listening; connections already accepted still get their answer.
                w->plain->close();
                if (w->secure)
                    w->secure->close();
            } else {
                // Listens on the remembered ports, so that clients find the portal where it was
                // before.
                w->plain->listen(w->address, static_cast<quint16>(w->plainPort));
                if (w->secure)
                    w->secure->listen(w->address, static_cast<quint16>(w->securePort));
            }
        },
        {std::chrono::seconds(30), {}});
}

QList<PortalRequest> PortalServer::requests() const
{
    // Returns a copy made under the mutex, which later requests do not change.
    QMutexLocker lock(&d->mutex);
    return d->requests;
}

void PortalServer::clearRequests()
{
    QMutexLocker lock(&d->mutex);
    d->requests.clear();
}

QString PortalServer::loggedInUser(const QByteArray& sessionId) const
{
    QMutexLocker lock(&d->mutex);
    // An unknown session id yields an empty name, as does a session without a login.
    return d->sessions.value(sessionId).user;
}

} // namespace nomi::sim
