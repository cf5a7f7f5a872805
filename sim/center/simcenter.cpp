// The simulated center's core: status texts and wire helpers, the fixture,
// and the request's checks before and the answer after its command family
// (simcenter_login.cpp, ...). The fault switches and test probes are in
// simcenter_switches.cpp, the HTTP server and control port in
// simcenter_http.cpp.

#include "sim/center/simcenter.h"
#include "sim/center/simcenter_internal.h"

#include "core/crypto/crypto.h"
#include "core/util/helpers.h"
#include "platform/text/codepage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QVariant>
#include <QUrl>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

namespace nomi::sim {

namespace centerdata {

// A code n without a case of its own reads 错误n. Texts given by the fixture are kept apart from
// these, in d.statusTexts.
QString defaultStatusText(int code)
{
    switch (code) {
    case kBadRecord: return QStringLiteral("请求格式错误");
    case kBadMac: return QStringLiteral("校验码错误");
    case kNoMember: return QStringLiteral("用户不存在");
    case kBadPassword: return QStringLiteral("密码错误");
    case kBadCashier: return QStringLiteral("账号或者密码错误");
    case kRegisterOtherMachine: return QStringLiteral("本机MAC地址与中心登记的不一致");
    case kUnknownRegister: return QStringLiteral("无效收银台");
    case kNotOnDuty: return QStringLiteral("收银员未上班");
    case kNoMoney: return QStringLiteral("余额不足");
    case kBadCard: return QStringLiteral("卡号或密码错误");
    case kAlreadyOnDuty: return QStringLiteral("收银员已上班");
    case kNoOffer: return QStringLiteral("包时方案不存在");
    case kNoStock: return QStringLiteral("库存不足");
    case kBadSerial: return QStringLiteral("流水号错误");
    case kNotFound: return QStringLiteral("记录不存在");
    case kTooMuch: return QStringLiteral("金额超出范围");
    case kAccountExists: return QStringLiteral("帐号已存在");
    case kBadClass: return QStringLiteral("用户级别错误");
    case kRoomTaken: return QStringLiteral("包间已被占用");
    case kUnknownCommand: return QStringLiteral("未知命令");
    case kRegisterOnDuty: return QStringLiteral("该收银台已有收银员上班");
    case kNotOnline: return QStringLiteral("用户不在线");
    default: return QStringLiteral("错误%1").arg(code);
    }
}

// Pads whole cents on the left with zeros: 1250 at width 8 becomes 00001250. A number longer than
// width is not cut, so the caller has to pick a width that holds it.
QString money(qint64 cents, int width)
{
    return QString::number(cents).rightJustified(width, QLatin1Char('0'));
}

// Expects the 8 characters that pad8() makes. The last argument 0 sets this use apart from the
// record check codes, which handle() computes with 1.
QString encodePassword(const QString& padded, const QString& psk)
{
    return core::CalcMacHex(padded, psk, 0);
}

// The inverse of the password field: the 8 padded characters.
QString decodePassword(const QString& field, const QString& psk)
{
    // Both field and psk are hex text, 16 digits for the 8 bytes of a DES block and of a DES key.
    unsigned char key[8], block[8], plain[8];
    const QByteArray keyText = psk.toLatin1();
    const QByteArray blockText = field.toLatin1();
    core::HexToBytes(std::string_view(keyText.constData(), size_t(keyText.size())), key, 8);
    core::HexToBytes(std::string_view(blockText.constData(), size_t(blockText.size())), block, 8);
    core::DesBlock(block, plain, key, core::kDesEncrypt);
    return platform::fromAnsi(QByteArray(reinterpret_cast<const char*>(plain), 8));
}

QString desEncryptBlockHex(const QByteArray& plain8, const QString& keyHex)
{
    // The caller supplies the full 8 bytes of plain8, since DES reads a whole block from its data.
    // The 8 bytes that come out make 16 hex digits.
    unsigned char key[8], out[8];
    const QByteArray keyText = keyHex.toLatin1();
    core::HexToBytes(std::string_view(keyText.constData(), size_t(keyText.size())), key, 8);
    core::DesBlock(reinterpret_cast<const unsigned char*>(plain8.constData()), out, key, core::kDesEncrypt);
    return QString::fromLatin1(core::bytesToHex(out, 8, true));
}

// Brings a password to exactly 8 characters: 1234 becomes 12340000, 123456789 is cut to 12345678,
// and an empty one becomes eight zeros.
QString pad8(const QString& password)
{
    return password.left(8).leftJustified(8, QLatin1Char('0'), true);
}

// A running bundle decides first: inside it the logout time is the bundle's end, whatever the
// balance. Otherwise the three balances together are turned into seconds at the hourly rate.
QString predictedLogoutTime(const Member& m, const QString& now, int hourlyRate)
{
    const Bundle& b = m.bundle;
    // The times are yyyyMMddHHmmss text of equal length, so comparing the strings compares the
    // moments. The end itself no longer counts as inside.
    if (b.payType > 0 && !b.end.isEmpty() && b.start <= now && now < b.end)
        return b.end;
    const QString stamp = QStringLiteral("yyyyMMddHHmmss");
    const QDateTime at = QDateTime::fromString(now, stamp);
    const qint64 balance = m.cash + m.present + m.usePresent;
    // Nothing to spend, or a time that does not parse, gives now itself; testing the rate also
    // keeps a zero divisor out of the division below.
    if (!at.isValid() || balance <= 0 || hourlyRate <= 0)
        return now;
    // Multiplying before dividing keeps the part hours: 500 at 400 an hour is 500 * 3600 / 400 =
    // 4500 seconds, so 12:00:00 becomes 13:15:00.
    return at.addSecs(balance * 3600 / hourlyRate).toString(stamp);
}

} // namespace centerdata

// ---- Fixture ----------------------------------------------------------------------

std::unique_ptr<SimCenter> SimCenter::fromFile(const QString& path, QString* error)
{
    // Returns null when the file cannot be opened or its root is not a JSON object; error may be
    // null if the caller wants no text. Gaps inside the object are not refused, as the constructor
    // fills them with defaults.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1").arg(path);
        return nullptr;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!doc.isObject()) {
        if (error)
            *error = parseError.errorString();
        return nullptr;
    }
    auto center = std::make_unique<SimCenter>(doc.object());
    // "photoFolder": the members' photos as JPEG files beside the fixture,
    // each named by the account the desk asks for (padded to 10 characters).
    if (const QString folder = doc.object().value(QLatin1String("photoFolder")).toString(); !folder.isEmpty()) {
        // The folder is resolved against the fixture's own directory, not the working directory;
        // an absolute folder is taken as it stands.
        const QDir dir(QFileInfo(path).dir().filePath(folder));
        const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
        // A photo that cannot be opened is passed over without failing the load.
        // completeBaseName() drops only the last suffix, so a dot inside the account name
        // survives.
        for (const QFileInfo& info : files) {
            QFile photo(info.filePath());
            if (photo.open(QIODevice::ReadOnly))
                center->setPhoto(info.completeBaseName(), photo.readAll());
        }
    }
    return center;
}

