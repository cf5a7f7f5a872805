#include "sim/center/simcenter.h"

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

namespace {

// The center's status codes (texts in the fixture may replace the wording).
enum Status {
    kOk = 0,
    kBadRecord = 1,
    kBadMac = 2,
    kNoMember = 3,
    kBadPassword = 4,
    kBadCashier = 5,
    kUnknownRegister = 6,
    kNotOnDuty = 7,
    kNoMoney = 8,
    kBadCard = 9,
    kAlreadyOnDuty = 10,
    kNoOffer = 11,
    kNoStock = 12,
    kBadSerial = 13,
    kNotFound = 14,
    kTooMuch = 16,
    kAccountExists = 17,
    kBadClass = 18,
    kRoomTaken = 19,
    kUnknownCommand = 20,
};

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
    default: return QStringLiteral("错误%1").arg(code);
    }
}

struct Bundle {
    int payType = 0, pcClass = 0, timeId = 0, price = 0, refNo = 0, serial = 0;
    QString start, end;
};

struct Member {
    qint64 memberId = 0, cardId = 0;
    QString serialNum, name, username, personalId, idDepart, address, email, tel, job;
    int idType = 0, sex = 0, classId = 0, country = 0;
    QString padded; // the password filled with "0" to 8 characters
    QString memberKey;
    qint64 cash = 0, present = 0, usePresent = 0, deposit = 0, points = 0;
    bool online = false, needActivation = false;
    QString termId;
    Bundle bundle;
};

struct Duty {
    qint64 id = 0;
    QString op, onTime, offTime, description;
    int shift = 0, cashRegister = 0;
    bool open = true;
    qint64 reserve = 0, deposit = 0, cost = 0, credit = 0, returned = 0, cashPay = 0, creditCard = 0, netBarPay = 0,
           storeIn = 0, payout = 0, fetch = 0, remain = 0;
    std::map<int, std::pair<int, int>> classes; // opened, returned
};

struct Tran {
    int type; // 1 register, 2 credit, 3 deregister, 4 sale
    int refNo;
    qint64 memberId;
    qint64 amount, present;
    QString time, op;
    qint64 dutyId;
    bool reversed = false;
};

struct Consume {
    qint64 memberId;
    int consumeType;
    QString begin, end; // yyyyMMddHHmmss
    qint64 amount;
    QString business, description, termId;
};

struct Offer {
    int id, pcClass, type, timePass, price, mode, days;
    QString start, end, description;
};

struct Room {
    int pcClass;
    QString name;
    qint64 memberId = 0;
    QString since = {};
};

QString money(qint64 cents, int width = 6)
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

} // namespace

struct SimCenter::Impl {
    mutable std::mutex mutex;
    // Status-0 answers by "<command>:<subject>".
    std::map<QString, int> accepted;
    // Settings.
    int netBarId = 0, domainId = 1, auditType = 0, returnOnlyClassId = 0, allowCreditNegative = 0;
    QString psk, filler, placeholder, retailPlaceholder;
    QString mainHost, backupHost, standbyHost, queryHost, queryHost2;
    QString fixedTime;
    std::map<int, QString> registers; // cash register -> adapter address
    struct Cashier {
        QString name, password, rights;
        int shiftType = 1;
    };
    std::vector<Cashier> cashiers;
    struct Class {
        int id;
        QString name;
        int cost, deposit, isMember, presentPercent;
    };
    std::vector<Class> classes;
    std::vector<Member> members;
    std::vector<std::pair<qint64, QString>> freeCards;
    struct Prepaid {
        QString category, serial, password;
        int amount;
        bool used = false;
    };
    std::vector<Prepaid> prepaid;
    std::vector<Offer> offers, offers2;
    struct Goods {
        QString code, name;
        int price;
        std::map<int, qint64> stock;
    };
    std::vector<Goods> goods;
    std::vector<Room> rooms;
    std::map<QString, QStringList> systemConfig;
    std::map<int, QString> statusTexts;
    std::vector<Consume> consumption;
    struct ThirdPay {
        qint64 memberId;
        QString time, business, description;
        qint64 amount;
    };
    std::vector<ThirdPay> thirdPays;
    // Running state.
    std::vector<Duty> duties;
    std::vector<Tran> trans;
    qint64 nextMemberId = 5000, nextDutyId = 100;
    int nextRefNo = 1;
    std::map<QString, int> counts;
    int total = 0;

