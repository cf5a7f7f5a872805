// The simulated center's core: status texts and wire helpers, the fixture,
// the fault switches and test probes, the request's checks before and the
// answer after its command family (simcenter_login.cpp, ...), and the HTTP
// server with its control port.

#include "sim/center/simcenter.h"
#include "sim/center/simcenter_internal.h"

#include "core/crypto/crypto.h"
#include "core/util/helpers.h"
#include "platform/text/codepage.h"

#include <QDateTime>
#include <QFile>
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

QString defaultStatusText(int code)
{
    switch (code) {
    case kBadRecord: return QStringLiteral("请求格式错误");
    case kBadMac: return QStringLiteral("校验码错误");
    case kNoMember: return QStringLiteral("用户不存在");
    case kBadPassword: return QStringLiteral("密码错误");
    case kBadCashier: return QStringLiteral("收银员帐号或密码错误");
    case kUnknownRegister: return QStringLiteral("收银台未注册");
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

QString money(qint64 cents, int width)
{
    return QString::number(cents).rightJustified(width, QLatin1Char('0'));
}

QString encodePassword(const QString& padded, const QString& psk)
{
    return core::CalcMacHex(padded, psk, 0);
}

// The inverse of the password field: the 8 padded characters.
QString decodePassword(const QString& field, const QString& psk)
{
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
    unsigned char key[8], out[8];
    const QByteArray keyText = keyHex.toLatin1();
    core::HexToBytes(std::string_view(keyText.constData(), size_t(keyText.size())), key, 8);
    core::DesBlock(reinterpret_cast<const unsigned char*>(plain8.constData()), out, key, core::kDesEncrypt);
    return QString::fromLatin1(core::bytesToHex(out, 8, true));
}

QString pad8(const QString& password)
{
    return password.left(8).leftJustified(8, QLatin1Char('0'), true);
}

} // namespace centerdata

// ---- Fixture ----------------------------------------------------------------------

std::unique_ptr<SimCenter> SimCenter::fromFile(const QString& path, QString* error)
{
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
    return std::make_unique<SimCenter>(doc.object());
}

SimCenter::SimCenter(const QJsonObject& f)
    : d_(std::make_unique<Impl>())
{
    pointCard_ = makePointCard(f);
    Impl& d = *d_;
    auto str = [](const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toString(); };
    auto num = [](const QJsonObject& o, const char* key, qint64 def = 0) {
        return qint64(o.value(QLatin1String(key)).toDouble(double(def)));
    };
    d.netBarId = int(num(f, "netBarId"));
    d.domainId = int(num(f, "domainId", 1));
    d.auditType = int(num(f, "auditType"));
    d.returnOnlyClassId = int(num(f, "returnOnlyClassId"));
    d.refusedBundleClass = int(num(f, "refuseBundleListClass"));
    d.allowCreditNegative = int(num(f, "allowCreditNegative"));
    d.psk = str(f, "psk");
    d.filler = str(f, "loginKeyFiller");
    d.controlOption = str(f, "controlOption");
    d.placeholder = str(f, "accountPlaceholder");
    d.retailPlaceholder = str(f, "retailPlaceholder");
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
            adapter.clear();
            core::GetLocalIpAndMac(ip, adapter);
            adapter = adapter.toUpper();
        }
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
        d.classes.push_back({int(num(o, "id")), str(o, "name"), int(num(o, "cost")), int(num(o, "deposit")),
                             int(num(o, "isMember")), int(num(o, "presentPercent"))});
    });
    each("members", [&](const QJsonObject& o) {
        Member m;
        m.memberId = num(o, "memberId");
        m.cardId = num(o, "cardId");
        m.serialNum = str(o, "serialNum");
        m.name = str(o, "name");
        m.username = str(o, "username");
        m.personalId = str(o, "personalId");
        m.idType = int(num(o, "idType"));
        m.sex = int(num(o, "sex"));
        m.classId = int(num(o, "classId"));
        m.padded = pad8(str(o, "password"));
        m.memberKey = str(o, "memberKey");
        if (m.memberKey.isEmpty())
            m.memberKey = QStringLiteral("0011223344556677");
        m.cash = num(o, "cash");
        m.present = num(o, "present");
        m.usePresent = num(o, "usePresent");
        m.deposit = num(o, "deposit");
        m.points = num(o, "points");
        m.online = num(o, "online") != 0;
        m.needActivation = num(o, "needActivation") != 0;
        m.termId = str(o, "termId");
        m.job = str(o, "job");
        m.onlineAmount = num(o, "onlineAmount");
        m.logoutTime = str(o, "logoutTime");
        m.allowReturn = num(o, "allowReturn", 1) != 0;
        m.disallowLogout = num(o, "disallowLogout") != 0;
        d.members.push_back(m);
        d.nextMemberId = std::max(d.nextMemberId, m.memberId + 1);
    });
    // Duties already open when the center starts (a cashier who went on
    // duty before the desk was restarted).
    each("duties", [&](const QJsonObject& o) {
        Duty duty;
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
        for (auto it = stores.begin(); it != stores.end(); ++it)
            g.stock[it.key().toInt()] = qint64(it.value().toDouble());
        d.goods.push_back(g);
    });
    each("rooms", [&](const QJsonObject& o) { d.rooms.push_back({int(num(o, "pcClass")), str(o, "name")}); });
    // A consumption row's times are fixed ("begin", "end") or, for the
    // demo, minutes before the center started ("beganMinutesAgo",
    // "endedMinutesAgo").
    const auto consumeTime = [&](const QJsonObject& o, const char* fixed, const char* minutesAgo) {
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
    stop();
}

