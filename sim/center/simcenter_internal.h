#pragma once
// The simulated billing center's inner parts, shared by its source files:
// the state (SimCenter::Impl), one request at work (SimCenter::Call), the
// status codes and the small helpers of the wire. Not for use outside
// sim/center.

#include "sim/center/simcenter.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QVariant>

#include <map>
#include <mutex>
#include <vector>

namespace nomi::sim {

namespace centerdata {

// The center's status codes (texts in the fixture may replace the wording).
enum Status {
    kOk = 0,
    kBadRecord = 1,
    kBadMac = 2,
    kNoMember = 3,
    kBadPassword = 4,
    kNotOnDuty = 7,
    kNoMoney = 8,
    kBadCard = 9,
    kAlreadyOnDuty = 10,
    kNoOffer = 11,
    kNoStock = 12,
    kBadSerial = 13,
    kNotFound = 14,
    kBadCashier = 15, // the cash register's login: unknown account or wrong password
    kTooMuch = 16,
    kAccountExists = 17,
    kBadClass = 18,
    kRoomTaken = 19,
    kUnknownCommand = 20,
    // The cash register's login: the register is known, but for another
    // adapter address (the login key, and so the request's MAC, differs).
    kRegisterOtherMachine = 30,
    // The cash register's login: the center knows no register of the number.
    kUnknownRegister = 50,
    kRegisterOnDuty = 72, // another cashier is on duty at this cash register
    kNotOnline = 73,      // the member is not logged in at a terminal
};

QString defaultStatusText(int code);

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
    // What the balance answer says about logging off: onlineAmount in
    // cents, logoutTime yyyyMMddHHmmss (empty while never logged off;
    // Checkout2 sets it). Its returnAmount is the cash, which a closing of
    // the account pays back.
    qint64 onlineAmount = 0;
    QString logoutTime;
    bool allowReturn = true, disallowLogout = false;
    Bundle bundle;
};

// When an online member's time runs out, as the balance answer predicts it
// (yyyyMMddHHmmss): the end of a bundle that runs now, else the moment the
// balance is used up at the hourly rate (now when nothing is left).
QString predictedLogoutTime(const Member& m, const QString& now, int hourlyRate);

// The cash a closing of the account pays back (none of a debt).
inline qint64 refundableCash(const Member& m)
{
    return m.cash > 0 ? m.cash : 0;
}

struct Duty {
    qint64 id = 0;
    QString op, onTime, offTime, description;
    int shift = 0, cashRegister = 0;
    bool open = true;
    qint64 reserve = 0, deposit = 0, cost = 0, credit = 0, returned = 0, cashPay = 0, creditCard = 0, netBarPay = 0,
           storeIn = 0, payout = 0, fetch = 0, remain = 0, tempBalance = 0, thirdPartPay = 0, vekBalance = 0,
           thirdPartCash = 0;
    std::map<int, std::pair<int, int>> classes; // opened, returned
    // The figures the desk sent with OffDuty, by their names.
    std::map<QString, qint64> offDutyFigures;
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

// A daily offer belongs to a member class and is for an area (pcClass, 0 =
// any); timePass is in hours.
struct Offer {
    int id, pcClass, type, timePass, price, mode, days;
    QString start, end, description;
    int classId = 0;
};

struct Room {
    int pcClass;
    QString name;
    qint64 memberId = 0;
    QString since = {};
};

// One operation of a cashier as DetailData lists it: its kind (tranType 1
// open account ... 6 upgrade), when (yyyyMMddHHmmss), the member and class,
// the cashier and the kind's further fields (fields 3 and on).
struct Operation {
    int tranType = 0;
    QString time;
    qint64 memberId = 0;
    int classId = 0;
    QString op;
    QStringList fields;
};

QString money(qint64 cents, int width = 6);
QString encodePassword(const QString& padded, const QString& psk);
// The inverse of the password field: the 8 padded characters.
QString decodePassword(const QString& field, const QString& psk);
QString desEncryptBlockHex(const QByteArray& plain8, const QString& keyHex);
QString pad8(const QString& password);

// HTTP on the server's sockets.
void sendAll(int fd, const QByteArray& data);
QByteArray httpAnswer(int status, const QByteArray& body);
// Waits up to 200 ms for more bytes of a request and appends them; false
// when the peer closed the connection or it failed.
bool receiveMore(int fd, QByteArray& request);
// The query of a URL decoded as a servlet container does: '+' is a blank,
// %XX a byte, the bytes read as GBK.
QString queryValue(const QByteArray& query, const QByteArray& key);
// The point-card page of a terminal's cash request (simcenter_paycard.cpp);
// false when the target is another page.
bool servePayCardPage(int fd, const QByteArray& target);
// The local server's synchronisation page (simcenter_sync.cpp) and its
// control-port switches; false for another page or key.
bool serveSyncPage(int fd, const QByteArray& target);
bool applySyncControl(const QString& key, const QString& value);

} // namespace centerdata

using namespace centerdata;

struct SimCenter::Impl {
    mutable std::mutex mutex;
    // Status-0 answers by "<command>:<subject>".
    std::map<QString, int> accepted;
    // Settings.
    int netBarId = 0, domainId = 1, auditType = 0, returnOnlyClassId = 0, allowCreditNegative = 0;
    // The login answer's real-name switches (fixture keys of the same names).
    int noIDCardIn = 0, allowNoCardLogin = 0, realNameFrom = 0;
    // BundleTimeList refuses this member class (0: none).
    int refusedBundleClass = 0;
    // BundleTimeAction answers netBarId 0 (the package is not confirmed).
    bool bundleActionNoBar = false;
    QString psk, filler, placeholder, retailPlaceholder;
    QString mainHost, backupHost, standbyHost, queryHost, queryHost2;
    QString quesselHost; // the verify pages' host (hosts.quessel; empty: not sent)
    // The task pane's notices ([{title, text}]) and the portal page
    // ({title, heading, lines}); empty: the built-in ones.
    QJsonArray notices;
    QJsonObject portal;
    QString fixedTime;
    // The login answer's control options (real-name switches such as
    // "gintenablephoto=1").
    QString controlOption;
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
        // What an hour online costs a member of the class, in cents
        // (fixture "hourlyRate"): the balance answer's predicted logout
        // time of an online member follows from it.
        int hourlyRate = kDefaultHourlyRate;
    };
    static constexpr int kDefaultHourlyRate = 300;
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
    // The goods tax rate in hundredths of a percent as Retail answers it
    // (fixture "retailTaxRate"), and what the last Retail asked for.
    QString retailTaxRate = QStringLiteral("000000");
    QString lastRetailLines;
    qint64 lastRetailPayType = 0, lastRetailMember = 0;
    qint64 lastRetailType = 0, lastRetailCard = 0, lastRetailPoints = 0;
    int nextVoucher = 1;
    // The sales booked so far by their voucher number, with what has been
    // taken back of them (simcenter_return.cpp).
    struct SaleVoucher {
        qint64 memberId = 0;
        qint64 payType = 0;
        int store = 0;
        std::map<QString, qint64> sold, returned, price; // by commodity code
    };
    std::map<QString, SaleVoucher> sales;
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
    std::vector<Operation> operations; // simcenter_query.cpp
    // The query parts of the fixture: "pastShifts" and "operations".
    void loadQueryFixture(const QJsonObject& fixture); // simcenter_query.cpp
    // The real-name part of the fixture: "refusedSerials".
    void loadRealNameFixture(const QJsonObject& fixture); // simcenter_realname.cpp
    std::map<QString, int> refusedSerials;
    // Running state.
    std::vector<Duty> duties;
    std::vector<Tran> trans;
    qint64 nextMemberId = 5000, nextDutyId = 100, nextCardId = 900000;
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

// One request at work, as the command families see it: the state, the
// command's wire name, the request's values, the answer being built and the
// server's time and operator. Each family (simcenter_login.cpp, ...) answers
// the commands that are its own and returns false for the others; a command
// that fails sets its status through fail() and the answer carries it alone.
struct SimCenter::Call {
    Impl& d;
    const QString& w;
    const Values& in;
    Values& out;
    std::vector<Values>& records;
    QString& tail;
    const QString now;
    const QString op;
    int failure = 0;

    qint64 I(const char* name) const { return in.value(QLatin1String(name)).toLongLong(); }
    QString S(const char* name) const { return in.value(QLatin1String(name)); }
    void set(const char* name, const QVariant& v) { out[QLatin1String(name)] = v.toString(); }
    Duty* dutyFor() const { return d.openDuty(I("dutyId"), op); }
    bool fail(int code)
    {
        failure = code;
        return true;
    }

    bool handleLoginAndDuty();    // simcenter_login.cpp
    bool handleMembersAndMoney(); // simcenter_members.cpp
    bool handleBundleTime();      // simcenter_bundle.cpp
    bool handleGoods();           // simcenter_goods.cpp
    bool handleLocalMode();       // simcenter_local.cpp
    bool handleQueries();         // simcenter_query.cpp
    bool handleRealName();        // simcenter_realname.cpp
    // A Retail of retail type 2: goods of an earlier sale taken back, and
    // the record of a sale that may later be taken back
    // (simcenter_return.cpp).
    bool returnGoods(Duty& duty);
    void rememberSale(const QString& voucherNo, int store, const QString& lines);
    bool refuseRetailOnline();    // simcenter_retailonline.cpp: true when refused
};

} // namespace nomi::sim