// Copies the fixture into the working state. Missing keys fall back to zero, empty text or the
// default given at the call, so a test can supply just the parts it needs.
SimCenter::SimCenter(const QJsonObject& f)
    : d_(std::make_unique<Impl>())
{
    pointCard_ = makePointCard(f);
    Impl& d = *d_;
    auto str = [](const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toString(); };
    // JSON numbers are doubles: whole values are exact up to 2^53 and a fraction is cut. A value
    // of another type, such as a 5 in quotes, yields def.
    auto num = [](const QJsonObject& o, const char* key, qint64 def = 0) {
        return qint64(o.value(QLatin1String(key)).toDouble(double(def)));
    };
    d.netBarId = int(num(f, "netBarId"));
    d.domainId = int(num(f, "domainId", 1));
    d.auditType = int(num(f, "auditType"));
    d.returnOnlyClassId = int(num(f, "returnOnlyClassId"));
    d.refusedBundleClass = int(num(f, "refuseBundleListClass"));
    d.allowCreditNegative = int(num(f, "allowCreditNegative"));
    d.noIDCardIn = int(num(f, "noIDCardIn"));
    d.allowNoCardLogin = int(num(f, "allowNoCardLogin"));
    d.realNameFrom = int(num(f, "realNameFrom"));
    d.psk = str(f, "psk");
    d.filler = str(f, "loginKeyFiller");
    d.controlOption = str(f, "controlOption");
    d.placeholder = str(f, "accountPlaceholder");
    d.retailPlaceholder = str(f, "retailPlaceholder");
    // Assigned only when the key is present, so that the value Impl starts with survives a fixture
    // without it.
    if (f.contains(QLatin1String("retailTaxRate")))
        d.retailTaxRate = str(f, "retailTaxRate");
    d.fixedTime = str(f, "serverTime");
    const QJsonObject hosts = f.value(QLatin1String("hosts")).toObject();
    d.mainHost = str(hosts, "main");
    d.backupHost = str(hosts, "backup");
    d.standbyHost = str(hosts, "standby");
    d.queryHost = str(hosts, "query");
    d.quesselHost = str(hosts, "quessel");
    d.notices = f.value(QLatin1String("notices")).toArray();
    d.portal = f.value(QLatin1String("portal")).toObject();
    d.queryHost2 = str(hosts, "query2");
    // With a missing key, or one that is not an array, fn does not run. An entry that is not an
    // object arrives as an empty one and gives a record of defaults.
    auto each = [&](const char* key, const std::function<void(const QJsonObject&)>& fn) {
        for (const QJsonValue& v : f.value(QLatin1String(key)).toArray())
            fn(v.toObject());
    };
    each("cashRegisters", [&](const QJsonObject& o) {
        QString adapter = str(o, "adapter").toUpper();
        // "LOCAL": this machine's adapter as the cash register reads it, so
        // that a demo on the same machine logs in whatever its hardware.
        if (adapter == QLatin1String("LOCAL")) {
            QString ip;
            // Cleared first so that the word LOCAL cannot stay behind as an adapter if the lookup
            // fills in nothing.
            adapter.clear();
            core::GetLocalIpAndMac(ip, adapter);
            adapter = adapter.toUpper();
        }
        // Separators go, so 00-1A-2B-3C-4D-5E and 00:1a:2b:3c:4d:5e both end as 001A2B3C4D5E.
        // handle() builds the login key from this form, and a different spelling would make every
        // login of that register fail its check.
        adapter.remove(QLatin1Char('-')).remove(QLatin1Char(':'));
        d.registers[int(num(o, "id"))] = adapter;
    });
    {
        const QJsonObject photos = f.value(QLatin1String("photos")).toObject();
        for (auto it = photos.begin(); it != photos.end(); ++it)
            photos_[it.key()] = QByteArray::fromBase64(it.value().toString().toLatin1());
    }
    each("cashiers", [&](const QJsonObject& o) {
        d.cashiers.push_back({str(o, "name"), str(o, "password"), str(o, "rights"), int(num(o, "shiftType", 1))});
    });
    each("classes", [&](const QJsonObject& o) {
        // An hourly rate of 0 written in the fixture stays 0; the default applies only when the
        // key is absent.
        d.classes.push_back({int(num(o, "id")), str(o, "name"), int(num(o, "cost")), int(num(o, "deposit")),
                             int(num(o, "isMember")), int(num(o, "presentPercent")),
                             o.contains(QLatin1String("hourlyRate")) ? int(num(o, "hourlyRate"))
                                                                     : Impl::kDefaultHourlyRate});
    });
    each("members", [&](const QJsonObject& o) {
        Member m;
        m.memberId = num(o, "memberId");
        m.cardId = num(o, "cardId");
        m.serialNum = str(o, "serialNum");
        // The person's name, as the cashier typed it at registration: the
        // center keeps it as memberName and as username (the name a
        // modification may change later); a fixture gives it once.
        m.name = str(o, "name");
        m.username = o.contains(QLatin1String("username")) ? str(o, "username") : m.name;
        m.personalId = str(o, "personalId");
        m.idType = int(num(o, "idType"));
        m.sex = int(num(o, "sex"));
        m.classId = int(num(o, "classId"));
        // The password is held in its padded form from here on, the form encodePassword() takes.
        m.padded = pad8(str(o, "password"));
        m.memberKey = str(o, "memberKey");
        if (m.memberKey.isEmpty())
            m.memberKey = QStringLiteral("0011223344556677");
        m.cash = num(o, "cash");
        m.present = num(o, "present");
        m.usePresent = num(o, "usePresent");
        m.deposit = num(o, "deposit");
        m.points = num(o, "points");
        // Flags in the fixture are the numbers 1 and 0. A JSON true is not a number, so num()
        // would read it as the default.
        m.online = num(o, "online") != 0;
        m.needActivation = num(o, "needActivation") != 0;
        m.termId = str(o, "termId");
        m.job = str(o, "job");
        m.onlineAmount = num(o, "onlineAmount");
        m.logoutTime = str(o, "logoutTime");
        m.allowReturn = num(o, "allowReturn", 1) != 0;
        m.disallowLogout = num(o, "disallowLogout") != 0;
        d.members.push_back(m);
        // Keeps the next id above each id loaded: after members 1001 and 1005 it is at least 1006,
        // so a new member cannot take a number already in use.
        d.nextMemberId = std::max(d.nextMemberId, m.memberId + 1);
    });
    // Duties already open when the center starts (a cashier who went on
    // duty before the desk was restarted).
    each("duties", [&](const QJsonObject& o) {
        Duty duty;
        // An entry without an id takes the running number, which is raised below after each duty:
        // one that follows duty 7 gets 8 or higher.
        duty.id = num(o, "id", d.nextDutyId);
        duty.op = str(o, "operator");
        duty.shift = int(num(o, "shiftName", 1));
        duty.cashRegister = int(num(o, "cashRegisterId"));
        duty.reserve = num(o, "reserveAmount");
        // The shift's running figures so far, as ShiftTotal answers them.
        duty.deposit = num(o, "deposit");
        duty.cost = num(o, "costExpense");
        duty.credit = num(o, "creditAmount");
        duty.returned = num(o, "returnedAmount");
        duty.cashPay = num(o, "cashPay");
        duty.creditCard = num(o, "creditCard");
        duty.netBarPay = num(o, "netBarPay");
        duty.storeIn = num(o, "storeInAmount");
        duty.tempBalance = num(o, "tempBalance");
        duty.thirdPartPay = num(o, "thirdPartPay");
        duty.vekBalance = num(o, "vekBalance");
        duty.thirdPartCash = num(o, "thirdPartCash");
        for (const QJsonValue& c : o.value(QStringLiteral("classes")).toArray()) {
            const QJsonObject counts = c.toObject();
            duty.classes[int(num(counts, "classId"))] = {int(num(counts, "openQuantity")),
                                                         int(num(counts, "returnedQuantity"))};
        }
        // A fixed start ("onDutyTime"), minutes before the center started
        // ("beganMinutesAgo", the demo's), or now.
        duty.onTime = str(o, "onDutyTime");
        // The offset is turned into a fixed stamp once, while loading: 90 gives the moment 5400
        // seconds before, and it does not move as the center runs.
        if (duty.onTime.isEmpty() && o.contains(QLatin1String("beganMinutesAgo")))
            duty.onTime = QDateTime::currentDateTime()
                              .addSecs(-60 * num(o, "beganMinutesAgo"))
                              .toString(QStringLiteral("yyyyMMddHHmmss"));
        if (duty.onTime.isEmpty())
            duty.onTime = d.now();
        d.duties.push_back(duty);
        d.nextDutyId = std::max(d.nextDutyId, duty.id + 1);
    });
    each("freeCards", [&](const QJsonObject& o) { d.freeCards.emplace_back(num(o, "cardId"), str(o, "serialNum")); });
    each("prepaidCards", [&](const QJsonObject& o) {
        d.prepaid.push_back({str(o, "category").toUpper(), str(o, "serial"), str(o, "password"), int(num(o, "amount"))});
    });
    // The values are positional and must follow the order of the fields in the type. The two zeros
    // sit where the bundles2 entries below put mode and days.
    each("bundles", [&](const QJsonObject& o) {
        // An offer without a member class belongs to the class numbered as its area.
        d.offers.push_back({int(num(o, "id")), int(num(o, "pcClass")), int(num(o, "type")), int(num(o, "timePass")),
                            int(num(o, "price")), 0, 0, str(o, "start"), str(o, "end"), str(o, "description"),
                            int(num(o, "classId", num(o, "pcClass")))});
    });
    each("bundles2", [&](const QJsonObject& o) {
        d.offers2.push_back({int(num(o, "id")), 0, 0, 0, int(num(o, "price")), int(num(o, "mode")),
                             int(num(o, "days")), str(o, "start"), str(o, "end"), str(o, "description")});
    });
    each("goods", [&](const QJsonObject& o) {
        Impl::Goods g{str(o, "code"), str(o, "name"), int(num(o, "price")), {}};
        const QJsonObject stores = o.value(QLatin1String("stores")).toObject();
        // Stock is kept by store number, taken from the JSON key: "3": 20 puts 20 pieces in store
        // 3. A key that is not a number lands in store 0.
        for (auto it = stores.begin(); it != stores.end(); ++it)
            g.stock[it.key().toInt()] = qint64(it.value().toDouble());
        d.goods.push_back(g);
    });
    each("rooms", [&](const QJsonObject& o) { d.rooms.push_back({int(num(o, "pcClass")), str(o, "name")}); });
    // A consumption row's times are fixed ("begin", "end") or, for the
    // demo, minutes before the center started ("beganMinutesAgo",
    // "endedMinutesAgo").
    const auto consumeTime = [&](const QJsonObject& o, const char* fixed, const char* minutesAgo) {
        // If a row has both forms, the minutes win, the other way round from a duty, where the
        // fixed onDutyTime goes first.
        if (o.contains(QLatin1String(minutesAgo)))
            return QDateTime::currentDateTime()
                .addSecs(-60 * num(o, minutesAgo))
                .toString(QStringLiteral("yyyyMMddHHmmss"));
        return str(o, fixed);
    };
    each("consumption", [&](const QJsonObject& o) {
        d.consumption.push_back({num(o, "memberId"), int(num(o, "consumeType")), consumeTime(o, "begin", "beganMinutesAgo"),
                                 consumeTime(o, "end", "endedMinutesAgo"), num(o, "amount"), str(o, "business"),
                                 str(o, "description"), str(o, "termId")});
    });
    each("thirdPartPays", [&](const QJsonObject& o) {
        d.thirdPays.push_back({num(o, "memberId"), str(o, "time"), str(o, "business"), str(o, "description"),
                               num(o, "amount")});
    });
    d.loadQueryFixture(f);
    const QJsonObject config = f.value(QLatin1String("systemConfig")).toObject();
    // Each setting becomes a list of texts, with numbers written as whole numbers. A setting that
    // is not an array is kept with an empty list.
    for (auto it = config.begin(); it != config.end(); ++it) {
        QStringList values;
        for (const QJsonValue& v : it.value().toArray())
            values << (v.isString() ? v.toString() : QString::number(qint64(v.toDouble())));
        d.systemConfig[it.key()] = values;
    }
    const QJsonObject texts = f.value(QLatin1String("statusTexts")).toObject();
    for (auto it = texts.begin(); it != texts.end(); ++it)
        d.statusTexts[it.key().toInt()] = it.value().toString();
    d.loadRealNameFixture(f);
}