QString SimCenter::serverTime() const
{
    std::lock_guard lock(d_->mutex);
    return d_->now();
}

// ---- Switches ---------------------------------------------------------------------

void SimCenter::setStatus(const QString& wireName, int status, int count)
{
    std::lock_guard lock(switchMutex_);
    if (status == 0 || count == 0)
        statuses_.erase(wireName);
    else
        statuses_[wireName] = {status, count < 0 ? -1 : count};
}

void SimCenter::clearStatuses()
{
    std::lock_guard lock(switchMutex_);
    statuses_.clear();
}

void SimCenter::resetSwitches()
{
    setDown(false);
    slowMs_ = 0;
    badMac_ = false;
    body_ = Body::Normal;
    httpStatus_ = 200;
    photoHttp_ = 200;
    photoCut_ = 0;
    photoNoLength_ = false;
    setBundleActionNoBar(false);
    clearStatuses();
}

void SimCenter::applyControl(const QString& query)
{
    for (const QString& pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const QString key = pair.section(QLatin1Char('='), 0, 0);
        const QString value = QUrl::fromPercentEncoding(pair.section(QLatin1Char('='), 1).toLatin1());
        if (applySyncControl(key, value))
            continue;
        if (key == QLatin1String("reset"))
            resetSwitches();
        else if (key == QLatin1String("photohttp"))
            photoHttp_ = value.toInt();
        else if (key == QLatin1String("photocut"))
            photoCut_ = value.toInt();
        else if (key == QLatin1String("pcpplain"))
            setPointCardPlain(value == QLatin1String("1"));
        else if (key == QLatin1String("pcpbadsig"))
            setPointCardBadSignature(value == QLatin1String("1"));
        else if (key == QLatin1String("photonolength"))
            photoNoLength_ = value == QLatin1String("1");
        else if (key == QLatin1String("bundlenobar"))
            setBundleActionNoBar(value == QLatin1String("1"));
        else if (key == QLatin1String("down"))
            setDown(value == QLatin1String("1"));
        else if (key == QLatin1String("slow"))
            setSlow(value.toInt());
        else if (key == QLatin1String("badmac"))
            setBadMac(value == QLatin1String("1"));
        else if (key == QLatin1String("http"))
            setHttpStatus(value.toInt());
        else if (key == QLatin1String("status")) {
            if (value.isEmpty())
                clearStatuses();
            else
                setStatus(value.section(QLatin1Char(':'), 0, 0), value.section(QLatin1Char(':'), 1, 1).toInt(),
                          value.section(QLatin1Char(':'), 2, 2).isEmpty()
                              ? -1
                              : value.section(QLatin1Char(':'), 2, 2).toInt());
        } else if (key == QLatin1String("body")) {
            static const std::pair<const char*, Body> bodies[] = {{"normal", Body::Normal}, {"empty", Body::Empty},
                                                                  {"short", Body::Short}, {"html", Body::Html},
                                                                  {"garbage", Body::Garbage}};
            for (const auto& [name, body] : bodies) {
                if (value == QLatin1String(name))
                    setBody(body);
            }
        }
    }
}

int SimCenter::acceptedCount(const QString& wireName, const QString& subject) const
{
    std::lock_guard lock(d_->mutex);
    const auto it = d_->accepted.find(wireName + QLatin1Char(':') + subject);
    return it == d_->accepted.end() ? 0 : it->second;
}

void SimCenter::setRequestHook(RequestHook hook)
{
    std::lock_guard lock(switchMutex_);
    hook_ = std::move(hook);
}