    QString now() const
    {
        if (!fixedTime.isEmpty())
            return fixedTime;
        return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    }
    Member* member(qint64 id)
    {
        for (Member& m : members) {
            if (m.memberId == id)
                return &m;
        }
        return nullptr;
    }
    Duty* openDuty(qint64 id, const QString& op)
    {
        for (Duty& d : duties) {
            if (d.id == id && d.open && (op.isEmpty() || d.op == op))
                return &d;
        }
        return nullptr;
    }
    Duty* dutyOf(const QString& op)
    {
        for (Duty& d : duties) {
            if (d.open && d.op == op)
                return &d;
        }
        return nullptr;
    }
    const Class* classById(int id) const
    {
        for (const Class& c : classes) {
            if (c.id == id)
                return &c;
        }
        return nullptr;
    }
    bool passwordMatches(const Member& m, const QString& field, bool placeholderAllowed, const QString& ph) const
    {
        if (placeholderAllowed && !ph.isEmpty() && field == ph)
            return true;
        return field.compare(encodePassword(m.padded, psk), Qt::CaseInsensitive) == 0;
    }
    QString statusText(int code) const
    {
        const auto it = statusTexts.find(code);
        return it != statusTexts.end() ? it->second : defaultStatusText(code);
    }
};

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
    Impl& d = *d_;
    auto str = [](const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toString(); };
    auto num = [](const QJsonObject& o, const char* key, qint64 def = 0) {
        return qint64(o.value(QLatin1String(key)).toDouble(double(def)));
    };
    d.netBarId = int(num(f, "netBarId"));
    d.domainId = int(num(f, "domainId", 1));
    d.auditType = int(num(f, "auditType"));
    d.returnOnlyClassId = int(num(f, "returnOnlyClassId"));
    d.allowCreditNegative = int(num(f, "allowCreditNegative"));
    d.psk = str(f, "psk");
    d.filler = str(f, "loginKeyFiller");
    d.placeholder = str(f, "accountPlaceholder");
    d.retailPlaceholder = str(f, "retailPlaceholder");
    d.fixedTime = str(f, "serverTime");
    const QJsonObject hosts = f.value(QLatin1String("hosts")).toObject();
    d.mainHost = str(hosts, "main");
    d.backupHost = str(hosts, "backup");
    d.standbyHost = str(hosts, "standby");
    d.queryHost = str(hosts, "query");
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
        d.members.push_back(m);
        d.nextMemberId = std::max(d.nextMemberId, m.memberId + 1);
    });
    each("freeCards", [&](const QJsonObject& o) { d.freeCards.emplace_back(num(o, "cardId"), str(o, "serialNum")); });
    each("prepaidCards", [&](const QJsonObject& o) {
        d.prepaid.push_back({str(o, "category").toUpper(), str(o, "serial"), str(o, "password"), int(num(o, "amount"))});
    });
    each("bundles", [&](const QJsonObject& o) {
        d.offers.push_back({int(num(o, "id")), int(num(o, "pcClass")), int(num(o, "type")), int(num(o, "timePass")),
                            int(num(o, "price")), 0, 0, str(o, "start"), str(o, "end"), str(o, "description")});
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
    each("consumption", [&](const QJsonObject& o) {
        d.consumption.push_back({num(o, "memberId"), int(num(o, "consumeType")), str(o, "begin"), str(o, "end"),
                                 num(o, "amount"), str(o, "business"), str(o, "description"), str(o, "termId")});
    });
    each("thirdPartPays", [&](const QJsonObject& o) {
        d.thirdPays.push_back({num(o, "memberId"), str(o, "time"), str(o, "business"), str(o, "description"),
                               num(o, "amount")});
    });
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

void SimCenter::setStatus(const QString& wireName, int status)
{
    std::lock_guard lock(switchMutex_);
    statuses_[wireName] = status;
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
    clearStatuses();
}

void SimCenter::applyControl(const QString& query)
{
    for (const QString& pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const QString key = pair.section(QLatin1Char('='), 0, 0);
        const QString value = QUrl::fromPercentEncoding(pair.section(QLatin1Char('='), 1).toLatin1());
        if (key == QLatin1String("reset"))
            resetSwitches();
        else if (key == QLatin1String("photohttp"))
            photoHttp_ = value.toInt();
        else if (key == QLatin1String("photocut"))
            photoCut_ = value.toInt();
        else if (key == QLatin1String("photonolength"))
            photoNoLength_ = value == QLatin1String("1");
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
                setStatus(value.section(QLatin1Char(':'), 0, 0), value.section(QLatin1Char(':'), 1).toInt());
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
        if (it != statuses_.end() && it->second != 0)
            return fail(it->second);
    }

    auto I = [&](const char* name) { return in.value(QLatin1String(name)).toLongLong(); };
    auto S = [&](const char* name) { return in.value(QLatin1String(name)); };
    auto set = [&](const char* name, const QVariant& v) { out[QLatin1String(name)] = v.toString(); };
    const QString now = d.now();
    const QString op = S("operator").isEmpty() ? S("Operator") : S("operator");
    auto dutyFor = [&]() { return d.openDuty(I("dutyId"), op); };

    const QString w = command->wireName;
    if (w == QLatin1String("CashRegisterLogin")) {
        const Impl::Cashier* cashier = nullptr;
        for (const auto& c : d.cashiers) {
            if (c.name == S("userId"))
                cashier = &c;
        }
        if (!cashier || core::MD5Hex(cashier->password).left(16) != S("password"))
            return fail(kBadCashier);
        set("domainId", d.domainId);
        set("MainHost", d.mainHost);
        set("BackupHost", d.backupHost);
        for (const auto& c : d.classes) {
            records.push_back({{QStringLiteral("classId"), QString::number(c.id)},
                               {QStringLiteral("className"), c.name},
                               {QStringLiteral("costExpense"), QString::number(c.cost)},
                               {QStringLiteral("deposit"), QString::number(c.deposit)},
                               {QStringLiteral("isMember"), QString::number(c.isMember)}});
        }
        set("classCount", qint64(records.size()));
        set("returnOnlyClassId", d.returnOnlyClassId);
        if (Duty* duty = d.dutyOf(cashier->name)) {
            set("dutyId", duty->id);
            set("ondutyTime", duty->onTime);
        }
        set("queryHost", d.queryHost);
        set("queryHost2", d.queryHost2);
        set("auditType", d.auditType);
        set("issueNetBarId", d.netBarId);
        set("serverTime", now);
        set("userPrivileges", cashier->rights);
        set("shiftType", cashier->shiftType);
        set("standbyHost", d.standbyHost);
        set("allowCreditNegative", d.allowCreditNegative);
    } else if (w == QLatin1String("OnDuty")) {
        if (d.dutyOf(op))
            return fail(kAlreadyOnDuty);
        Duty duty;
        duty.id = d.nextDutyId++;
        duty.op = op;
        duty.shift = int(I("shiftName"));
        duty.reserve = I("reserveAmount");
        duty.cashRegister = int(I("cashRegisterId"));
        duty.onTime = now;
        d.duties.push_back(duty);
        set("dutyId", duty.id);
        set("onDutyTime", now);
    } else if (w == QLatin1String("OffDuty")) {
        Duty* duty = dutyFor();
        if (!duty)
            return fail(kNotOnDuty);
        duty->open = false;
        duty->offTime = now;
        duty->payout = I("payout");
        duty->fetch = I("fetchAmount");
        duty->remain = I("remainAmount");
        duty->description = S("description");
        set("offDutyTime", now);
    } else if (w == QLatin1String("GetSystemConfig")) {
        const auto it = d.systemConfig.find(S("keyName"));
        if (it == d.systemConfig.end())
            return fail(kNotFound);
        set("keyValue1", it->second.value(0));
        set("keyValue2", it->second.value(1));
        set("keyValue3", it->second.value(2));
    } else if (w == QLatin1String("GetTime")) {
        set("serverTime", now);
    } else if (w == QLatin1String("StatusMessage")) {
        set("Message", d.statusText(int(I("statusCode"))));
    } else if (w == QLatin1String("IDCheckCard")) {
        const Member* found = nullptr;
        for (const Member& m : d.members) {
            if (I("serialNumType") == 1 ? m.personalId == S("serialNum")
                                        : (m.serialNum == S("serialNum") || m.username == S("serialNum")))
                found = &m;
        }
        if (!found)
            return fail(kNoMember);
        set("memberId", found->memberId);
        set("cardId", found->cardId);
        if (found->needActivation)
            set("Status", 75);
    } else if (w == QLatin1String("IDBalanceNew")) {
        Member* m = d.member(I("memberId"));
        if (!m)
            return fail(kNoMember);
        const Impl::Class* cls = d.classById(m->classId);
        set("Online", m->online ? 1 : 0);
        set("Balance", m->cash + m->present + m->usePresent);
        set("netBarId", d.netBarId);
        set("creditPresent", m->present);
        set("usePresent", m->usePresent);
        set("userClass", m->classId);
        set("guarantyMoney", m->deposit);
        set("accountNetbarId", d.netBarId);
        set("memberName", m->name);
        set("username", m->username);
        set("sex", m->sex);
        set("personalId", m->personalId);
        set("idType", m->idType);
        set("serailNum", m->serialNum);
        set("currentPort", m->points);
        set("cashBalance", m->cash);
        set("termId", m->termId);
        set("isMember", cls ? cls->isMember : 0);
        set("epsk", desEncryptBlockHex(QByteArray::fromHex(m->memberKey.toLatin1()), d.psk));
        set("epwd", desEncryptBlockHex(platform::toAnsi(m->padded).left(8).leftJustified(8, '\0'), m->memberKey));
        set("payType", m->bundle.payType);
        set("startTime", m->bundle.start);
        set("endTime", m->bundle.end);
        set("price", m->bundle.price);
        set("openNetbarId", d.netBarId);
        set("allowReturn", 1);
        set("needActivation", m->needActivation ? 1 : 0);
        set("serverTime", now);
    } else if (w == QLatin1String("Activation")) {
        Member* m = d.member(I("memberId"));
        if (!m)
            return fail(kNoMember);
        m->needActivation = false;
    } else if (w == QLatin1String("AssetStatus")) {
        // Recorded only.
    } else if (w == QLatin1String("DetailData")) {
        set("serverTime", now);
        set("pageSize", 20);
        int n = 0;
        const int skip = int(qMax<qint64>(0, I("pageNum") - 1)) * 20;
        int index = 0;
        for (const Tran& t : d.trans) {
            if ((I("tranType") && t.type != I("tranType")) || (!op.isEmpty() && t.op != op))
                continue;
            if (index++ < skip || n >= 20)
                continue;
            tail += QString::number(t.type).rightJustified(2, QLatin1Char('0')) + money(t.memberId, 12) +
                    money(t.amount) + t.time + t.op.leftJustified(10, QLatin1Char(' '), true);
            ++n;
        }
        set("recordCount", n);
    } else if (w == QLatin1String("IDCredit")) {
        Duty* duty = dutyFor();
        if (!duty)
            return fail(kNotOnDuty);
        Member* m = d.member(I("memberId"));
        if (!m)
            return fail(kNoMember);
        const qint64 amount = I("amount");
        const Impl::Class* cls = d.classById(m->classId);
        const qint64 present = (I("noPresent") || !cls) ? 0 : amount * cls->presentPercent / 100;
        if (m->cash + amount + m->present + present + m->usePresent > 999999)
            return fail(kTooMuch);
        m->cash += amount;
        m->present += present;
        m->points += amount / 100;
        duty->credit += amount;
        const int refNo = d.nextRefNo++;
        d.trans.push_back({2, refNo, m->memberId, amount, present, now, op, duty->id});
        set("refNo", refNo);
        set("balance", m->cash);
        set("creditPresent", present);
        set("availableBalance", m->cash + m->present + m->usePresent);
        set("usePresent", m->usePresent);
        set("Trantime", now);
        set("increasedPoint", amount / 100);
    } else if (w == QLatin1String("CreditDirect")) {
        Member* m = d.member(I("memberId"));
        if (!m)
            return fail(kNoMember);
        qint64& account = I("accountType") == 1 ? m->usePresent : m->cash;
        if (account + I("amount") < 0 && !d.allowCreditNegative)
            return fail(kNoMoney);
        account += I("amount");
        set("availableBalance", m->cash + m->present + m->usePresent);
        set("tranTime", now);
    } else if (w == QLatin1String("IDCreditReverse")) {
        Member* m = d.member(I("memberId"));
        if (!m)
            return fail(kNoMember);
        Tran* credit = nullptr;
        for (Tran& t : d.trans) {
            if (t.type == 2 && t.refNo == I("lastRefNo") && t.memberId == m->memberId && t.time == S("trantime") && !t.reversed)
                credit = &t;
        }
        if (!credit)
            return fail(kNotFound);
        if (m->cash < credit->amount)
            return fail(kNoMoney);
        credit->reversed = true;
        m->cash -= credit->amount;
        m->present = qMax<qint64>(0, m->present - credit->present);
        if (Duty* duty = dutyFor())
            duty->credit -= credit->amount;
        set("balance", m->cash);
        set("available", m->cash + m->present + m->usePresent);
        set("presentBalance", m->usePresent);
        set("creditPresent", m->present);
    } else if (w == QLatin1String("CardCreditNew")) {
        Duty* duty = dutyFor();
        if (!duty)
            return fail(kNotOnDuty);
        Member* m = d.member(I("memberId"));
        if (!m)
            return fail(kNoMember);
        Impl::Prepaid* card = nullptr;
        for (auto& c : d.prepaid) {
            if (c.category == S("category") && c.serial.rightJustified(8, QLatin1Char('0')) == S("cardSerial") && !c.used)
                card = &c;
        }
        if (!card)
            return fail(kBadCard);
        const QString pw = card->password;
        QString expected = encodePassword(pad8(pw.left(8)), d.psk);
        if (pw.size() > 8)
            expected += core::CalcMacHex(pw.mid(8, 8), d.psk, 0);
        if (S("cardPwd") != expected || I("amount") != card->amount)
            return fail(kBadCard);
        card->used = true;
        m->cash += card->amount;
        duty->creditCard += card->amount;
        const int refNo = d.nextRefNo++;
        set("refNo", refNo);
        set("Balance", m->cash);
        set("availableBalance", m->cash + m->present + m->usePresent);
        set("Amount", card->amount);
        set("tranTime", now);
    } else if (w == QLatin1String("IDDeregister")) {
        Duty* duty = dutyFor();
        if (!duty)
            return fail(kNotOnDuty);
        auto it = std::find_if(d.members.begin(), d.members.end(), [&](const Member& m) { return m.memberId == I("memberId"); });
        if (it == d.members.end())
            return fail(kNoMember);
        if (!d.passwordMatches(*it, S("password"), true, d.placeholder))
            return fail(kBadPassword);
        const qint64 cash = it->cash, deposit = it->deposit;
        duty->returned += cash + deposit;
        duty->classes[it->classId].second += 1;
        const int refNo = d.nextRefNo++;
        d.trans.push_back({3, refNo, it->memberId, cash + deposit, 0, now, op, duty->id});
        if (I("returnMode") == 2) {
            it->cash = 0;
        } else {
            d.members.erase(it);
        }
        set("guarantyMoney", deposit);
        set("balance", cash);
        set("refNo", refNo);
        set("tranTime", now);
        set("taxRate", money(0));
        set("curAmount", money(0));
    } else if (w == QLatin1String("Checkout2")) {
        Member* m = d.member(I("memberId"));
        if (!m)
            return fail(kNoMember);
        m->online = false;
        set("taxRate", money(0));
        set("curAmount", money(0));
    } else if (w == QLatin1String("BundleTimeList") || w == QLatin1String("BundleTimeList2")) {
        const bool daily = w == QLatin1String("BundleTimeList");
        for (const Offer& o : daily ? d.offers : d.offers2) {
            if (daily && o.pcClass != I("classId"))
                continue;
            Values r{{QStringLiteral("bundleId"), QString::number(o.id)},
                     {QStringLiteral("startTime"), o.start},
                     {QStringLiteral("endTime"), o.end},
                     {QStringLiteral("price"), QString::number(o.price)},
                     {QStringLiteral("Description"), o.description}};
            if (daily) {
                r[QStringLiteral("bundleType")] = QString::number(o.type);
                r[QStringLiteral("timePass")] = QString::number(o.timePass);
            } else {
                r[QStringLiteral("mode")] = QString::number(o.mode);
                r[QStringLiteral("days")] = QString::number(o.days);
            }
            records.push_back(r);
        }
    } else if (w == QLatin1String("NewBundleTime") || w == QLatin1String("BundleTime2")) {
        const bool daily = w == QLatin1String("NewBundleTime");
        Member* m = d.member(I("memberId"));
        if (!m)
            return fail(kNoMember);
        Bundle b;
        b.timeId = int(I("timeId"));
        if (daily && b.timeId == 0) {
            b.price = int(I("bundleAmount"));
            b.pcClass = int(I("pcClass"));
            b.start = S("beginTime").isEmpty() ? now : S("beginTime");
            b.end = QDateTime::fromString(b.start, QStringLiteral("yyyyMMddHHmmss"))
                        .addSecs(I("timePass") * 60)
                        .toString(QStringLiteral("yyyyMMddHHmmss"));
        } else {
            const Offer* offer = nullptr;
            for (const Offer& o : daily ? d.offers : d.offers2) {
                if (o.id == b.timeId)
                    offer = &o;
            }
            if (!offer)
                return fail(kNoOffer);
            b.price = offer->price;
            b.pcClass = offer->pcClass;
            b.start = now.left(8) + offer->start;
            b.end = daily ? now.left(8) + offer->end
                          : QDateTime::fromString(now, QStringLiteral("yyyyMMddHHmmss"))
                                .addDays(offer->days)
                                .toString(QStringLiteral("yyyyMMdd")) + offer->end;
        }
        if (daily && I("creditAmount") > 0) {
            Duty* duty = dutyFor();
            if (!duty)
                return fail(kNotOnDuty);
            m->cash += I("creditAmount");
            duty->credit += I("creditAmount");
        }
        if (m->cash < b.price)
            return fail(kNoMoney);
        m->cash -= b.price;
        b.payType = 1;
        b.refNo = d.nextRefNo++;
        b.serial = b.refNo;
        m->bundle = b;
        set("refNo", b.refNo);
        set("amount", b.price);
        if (daily) {
            set("startTime", b.start);
            set("endTime", b.end);
            set("timeId", b.timeId);
            set("needRelogin", m->online ? 1 : 0);
            set("taxAmount", money(0));
        }
    } else if (w == QLatin1String("BundleTimeAction")) {
        Member* m = d.member(I("memberId"));
        if (!m)
            return fail(kNoMember);
        if (m->bundle.payType) {
            set("netBarId", d.netBarId);
            set("BundleTimeSerialNo", m->bundle.serial);
            set("payType", m->bundle.payType);
            set("pcClass", m->bundle.pcClass);
            set("startTime", m->bundle.start);
            set("endTime", m->bundle.end);
            set("amount1", m->bundle.price);
            set("refNo", m->bundle.refNo);
            set("freezeMoney", m->bundle.price);
            set("timeId", m->bundle.timeId);
            set("taxAmount", money(0));
        }
    } else if (w == QLatin1String("CancelBundleTime")) {
        Member* m = d.member(I("memberId"));
        if (!m)
            return fail(kNoMember);
        if (!m->bundle.payType)
            return fail(kNotFound);
        m->cash += m->bundle.price;
        m->bundle = Bundle();
    } else if (w == QLatin1String("IDCardReplace")) {
        auto card = std::find_if(d.freeCards.begin(), d.freeCards.end(), [&](const auto& c) { return c.first == I("cardId"); });
        if (card == d.freeCards.end())
            return fail(kBadCard);
        Member* m = nullptr;
        for (Member& candidate : d.members) {
            if (candidate.personalId == S("PersonalId"))
                m = &candidate;
        }
        if (!m)
            return fail(kNoMember);
        if (!d.passwordMatches(*m, S("password"), true, d.placeholder))
            return fail(kBadPassword);
        m->cardId = card->first;
        m->serialNum = card->second;
        d.freeCards.erase(card);
        set("memberId", m->memberId);
        set("refNo1", d.nextRefNo++);
        set("refNo2", d.nextRefNo++);
        set("serialNum", m->serialNum);
        set("tranTime", now);
    } else if (w == QLatin1String("ConsumeList") || w == QLatin1String("TermConsume")) {
        const bool byMember = w == QLatin1String("ConsumeList");
        for (const Consume& c : d.consumption) {
            if (byMember ? (c.memberId != I("memberId") || (I("consumeType") && c.consumeType != I("consumeType")))
                         : c.termId != S("termed"))
                continue;
            if ((!S("beginTime").isEmpty() && c.end < S("beginTime")) || (!S("endTime").isEmpty() && c.begin > S("endTime")))
                continue;
            Values r{{QStringLiteral("beginTime"), c.begin.mid(4, 10)}, {QStringLiteral("endTime"), c.end.mid(4, 10)}};
            if (byMember) {
                r[QStringLiteral("netBarId")] = QString::number(d.netBarId);
                r[QStringLiteral("consumeType")] = QString::number(c.consumeType);
                r[QStringLiteral("Amount")] = QString::number(c.amount);
                r[QStringLiteral("businessName")] = c.business;
                r[QStringLiteral("Description")] = c.description;
            } else {
                r[QStringLiteral("memberId")] = QString::number(c.memberId);
                r[QStringLiteral("amount")] = QString::number(c.amount);
            }
            records.push_back(r);
        }
    } else if (w == QLatin1String("ThirdPartPayList")) {
        for (const auto& t : d.thirdPays) {
            records.push_back({{QStringLiteral("memberId"), QString::number(t.memberId)},
                               {QStringLiteral("costTime"), t.time},
                               {QStringLiteral("amount"), money(t.amount)},
                               {QStringLiteral("businessName"), t.business},
                               {QStringLiteral("description"), t.description}});
        }
    } else if (w == QLatin1String("IDRegisterNew")) {
        Duty* duty = dutyFor();
        if (!duty)
            return fail(kNotOnDuty);
        if (!d.classById(int(I("userClass"))))
            return fail(kBadClass);
        for (const Member& m : d.members) {
            if (m.username == S("userName") && !m.username.isEmpty())
                return fail(kAccountExists);
        }
        Member m;
        m.memberId = d.nextMemberId++;
        m.cardId = I("cardId");
        m.serialNum = S("userName");
        for (auto card = d.freeCards.begin(); card != d.freeCards.end(); ++card) {
            if (card->first == m.cardId && !I("noCard")) {
                m.serialNum = card->second;
                d.freeCards.erase(card);
                break;
            }
        }
        m.classId = int(I("userClass"));
        m.name = S("memberName");
        m.username = S("userName");
        m.sex = int(I("Sex"));
        m.personalId = S("PersonalId");
        m.idType = int(I("idType"));
        m.idDepart = S("IdDepart");
        m.address = S("address");
        m.email = S("email");
        m.tel = S("Tel");
        m.job = S("Job");
        m.padded = S("password").isEmpty() ? pad8(QString()) : decodePassword(S("password"), d.psk);
        m.memberKey = QStringLiteral("8899AABBCCDDEEFF");
        m.deposit = I("guarantyMoney");
        m.cash = I("creditAmount");
        duty->deposit += I("guarantyMoney");
        duty->cost += I("costExpense");
        duty->credit += I("creditAmount");
        duty->classes[m.classId].first += 1;
        const int refNo = d.nextRefNo++;
        d.trans.push_back({1, refNo, m.memberId, I("creditAmount"), 0, now, op, duty->id});
        d.members.push_back(m);
        set("memberId", m.memberId);
        set("refNo", refNo);
        set("serialNum", m.serialNum);
        set("refNo1", d.nextRefNo++);
        set("creditPresent", 0);
        set("Trantime", now);
        set("amoun", money(I("creditAmount")));
        set("guarantyMoney", money(I("guarantyMoney")));
        set("costExpense", money(I("costExpense")));
    } else if (w == QLatin1String("IDMemberInfoNew")) {
        for (const Member& m : d.members) {
            const bool match = (I("memberId") && m.memberId == I("memberId")) ||
                               (!S("memberName").isEmpty() && m.name == S("memberName")) ||
                               (!S("username").isEmpty() && m.username == S("username")) ||
                               (!S("PersonalId").isEmpty() && m.personalId == S("PersonalId")) ||
                               (!S("SerialNum").isEmpty() && m.serialNum == S("SerialNum")) ||
                               (!S("cardId").isEmpty() && m.cardId == I("cardId"));
            if (!match || m.memberId < I("minMemberId") || records.size() >= 99)
                continue;
            records.push_back({{QStringLiteral("netBarId"), QString::number(d.netBarId)},
                               {QStringLiteral("memberId"), QString::number(m.memberId)},
                               {QStringLiteral("Available"), QStringLiteral("1")},
                               {QStringLiteral("cardId"), QString::number(m.cardId)},
                               {QStringLiteral("userClass"), QString::number(m.classId)},
                               {QStringLiteral("guarantyMoney"), QString::number(m.deposit)},
                               {QStringLiteral("accountNetbarId"), QString::number(d.netBarId)},
                               {QStringLiteral("memberName"), m.name},
                               {QStringLiteral("Username"), m.username},
                               {QStringLiteral("Sex"), QString::number(m.sex)},
                               {QStringLiteral("PersonalId"), m.personalId},
                               {QStringLiteral("idType"), QString::number(m.idType)},
                               {QStringLiteral("IdDepart"), m.idDepart},
                               {QStringLiteral("Country"), QString::number(m.country)},
                               {QStringLiteral("SerailNum"), m.serialNum},
                               {QStringLiteral("Balance"), QString::number(m.cash + m.present + m.usePresent)},
                               {QStringLiteral("Address"), m.address},
                               {QStringLiteral("Email"), m.email},
                               {QStringLiteral("Tel"), m.tel},
                               {QStringLiteral("Job"), m.job},
                               {QStringLiteral("currentPort"), QString::number(m.points)}});
        }
    } else if (w == QLatin1String("IDModifyMemberNew")) {
        Member* m = nullptr;
        for (Member& candidate : d.members) {
            if (candidate.personalId == S("oldPersonalId") && (S("username").isEmpty() || candidate.username == S("username")))
                m = &candidate;
        }
        if (!m)
            return fail(kNoMember);
        if (!d.passwordMatches(*m, S("Password"), true, d.placeholder))
            return fail(kBadPassword);
        m->name = S("memberName");
        m->sex = int(I("sex"));
        m->idType = int(I("idType"));
        m->personalId = S("personalId");
        m->idDepart = S("idDepart");
        m->address = S("Address");
        m->email = S("Email");
        m->tel = S("Tel");
        m->job = S("Job");
    } else if (w == QLatin1String("IDMergeMember")) {
        auto source = std::find_if(d.members.begin(), d.members.end(), [&](const Member& m) { return m.memberId == I("memberId"); });
        Member* dest = d.member(I("destMemberId"));
        if (source == d.members.end() || !dest || dest->memberId == source->memberId)
            return fail(kNoMember);
        if (!d.passwordMatches(*source, S("Password"), true, d.placeholder))
            return fail(kBadPassword);
        dest->cash += source->cash;
        dest->present += source->present;
        dest->usePresent += source->usePresent;
        dest->points += source->points;
        dest = nullptr;
        d.members.erase(source);
    } else if (w == QLatin1String("ResetPwd")) {
        Member* m = d.member(I("memberId"));
        if (!m || m->personalId != S("personalId"))
            return fail(kNoMember);
        m->padded = decodePassword(S("password"), d.psk);
    } else if (w == QLatin1String("Upgrade")) {
        Member* m = d.member(I("memberId"));
        if (!m)
            return fail(kNoMember);
        if (m->classId != I("oldClassId") || !d.classById(int(I("newClassId"))))
            return fail(kBadClass);
        m->classId = int(I("newClassId"));
        set("refNo", d.nextRefNo++);
        set("tranTime", now);
    } else if (w == QLatin1String("UsePoint")) {
        Member* m = d.member(I("memberId"));
        if (!m)
            return fail(kNoMember);
        if (m->points < I("point"))
            return fail(kNoMoney);
        m->points -= I("point");
        set("refNo", d.nextRefNo++);
        set("currentPort", m->points);
        set("tranTime", now);
    } else if (w == QLatin1String("ShiftCredit")) {
        for (const Tran& t : d.trans) {
            if (t.type != 2 || t.reversed || t.dutyId != I("dutyId") || (I("memberId") && t.memberId != I("memberId")))
                continue;
            records.push_back({{QStringLiteral("creditTime"), t.time},
                               {QStringLiteral("memberId"), QString::number(t.memberId)},
                               {QStringLiteral("refNo"), QString::number(t.refNo)},
                               {QStringLiteral("creditAmount"), QString::number(t.amount)},
                               {QStringLiteral("creditPresent"), QString::number(t.present)},
                               {QStringLiteral("point"), QString::number(t.amount / 100)}});
        }
    } else if (w == QLatin1String("ShiftList")) {
        set("serverTime", now);
        for (const Duty& duty : d.duties) {
            if (duty.open || (!op.isEmpty() && duty.op != op))
                continue;
            records.push_back({{QStringLiteral("onDutyTime"), duty.onTime},
                               {QStringLiteral("offDutyTime"), duty.offTime},
                               {QStringLiteral("shiftType"), QString::number(duty.shift)},
                               {QStringLiteral("operator"), duty.op},
                               {QStringLiteral("reserveAmount"), QString::number(duty.reserve)},
                               {QStringLiteral("deposit"), QString::number(duty.deposit)},
                               {QStringLiteral("costExpense"), QString::number(duty.cost)},
                               {QStringLiteral("creditAmount"), QString::number(duty.credit)},
                               {QStringLiteral("returnAmount"), QString::number(duty.returned)},
                               {QStringLiteral("cashPay"), QString::number(duty.cashPay)},
                               {QStringLiteral("storeInAmount"), QString::number(duty.storeIn)},
                               {QStringLiteral("payout"), QString::number(duty.payout)},
                               {QStringLiteral("remainAmount"), QString::number(duty.remain)},
                               {QStringLiteral("fetchAmount"), QString::number(duty.fetch)},
                               {QStringLiteral("netBarPay"), QString::number(duty.netBarPay)},
                               {QStringLiteral("cardCredit"), QString::number(duty.creditCard)},
                               {QStringLiteral("description"), duty.description}});
        }
    } else if (w == QLatin1String("ShiftTotal")) {
        Duty* duty = dutyFor();
        if (!duty)
            return fail(kNotOnDuty);
        set("ondutyTime", duty->onTime);
        set("reserveAmount", duty->reserve);
        set("deposit", duty->deposit);
        set("costExpense", duty->cost);
        set("creditAmount", duty->credit);
        set("returnedAmount", duty->returned);
        set("cashPay", duty->cashPay);
        set("creditCard", duty->creditCard);
        set("netBarPay", duty->netBarPay);
        set("storeInAmount", duty->storeIn);
        for (const auto& [classId, counts] : duty->classes) {
            records.push_back({{QStringLiteral("classId"), QString::number(classId)},
                               {QStringLiteral("openQuantity"), QString::number(counts.first)},
                               {QStringLiteral("returnedQuantity"), QString::number(counts.second)}});
        }
    } else if (w == QLatin1String("IDRetail") || w == QLatin1String("RetailOnline")) {
        Duty* duty = dutyFor();
        if (!duty)
            return fail(kNotOnDuty);
        const QString lines = S("SellRecords");
        const int store = int(I("storeId"));
        qint64 total = 0;
        std::vector<std::pair<Impl::Goods*, qint64>> taken;
        for (qsizetype at = 0; at + 40 <= lines.size(); at += 40) {
            const QString code = lines.mid(at, 16).trimmed();
            const qint64 quantity = lines.mid(at + 16, 6).toLongLong();
            auto goods = std::find_if(d.goods.begin(), d.goods.end(), [&](const auto& g) { return g.code == code; });
            if (goods == d.goods.end() || goods->stock[store] < quantity)
                return fail(kNoStock);
            total += lines.mid(at + 28, 6).toLongLong();
            taken.emplace_back(&*goods, quantity);
        }
        if (I("payType") == 1) {
            Member* m = d.member(I("memberId"));
            if (!m)
                return fail(kNoMember);
            if (!d.passwordMatches(*m, S("Password"), true, d.retailPlaceholder))
                return fail(kBadPassword);
            if (m->cash < total)
                return fail(kNoMoney);
            m->cash -= total;
            duty->netBarPay += total;
        } else {
            duty->cashPay += total;
        }
        for (auto& [goods, quantity] : taken)
            goods->stock[store] -= quantity;
        const int refNo = d.nextRefNo++;
        d.trans.push_back({4, refNo, I("memberId"), total, 0, now, op, duty->id});
        set("refNo", refNo);
        set("voucherNo", S("voucherNo").isEmpty() ? QStringLiteral("V%1").arg(refNo) : S("voucherNo"));
        set("extInfo", QString());
        set("tranTime", now);
        set("totalCosts", money(total));
    } else if (w == QLatin1String("StoreIn")) {
        Duty* duty = dutyFor();
        if (!duty)
            return fail(kNotOnDuty);
        const QString lines = S("storeInRecords");
        for (qsizetype at = 0; at + 34 <= lines.size(); at += 34) {
            const QString code = lines.mid(at, 16).trimmed();
            auto goods = std::find_if(d.goods.begin(), d.goods.end(), [&](const auto& g) { return g.code == code; });
            if (goods == d.goods.end()) {
                d.goods.push_back({code, code, int(lines.mid(at + 22, 6).toInt()), {}});
                goods = d.goods.end() - 1;
            }
            goods->stock[int(I("storeId"))] += lines.mid(at + 16, 6).toLongLong();
            duty->storeIn += lines.mid(at + 28, 6).toLongLong();
        }
        const int refNo = d.nextRefNo++;
        set("refNo", refNo);
        set("voucherNo", refNo);
        set("Trantime", now);
    } else if (w == QLatin1String("StoreQuantity")) {
        for (const auto& g : d.goods) {
            const auto it = g.stock.find(int(I("storeId")));
            if (it != g.stock.end())
                records.push_back({{QStringLiteral("commodityCode"), g.code}, {QStringLiteral("quantity"), QString::number(it->second)}});
        }
    } else if (w == QLatin1String("LocalConsume")) {
        qint64 id = I("memberId");
        if (id > 0x7fffffff) {
            // A member registered while the cash register was cut off.
            Member m;
            m.memberId = d.nextMemberId++;
            m.classId = int(I("classId"));
            m.serialNum = m.username = S("serialNum");
            m.name = S("userName");
            m.personalId = S("idNumber");
            m.padded = pad8(QString());
            m.cash = I("creditAmount") - I("consumeAmount") - I("returnAmount");
            d.members.push_back(m);
            id = m.memberId;
        } else if (!d.member(id)) {
            return fail(kNoMember);
        }
        d.consumption.push_back({id, 1, S("checkinTime"), S("checkoutTime"), I("consumeAmount"), QStringLiteral("收银台"),
                                 QStringLiteral("普通消费"), S("termId")});
        set("refNO", d.nextRefNo++);
        set("tranTime", now);
        set("memberId", id);
    } else if (w == QLatin1String("LocalMode")) {
        // Recorded only.
    } else if (w == QLatin1String("NetBarRoom")) {
        for (const Room& r : d.rooms) {
            records.push_back({{QStringLiteral("pcClass"), QString::number(r.pcClass)},
                               {QStringLiteral("areaName"), r.name},
                               {QStringLiteral("memberId"), QString::number(r.memberId)},
                               {QStringLiteral("roomBeginTime"), r.since}});
        }
    } else if (w == QLatin1String("RoomCheckin") || w == QLatin1String("RoomCheckout")) {
        const bool checkin = w == QLatin1String("RoomCheckin");
        Room* room = nullptr;
        for (Room& r : d.rooms) {
            if (r.pcClass == I("pcClass"))
                room = &r;
        }
        if (!room)
            return fail(kNoOffer);
        if (!d.member(I("memberId")))
            return fail(kNoMember);
        if (checkin) {
            if (room->memberId && room->memberId != I("memberId"))
                return fail(kRoomTaken);
            room->memberId = I("memberId");
            room->since = now;
        } else {
            if (room->memberId != I("memberId"))
                return fail(kNotFound);
            room->memberId = 0;
            room->since.clear();
        }
        set("tranTime", now);
    }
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

} // namespace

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
    char buffer[4096];
    while (running_ && !request.contains("\r\n\r\n") && request.size() < 1024 * 1024) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        request.append(buffer, n);
    }
    const QByteArray line = request.left(request.indexOf("\r\n"));
    const QList<QByteArray> parts = line.split(' ');
    if (!control && parts.size() >= 2 && parts[1].contains("/interface/") && parts[1].contains("Photo.jsp")) {
        servePhoto(fd, parts[0], parts[1], request);
        return;
    }
    if (parts.size() < 2 || parts[0] != "GET") {
        sendAll(fd, httpAnswer(400, "bad request"));
        return;
    }
    const QByteArray target = parts[1];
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

// The member-photo pages: POST /interface/uploadPhoto.jsp stores the JPEG
// bytes after the multipart part header under memberNo; GET
// /interface/downloadPhoto.jsp answers them (404 when there is none).
void SimCenter::servePhoto(int fd, const QByteArray& method, const QByteArray& target, QByteArray request)
{
    const qsizetype q = target.indexOf('?');
    const QByteArray path = q < 0 ? target : target.left(q);
    const QString memberNo = queryValue(q < 0 ? QByteArray() : target.mid(q + 1), "memberNo");
    const qsizetype headerEnd = request.indexOf("\r\n\r\n");
    if (method == "POST" && path.endsWith("/interface/uploadPhoto.jsp")) {
        qint64 length = 0;
        for (const QByteArray& l : request.left(headerEnd).split('\n')) {
            if (l.trimmed().toLower().startsWith("content-length:"))
                length = l.trimmed().mid(15).trimmed().toLongLong();
        }
        char buffer[8192];
        while (running_ && request.size() - headerEnd - 4 < length) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0)
                continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            request.append(buffer, n);
        }
        QByteArray body = request.mid(headerEnd + 4, length);
        const qsizetype partEnd = body.indexOf("\r\n\r\n");
        const int status = photoHttp_.load();
        if (status == 200 && partEnd >= 0 && body.startsWith("--")) {
            std::lock_guard lock(photoMutex_);
            photos_[memberNo] = body.mid(partEnd + 4);
            ++photoUploads_;
        }
        sendAll(fd, httpAnswer(status == 200 && partEnd < 0 ? 400 : status, status == 200 ? "ok" : "<html>error</html>"));
        return;
    }
    if (method != "GET" || !path.endsWith("/interface/downloadPhoto.jsp")) {
        sendAll(fd, httpAnswer(404, "<html>not found</html>"));
        return;
    }
    QByteArray photo;
    bool found = false;
    {
        std::lock_guard lock(photoMutex_);
        const auto it = photos_.find(memberNo);
        if (it != photos_.end()) {
            photo = it->second;
            found = true;
        }
    }
    const int status = photoHttp_.load() != 200 ? photoHttp_.load() : (found ? 200 : 404);
    if (status != 200) {
        sendAll(fd, httpAnswer(status, "<html><body>error page</body></html>"));
        return;
    }
    QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nConnection: close\r\n";
    if (!photoNoLength_)
        answer += "Content-Length: " + QByteArray::number(photo.size()) + "\r\n";
    answer += "\r\n";
    const int cut = photoCut_.load();
    answer += cut > 0 ? photo.left(cut) : photo;
    sendAll(fd, answer);
}

void SimCenter::setPhoto(const QString& memberNo, const QByteArray& bytes)
{
    std::lock_guard lock(photoMutex_);
    photos_[memberNo] = bytes;
}

QByteArray SimCenter::photo(const QString& memberNo) const
{
    std::lock_guard lock(photoMutex_);
    const auto it = photos_.find(memberNo);
    return it == photos_.end() ? QByteArray() : it->second;
}

int SimCenter::photoUploads() const
{
    std::lock_guard lock(photoMutex_);
    return photoUploads_;
}

} // namespace nomi::sim