SimCenter::~SimCenter()
{
    // The server has to end while d_ still exists. The main program also stops the center itself,
    // and drops it after a failed start, so stop() must accept a second call and a center that is
    // not running.
    stop();
}

QString SimCenter::serverTime() const
{
    // The lock is the one handle() holds while it works; handle() therefore calls d.now() directly
    // and not this method.
    std::lock_guard lock(d_->mutex);
    return d_->now();
}

// ---- The center's work --------------------------------------------------------------

QString SimCenter::handle(const QString& wireName, const QString& record)
{
    // Answers one request at a time under the lock. The checks run in a fixed order: command,
    // layout, serial number, login key, check code, then a status forced by a switch. Only then
    // does a command family see the request. Refusals come back as signed answers too, through
    // fail(), so the caller gets a record in each case.
    Impl& d = *d_;
    std::lock_guard lock(d.mutex);
    // Counted before the checks, so these two include refused and unknown requests; d.accepted at
    // the end counts only those answered with Status 0.
    ++d.total;
    ++d.counts[wireName];

    Values in, out;
    std::vector<Values> records;
    QString tail;
    const CenterCommand* command = findCenterCommand(wireName);
    // sign() captures key by reference and uses its value at the time of the call. A login command
    // refused for its layout, serial or register number is thus still signed with psk, and later
    // answers with the register's key.
    QString key = d.psk;

    auto sign = [&](const CenterCommand& c) {
        QString body = writeAnswer(c, out, records, tail);
        QString mac = core::CalcMacHex(body, key, 1);
        // Changing the first digit, 0 to 1 and any other to 0, always gives a wrong code of the
        // right length: 0F... becomes 1F..., A3... becomes 03...
        if (badMac_)
            mac = mac.startsWith(QLatin1Char('0')) ? QLatin1Char('1') + mac.mid(1) : QLatin1Char('0') + mac.mid(1);
        return mac + body;
    };
    if (!command) {
        // Without a command there is no layout to write by, so an empty one named "?" is used. The
        // record is not parsed, and its serial number is not echoed.
        static const CenterCommand unknown = [] {
            CenterCommand c;
            c.wireName = QStringLiteral("?");
            return c;
        }();
        out[QStringLiteral("Status")] = QString::number(kUnknownCommand);
        return sign(unknown);
    }
    // A record is 16 characters of check code, 6 of serial number, then the fields. mid() past the
    // end returns what there is, so this may run before the length test, and fail() can echo the
    // serial even of a short record.
    const QString serialText = record.mid(16, 6);
    out[QStringLiteral("serialNo")] = serialText.trimmed();
    if (command->errCodeHeader)
        out[QStringLiteral("ErrCode")] = QStringLiteral("0");

    // Builds the answer anew, so that nothing a family had already written goes out with a
    // refusal. Only the answer is reset: changes made to d stay, so a family has to do its tests
    // before it alters anything.
    auto fail = [&](int code) {
        out = Values{{QStringLiteral("serialNo"), serialText.trimmed()}, {QStringLiteral("Status"), QString::number(code)}};
        if (command->errCodeHeader)
            out[QStringLiteral("ErrCode")] = QString::number(code);
        records.clear();
        tail.clear();
        return sign(*command);
    };

    QString error;
    if (record.size() < 22 || !readRequest(*command, record, in, error))
        return fail(kBadRecord);
    // Serial: six characters, blanks then digits; 0 only for Checkout2.
    static const QRegularExpression serialForm(QStringLiteral("^ *[0-9]+$"));
    const int serial = serialText.trimmed().toInt();
    // Blanks may only lead: "    15" is 15, while "15    " is refused. The pattern is needed
    // besides the range, because toInt() gives 0 for text that is no number, and 0 is valid for a
    // zeroSerial command.
    if (!serialForm.match(serialText).hasMatch() || (command->zeroSerial ? serial != 0 : (serial < 1 || serial > 999999)))
        return fail(kBadSerial);
    // A login is checked with a key made from the adapter registered for that cash register. A
    // request from a machine with another adapter therefore fails the check code, which is why the
    // mismatch below is reported as kRegisterOtherMachine and not as kBadMac.
    if (command->loginKey) {
        const auto it = d.registers.find(in.value(QStringLiteral("cashRegisterId")).toInt());
        if (it == d.registers.end())
            return fail(kUnknownRegister);
        key = it->second + d.filler;
    }
    // The code covers everything after itself, the serial number included. Case is ignored because
    // the same hex digits may come in either case.
    if (command->macChecked && record.left(16).compare(core::CalcMacHex(record.mid(16), key, 1), Qt::CaseInsensitive) != 0)
        return fail(command->loginKey ? kRegisterOtherMachine : kBadMac);
    {
        // Taken while d.mutex is already held; code that needs both locks has to take them in this
        // order, or two threads can block each other.
        std::lock_guard switches(switchMutex_);
        const auto it = statuses_.find(wireName);
        if (it != statuses_.end()) {
            // Copied before erase() destroys the entry. With remaining 2, this request and the
            // next get the status and the one after is handled normally; an entry that starts at 0
            // stays in force.
            const int status = it->second.status;
            if (it->second.remaining > 0 && --it->second.remaining == 0)
                statuses_.erase(it);
            return fail(status);
        }
    }

    auto I = [&](const char* name) { return in.value(QLatin1String(name)).toLongLong(); };
    auto S = [&](const char* name) { return in.value(QLatin1String(name)); };
    // Read once, so that all the stamps one request leaves behind agree.
    const QString now = d.now();
    const QString op = S("operator").isEmpty() ? S("Operator") : S("operator");

    // The command's family answers it; a command no family knows is
    // answered Status 0 with blank fields.
    const QString w = command->wireName;
    // The families are tried from left to right and the first that returns true ends the search,
    // so the order matters if two of them accept the same name. They fill out, records and tail,
    // which sign() then writes.
    Call call{d, w, in, out, records, tail, now, op};
    const bool known = call.handleRealName() || call.handleQueries() || call.handleLoginAndDuty() || call.handleMembersAndMoney() || call.handleBundleTime() ||
                       call.handleGoods() || call.handleLocalMode();
    if (known && call.failure != 0)
        return fail(call.failure);
    if (!out.contains(QStringLiteral("Status")))
        out[QStringLiteral("Status")] = QStringLiteral("0");
    // A 75 seen here was set by the family itself, since a refusal through fail() has already
    // returned with the code copied into ErrCode. This answer carries Status 75 beside ErrCode 0.
    if (w == QLatin1String("IDCheckCard") && out.value(QStringLiteral("Status")) == QLatin1String("75"))
        out[QStringLiteral("ErrCode")] = QStringLiteral("0");
    // Counted by command and member, so memberId 1001 adds to "IDCredit:1001"; LocalConsume is
    // counted by serialNum. A request without a memberId counts under 0.
    if (out.value(QStringLiteral("Status")) == QLatin1String("0"))
        ++d.accepted[wireName + QLatin1Char(':') + (w == QLatin1String("LocalConsume") ? S("serialNum") : QString::number(I("memberId")))];
    return sign(*command);
}

} // namespace nomi::sim