int SimCenter::requestCount(const QString& wireName) const
{
    std::lock_guard lock(d_->mutex);
    if (wireName.isEmpty())
        return d_->total;
    const auto it = d_->counts.find(wireName);
    return it == d_->counts.end() ? 0 : it->second;
}

qint64 SimCenter::stateValue(const QString& what) const
{
    std::lock_guard lock(d_->mutex);
    const QStringList p = what.split(QLatin1Char(':'));
    if (p.value(0) == QLatin1String("member")) {
        Member* m = d_->member(p.value(1).toLongLong());
        if (!m)
            return -1;
        const QString f = p.value(2);
        if (f == QLatin1String("cash"))
            return m->cash;
        if (f == QLatin1String("present"))
            return m->present;
        if (f == QLatin1String("usePresent"))
            return m->usePresent;
        if (f == QLatin1String("points"))
            return m->points;
        if (f == QLatin1String("class"))
            return m->classId;
        if (f == QLatin1String("bundle"))
            return m->bundle.timeId;
        if (f == QLatin1String("cardId"))
            return m->cardId;
        if (f == QLatin1String("online"))
            return m->online;
        return -1;
    }
    if (p.value(0) == QLatin1String("duty")) {
        Duty* duty = d_->dutyOf(p.value(1));
        if (!duty)
            return 0;
        const QString f = p.value(2);
        if (f == QLatin1String("id"))
            return duty->id;
        if (f == QLatin1String("credit"))
            return duty->credit;
        if (f == QLatin1String("cashPay"))
            return duty->cashPay;
        if (f == QLatin1String("storeIn"))
            return duty->storeIn;
        if (f == QLatin1String("thirdPartCash"))
            return duty->thirdPartCash;
        return -1;
    }
    if (p.value(0) == QLatin1String("retail")) {
        // The last Retail: "retail:lines" (length of its lines), "retail:payType", "retail:member".
        if (p.value(1) == QLatin1String("lines"))
            return d_->lastRetailLines.size();
        if (p.value(1) == QLatin1String("payType"))
            return d_->lastRetailPayType;
        if (p.value(1) == QLatin1String("member"))
            return d_->lastRetailMember;
        // "retail:retailType", "retail:card" and "retail:points" (the sum
        // of the lines' points).
        if (p.value(1) == QLatin1String("retailType"))
            return d_->lastRetailType;
        if (p.value(1) == QLatin1String("card"))
            return d_->lastRetailCard;
        if (p.value(1) == QLatin1String("points"))
            return d_->lastRetailPoints;
        return -1;
    }
    if (p.value(0) == QLatin1String("stock")) {
        for (const auto& g : d_->goods) {
            if (g.code == p.value(2)) {
                const auto it = g.stock.find(p.value(1).toInt());
                return it == g.stock.end() ? 0 : it->second;
            }
        }
        return 0;
    }
    return -1;
}

// ---- The center's work --------------------------------------------------------------

QString SimCenter::handle(const QString& wireName, const QString& record)
{
    Impl& d = *d_;
    std::lock_guard lock(d.mutex);
    ++d.total;
    ++d.counts[wireName];

    Values in, out;
    std::vector<Values> records;
    QString tail;
    const CenterCommand* command = findCenterCommand(wireName);
    QString key = d.psk;

    auto sign = [&](const CenterCommand& c) {
        QString body = writeAnswer(c, out, records, tail);
        QString mac = core::CalcMacHex(body, key, 1);
        if (badMac_)
            mac = mac.startsWith(QLatin1Char('0')) ? QLatin1Char('1') + mac.mid(1) : QLatin1Char('0') + mac.mid(1);
        return mac + body;
    };
    if (!command) {
        static const CenterCommand unknown = [] {
            CenterCommand c;
            c.wireName = QStringLiteral("?");
            return c;
        }();
        out[QStringLiteral("Status")] = QString::number(kUnknownCommand);
        return sign(unknown);
    }
    const QString serialText = record.mid(16, 6);
    out[QStringLiteral("serialNo")] = serialText.trimmed();
    if (command->errCodeHeader)
        out[QStringLiteral("ErrCode")] = QStringLiteral("0");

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
    if (!serialForm.match(serialText).hasMatch() || (command->zeroSerial ? serial != 0 : (serial < 1 || serial > 999999)))
        return fail(kBadSerial);
    if (command->loginKey) {
        const auto it = d.registers.find(in.value(QStringLiteral("cashRegisterId")).toInt());
        if (it == d.registers.end())
            return fail(kUnknownRegister);
        key = it->second + d.filler;
    }
    if (command->macChecked && record.left(16).compare(core::CalcMacHex(record.mid(16), key, 1), Qt::CaseInsensitive) != 0)
        return fail(kBadMac);
    {
        std::lock_guard switches(switchMutex_);
        const auto it = statuses_.find(wireName);
        if (it != statuses_.end()) {
            const int status = it->second.status;
            if (it->second.remaining > 0 && --it->second.remaining == 0)
                statuses_.erase(it);
            return fail(status);
        }
    }

    auto I = [&](const char* name) { return in.value(QLatin1String(name)).toLongLong(); };
    auto S = [&](const char* name) { return in.value(QLatin1String(name)); };
    const QString now = d.now();
    const QString op = S("operator").isEmpty() ? S("Operator") : S("operator");

    // The command's family answers it; a command no family knows is
    // answered Status 0 with blank fields.
    const QString w = command->wireName;
    Call call{d, w, in, out, records, tail, now, op};
    const bool known = call.handleRealName() || call.handleQueries() || call.handleLoginAndDuty() || call.handleMembersAndMoney() || call.handleBundleTime() ||
                       call.handleGoods() || call.handleLocalMode();
    if (known && call.failure != 0)
        return fail(call.failure);
    if (!out.contains(QStringLiteral("Status")))
        out[QStringLiteral("Status")] = QStringLiteral("0");
    if (w == QLatin1String("IDCheckCard") && out.value(QStringLiteral("Status")) == QLatin1String("75"))
        out[QStringLiteral("ErrCode")] = QStringLiteral("0");
    if (out.value(QStringLiteral("Status")) == QLatin1String("0"))
        ++d.accepted[wireName + QLatin1Char(':') + (w == QLatin1String("LocalConsume") ? S("serialNum") : QString::number(I("memberId")))];
    return sign(*command);
}

// ---- The HTTP server ----------------------------------------------------------------

namespace {

int listenOn(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

quint16 portOf(int fd)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

} // namespace

namespace centerdata {

void sendAll(int fd, const QByteArray& data)
{
    qsizetype sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += n;
    }
}

bool receiveMore(int fd, QByteArray& request)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0)
        return true;
    char buffer[8192];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0)
        return false;
    request.append(buffer, n);
    return true;
}

QByteArray httpAnswer(int status, const QByteArray& body)
{
    const QByteArray reason = status == 200 ? "OK" : "Error";
    return "HTTP/1.1 " + QByteArray::number(status) + " " + reason +
           "\r\nContent-Type: text/plain; charset=GBK\r\nConnection: close\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The query of a URL decoded as a servlet container does: '+' is a blank,
// %XX a byte, the bytes read as GBK.
QString queryValue(const QByteArray& query, const QByteArray& key)
{
    for (const QByteArray& pair : query.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0 || pair.left(eq) != key)
            continue;
        QByteArray value = pair.mid(eq + 1);
        value.replace('+', ' ');
        return platform::fromAnsi(QByteArray::fromPercentEncoding(value));
    }
    return {};
}

} // namespace centerdata

bool SimCenter::bindService()
{
    serviceFd_ = listenOn(port_);
    if (serviceFd_ < 0)
        return false;
    port_ = portOf(serviceFd_);
    return true;
}

bool SimCenter::start(quint16 port, quint16 controlPort)
{
    if (running_)
        return true;
    port_ = port;
    if (!down_ && !bindService())
        return false;
    if (down_ && port_ == 0) {
        // Reserve a port number for later, then refuse connections on it.
        if (!bindService())
            return false;
        ::close(serviceFd_);
        serviceFd_ = -1;
    }
    controlFd_ = listenOn(controlPort);
    if (controlFd_ < 0) {
        if (serviceFd_ >= 0)
            ::close(serviceFd_);
        serviceFd_ = -1;
        return false;
    }
    controlPort_ = portOf(controlFd_);
    if (::pipe2(wakeFd_, O_CLOEXEC) != 0)
        return false;
    running_ = true;
    acceptThread_ = std::thread([this] { serve(); });
    return true;
}

void SimCenter::setDown(bool down)
{
    const bool was = down_.exchange(down);
    if (!running_ || was == down)
        return;
    // Wake the accept loop: it closes or reopens the service port.
    const char c = 'd';
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_[1], &c, 1);
    // Return once the port follows the switch, so that the next request
    // meets the new state.
    for (int i = 0; i < 400 && serviceOpen_.load() == down; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void SimCenter::stop()
{
    if (!running_.exchange(false))
        return;
    {
        std::lock_guard lock(stopMutex_);
    }
    stopCv_.notify_all();
    const char c = 's';
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_[1], &c, 1);
    if (acceptThread_.joinable())
        acceptThread_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(threadsMutex_);
        threads.swap(connectionThreads_);
    }
    for (std::thread& t : threads)
        t.join();
    for (int* fd : {&serviceFd_, &controlFd_, &wakeFd_[0], &wakeFd_[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void SimCenter::serve()
{
    while (running_) {
        // Follow the down switch.
        if (down_ && serviceFd_ >= 0) {
            ::close(serviceFd_);
            serviceFd_ = -1;
        } else if (!down_ && serviceFd_ < 0) {
            bindService();
        }
        serviceOpen_ = serviceFd_ >= 0;
        pollfd fds[3] = {{wakeFd_[0], POLLIN, 0}, {controlFd_, POLLIN, 0}, {serviceFd_, POLLIN, 0}};
        const int count = serviceFd_ >= 0 ? 3 : 2;
        if (::poll(fds, nfds_t(count), 1000) <= 0)
            continue;
        if (fds[0].revents) {
            char buffer[16];
            [[maybe_unused]] const ssize_t n = ::read(wakeFd_[0], buffer, sizeof buffer);
        }
        for (int i = 1; i < count; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            const int client = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            std::lock_guard lock(threadsMutex_);
            connectionThreads_.emplace_back([this, client, control = i == 1] {
                serveConnection(client, control);
                ::close(client);
            });
        }
    }
}

void SimCenter::serveConnection(int fd, bool control)
{
    QByteArray request;
    while (running_ && !request.contains("\r\n\r\n") && request.size() < 1024 * 1024) {
        if (!receiveMore(fd, request))
            return;
    }
    const QByteArray line = request.left(request.indexOf("\r\n"));
    const QList<QByteArray> parts = line.split(' ');
    if (!control && parts.size() >= 2 && parts[1].contains("/interface/") && parts[1].contains("Photo.jsp")) {
        servePhoto(fd, parts[0], parts[1], request);
        return;
    }
    if (!control && parts.size() >= 2 && parts[0] == "GET" && parts[1].contains("/advertiseplay/advertise.jsp")) {
        serveAnnouncement(fd, parts[1]);
        return;
    }
    if (!control && parts.size() >= 2 && parts[0] == "GET" && parts[1].contains("/netbar/common/thirdpartquessel.jsp")) {
        servePortal(fd, parts[1]);
        return;
    }
    if (!control && parts.size() >= 2 && servePointCard(fd, parts[0], parts[1], request))
        return;
    if (parts.size() < 2 || parts[0] != "GET") {
        sendAll(fd, httpAnswer(400, "bad request"));
        return;
    }
    const QByteArray target = parts[1];
    if (!control && servePayCardPage(fd, target))
        return;
    if (!control && serveSyncPage(fd, target))
        return;
    const qsizetype q = target.indexOf('?');
    const QByteArray path = q < 0 ? target : target.left(q);
    const QByteArray query = q < 0 ? QByteArray() : target.mid(q + 1);
    if (control) {
        applyControl(QString::fromLatin1(query));
        sendAll(fd, httpAnswer(200, "ok"));
        return;
    }
    if (!path.endsWith("/servlet/CommonRequest")) {
        sendAll(fd, httpAnswer(404, "<html>not found</html>"));
        return;
    }
    if (const int slow = slowMs_.load(); slow > 0) {
        std::unique_lock lock(stopMutex_);
        stopCv_.wait_for(lock, std::chrono::milliseconds(slow), [this] { return !running_; });
        if (!running_)
            return;
    }
    const QString wireName = queryValue(query, "command");
    RequestHook hook;
    {
        std::lock_guard lock(switchMutex_);
        hook = hook_;
    }
    int number = 0;
    if (hook) {
        {
            std::lock_guard lock(d_->mutex);
            number = d_->total + 1;
        }
        if (hook(wireName, number, false))
            return;
    }
    const QString answer = handle(wireName, queryValue(query, "param"));
    if (hook && hook(wireName, number, true))
        return;
    QByteArray body = platform::toAnsi(answer);
    switch (body_.load()) {
    case Body::Normal: break;
    case Body::Empty: body.clear(); break;
    case Body::Short: body = body.left(20); break;
    case Body::Html: body = "<html><body>The center is being upgraded</body></html>"; break;
    case Body::Garbage: body = "ERROR: service unavailable, please retry"; break;
    }
    sendAll(fd, httpAnswer(httpStatus_.load(), body));
}

} // namespace nomi::sim
