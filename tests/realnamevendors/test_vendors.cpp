// The vendors' implementations: RZX hand-offs and console commands, GLW
// certificate codes, hand-off and DataX records, YBWW hand-off and bridge
// watchdog.

#include "realnamefixture.h"

#include "platform/registry/keystore.h"
#include "platform/winmsg/winmsg.h"
#include "realname/glw/glwrealname.h"
#include "realname/rzx/rzxrealname.h"
#include "realname/ybww/ybwwrealname.h"

#include <gtest/gtest.h>

#include <QObject>

#include <atomic>
#include <cstring>
#include <mutex>

using namespace realnametest;
using namespace nomi::realname;

namespace {

// Feeds each vendor's implementation the way its outside program would and checks the answer, the
// dialogs opened and the traces left behind. Hand-offs travel through profile sections that a test
// fills before it sends a notification; console commands go the other way, to a window found by
// title that records what it receives. Fixed-layout records are built byte by byte and passed
// straight to the handlers. The bridge watchdog runs on its own thread, so its helper programs
// need locking.
const QString kCard = QLatin1String(kCardNumber);

class Vendors : public RealNameTest {
protected:
    void writeHandOff(const QString& section, const QList<QPair<QString, QString>>& values)
    {
        nomi::platform::Profile profile;
        for (const auto& v : values)
            profile.writeProfileString(section, v.first, v.second);
    }
    QString value(const QString& section, const QString& entry)
    {
        return nomi::platform::Profile().getProfileString(section, entry);
    }
    // Looks for the account anywhere in the recorded dialog entries, so it shows that a dialog for
    // this person was opened but not which kind.
    bool opened(const QString& account) const
    {
        for (const QString& d : m_dialogs->opened)
            if (d.contains(account))
                return true;
        return false;
    }
};

// A window of this process with a title, recording what it receives.
struct TitledWindow {
    QObject owner;
    nomi::platform::HWND hwnd = 0;
    QStringList received;
    // The callback captures this object, so an instance must stay where it was constructed and not
    // be copied or moved.
    explicit TitledWindow(const QString& title)
    {
        hwnd = nomi::platform::RegisterWindow(&owner, [this](unsigned msg, quintptr wParam, qintptr lParam) {
            if (msg == nomi::platform::WM_COPYDATA) {
                const auto* copy = reinterpret_cast<const nomi::platform::COPYDATASTRUCT*>(lParam);
                received << QStringLiteral("copy %1 %2 %3")
                                .arg(copy->dwData)
                                .arg(copy->cbData)
                                .arg(QString::fromLatin1(static_cast<const char*>(copy->lpData), int(copy->cbData)));
            } else {
                received << QStringLiteral("msg %1 %2").arg(msg).arg(wParam);
            }
            return nomi::platform::LRESULT(1);
        });
        nomi::platform::SetWindowTitle(hwnd, title);
    }
};

// The hand-off is consumed: number, password and the add-to-member entry are gone afterwards. A
// repeated notification therefore cannot open the same person again, and the password does not
// stay in the profile.
TEST_F(Vendors, RzxHandOffOfAMemberOpensHisDialogAnswersOneAndLeavesNoKey)
{
    CRZXRealName rzx;
    writeHandOff(kRzxHandOffSection, {{QStringLiteral("IDNo"), kCard},
                                      {QStringLiteral("Password"), QStringLiteral("pw")},
                                      {QStringLiteral("CertificateType"), QStringLiteral("11")}});
    writeHandOff(kRzxAddToMemberSection, {{QStringLiteral("IDNo"), kCard}});
    EXPECT_EQ(rzx.OnRealNameMsg(0, nullptr, 0), 1);
    EXPECT_TRUE(opened(kCard)) << m_dialogs->opened.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(rzx.Identity().m_nIdType, 11);
    EXPECT_EQ(rzx.Identity().m_bCardTypeOne, 0) << "IDCardType absent: default 3";
    EXPECT_TRUE(value(kRzxHandOffSection, QStringLiteral("IDNo")).isEmpty());
    EXPECT_TRUE(value(kRzxHandOffSection, QStringLiteral("Password")).isEmpty());
    EXPECT_TRUE(value(kRzxAddToMemberSection, QStringLiteral("IDNo")).isEmpty());
}

TEST_F(Vendors, RzxHandOffValuesAsATable)
{
    // The certificate type is read as leading digits: 12x gives 12 and abc gives 0. Card type 1
    // sets the flag and 3 clears it. Validate 2 refuses the hand-off, but its number is removed
    // all the same.
    struct Case {
        QString validate, certificateType, cardType;
        bool handled;
        int idType, cardFlag;
    };
    const Case cases[] = {
        {QStringLiteral("2"), QStringLiteral("11"), QString(), false, 0, 0},
        {QStringLiteral("0"), QStringLiteral("abc"), QStringLiteral("1"), true, 0, 1},
        {QStringLiteral("1"), QStringLiteral("12x"), QStringLiteral("3"), true, 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.certificateType.toStdString());
        m_dialogs->opened.clear();
        m_log.clear();
        CRZXRealName rzx;
        nomi::platform::Profile profile;
        profile.writeProfileString(kRzxHandOffSection, QStringLiteral("IDNo"), kCard);
        profile.writeProfileInt(kRzxHandOffSection, QStringLiteral("Validate"), c.validate.toInt());
        profile.writeProfileString(kRzxHandOffSection, QStringLiteral("CertificateType"), c.certificateType);
        // An empty card type is left unwritten, so that row runs with the entry absent instead of
        // set to 0.
        if (!c.cardType.isEmpty())
            profile.writeProfileInt(kRzxHandOffSection, QStringLiteral("IDCardType"), c.cardType.toInt());
        EXPECT_EQ(rzx.OnRealNameMsg(0, nullptr, 0), c.handled ? 1 : 0);
        EXPECT_TRUE(value(kRzxHandOffSection, QStringLiteral("IDNo")).isEmpty());
        if (!c.handled) {
            EXPECT_TRUE(m_dialogs->opened.isEmpty());
            EXPECT_TRUE(m_log.contains(QStringLiteral("RZX IDCard Validate = 2")));
            continue;
        }
        EXPECT_EQ(rzx.Identity().m_nIdType, c.idType);
        EXPECT_EQ(rzx.Identity().m_bCardTypeOne, c.cardFlag);
    }
    // No hand-off at all: nothing.
    m_dialogs->opened.clear();
    // The rows above have used up their hand-offs, so this notification finds nothing to read.
    CRZXRealName rzx;
    EXPECT_EQ(rzx.OnRealNameMsg(0, nullptr, 0), 0);
    EXPECT_TRUE(m_dialogs->opened.isEmpty());
}

TEST_F(Vendors, RzxCommandsAndDeregistrationGoToTheConsole)
{
    CRZXRealName rzx;
    const QByteArray account("123456789012");
    // The same command is sent before and after the console window exists; without one it gives 0
    // and a log line.
    EXPECT_EQ(rzx.InvokeRealName(100, account.constData(), 0), 0) << "no console";
    EXPECT_TRUE(m_log.contains(QStringLiteral("找不到任子行实名登记管理系统！")));

    TitledWindow console(kRzxConsoleTitle);
    EXPECT_EQ(rzx.InvokeRealName(100, account.constData(), 0), 1);
    EXPECT_EQ(rzx.InvokeRealName(3, nullptr, 0), 1);
    ASSERT_TRUE(waitFor([&] { return console.received.size() == 2; }));
    // The account goes out as copied data cut to its last ten characters, so 123456789012 becomes
    // 3456789012. Command 3 needs no text and travels as a plain message with the command as its
    // parameter.
    EXPECT_EQ(console.received, (QStringList{QStringLiteral("copy 2034 10 3456789012"), QStringLiteral("msg 3024 3")}));
    // The console is present here, so the 0 comes from the command being unknown and not from a
    // missing window.
    EXPECT_EQ(rzx.InvokeRealName(7, nullptr, 0), 0);
    EXPECT_TRUE(rzx.IsCardMenuEnabled() && rzx.IsDeregisterEnabled() && rzx.NeedsFocusClick());
}

TEST_F(Vendors, GlwCertificateCodesAndTheHandOffKeepsItsKeyButNotThePassword)
{
    // Codes outside the table fall back to 99, shown by 112, which lies between two known codes,
    // and by 0.
    const QPair<int, int> codes[] = {{111, 11}, {113, 93}, {114, 90}, {123, 91}, {233, 92}, {335, 20},
                                     {414, 94}, {511, 95}, {516, 96}, {112, 99}, {0, 99}};
    for (const auto& c : codes)
        EXPECT_EQ(MapCertificateType(c.first), c.second) << c.first;

    CGLWRealName glw;
    CIdentityInfo target;
    EXPECT_FALSE(glw.ReadNewUser(&target));
    // The leading space in the number and the spaces around and inside the name must vanish from
    // what is read.
    writeHandOff(kGlwHandOffSection, {{QStringLiteral("IDNo"), QStringLiteral(" ") + kCard},
                                      {QStringLiteral("Name"), QStringLiteral(" 张 三 ")},
                                      {QStringLiteral("Password"), QStringLiteral("pw")}});
    ASSERT_TRUE(glw.ReadNewUser(&target));
    EXPECT_EQ(target.GetSerialNum(), kCard);
    EXPECT_EQ(target.GetName(), QStringLiteral("张三"));
    EXPECT_EQ(target.m_nIdType, 11) << "code absent: 111";
    EXPECT_EQ(target.GetPassword(), QStringLiteral("pw"));
    // Cleaning affects only the value read; the profile entry keeps its space and stays in place.
    // Of this hand-off only the password is removed.
    EXPECT_EQ(value(kGlwHandOffSection, QStringLiteral("IDNo")), QStringLiteral(" ") + kCard);
    EXPECT_TRUE(value(kGlwHandOffSection, QStringLiteral("Password")).isEmpty());
}

// Builds a record with the account at byte 9, the certificate code at 75 and a name at 114. The
// zero fill ends each text. The code is copied bytewise because offset 75 is not aligned for an
// int.
QByteArray record101(const QByteArray& account, int code)
{
    QByteArray r(kRealNameRecordSize, '\0');
    std::memcpy(r.data() + 9, account.constData(), size_t(account.size()));
    std::memcpy(r.data() + 75, &code, 4);
    std::memcpy(r.data() + 114, "Name", 4);
    return r;
}

// The terminal starts at byte 146, the address at 162 and the flag at 178, which leaves 16 bytes
// for each of the two texts. A longer one would run into the field after it.
QByteArray record102(const QByteArray& account, const QByteArray& term, const QByteArray& ip, int flag)
{
    QByteArray r(kRealNameRecordSize, '\0');
    std::memcpy(r.data() + 9, account.constData(), size_t(account.size()));
    std::memcpy(r.data() + 146, term.constData(), size_t(term.size()));
    std::memcpy(r.data() + 162, ip.constData(), size_t(ip.size()));
    std::memcpy(r.data() + 178, &flag, 4);
    return r;
}

TEST_F(Vendors, GlwRecordsAnswerBeforeAnyDialog)
{
    CGLWRealName glw;
    // A known member with nothing to activate: 1, the dialog only later.
    EXPECT_EQ(glw.OnDataMessage101(record101(QByteArray(kCardNumber), 335).constData()), 1);
    EXPECT_EQ(glw.Identity().m_nIdType, 20);
    EXPECT_TRUE(m_dialogs->opened.isEmpty());
    glw.OnDeferredUser(0, 0, 0);
    EXPECT_TRUE(opened(kCard));
    // Rejected account: 0.
    EXPECT_EQ(glw.OnDataMessage101(record101(QByteArray(kRefusedCard), 111).constData()), 0);

    // 102 with flag 0: rejected 0, no member 2, activation due 2, else 1.
    EXPECT_EQ(glw.OnDataMessage102(record102(kRefusedCard, "T1", "10.0.0.1", 0).constData()), 0);
    EXPECT_EQ(glw.OnDataMessage102(record102(kUnknownCard, "T1", "10.0.0.1", 0).constData()), 2);
    // This account exists but is due for activation, and shares the answer 2 with an unknown card;
    // the sender cannot tell the two apart.
    EXPECT_EQ(glw.OnDataMessage102(record102("B3002", "T1", "10.0.0.1", 0).constData()), 2);
    EXPECT_EQ(glw.OnDataMessage102(record102(kCardNumber, "T1", "10.0.0.1", 0).constData()), 1);
    EXPECT_TRUE(m_log.contains(QStringLiteral("不往过滤王激活！")));
    // Flag 1: Checkout2 at the center whether or not a terminal is found.
    const int before = m_sim->requestCount(QStringLiteral("Checkout2"));
    EXPECT_EQ(glw.OnDataMessage102(record102(kCardNumber, "T1", "10.0.0.1", 1).constData()), 1);
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("Checkout2")), before + 1);
}

// Command 2 goes to the list window, registered here with both a title and a class name, and
// command 4 to the message form. The list lives in its own block and is out of scope when the form
// is tried.
TEST_F(Vendors, GlwConsoleCommandsFindTheirWindow)
{
    CGLWRealName glw;
    EXPECT_EQ(glw.InvokeRealName(1, nullptr, 0), 0) << "no console";
    {
        TitledWindow list(QStringLiteral("预开户列表"));
        nomi::platform::RegisterWindowClass(list.hwnd, QStringLiteral("TFrmPrepareOpenUser"));
        EXPECT_EQ(glw.InvokeRealName(2, nullptr, 0), 1);
        ASSERT_TRUE(waitFor([&] { return !list.received.isEmpty(); }));
        EXPECT_EQ(list.received.first(), QStringLiteral("msg 3024 2"));
    }
    TitledWindow form(QStringLiteral("MessageForm"));
    EXPECT_EQ(glw.InvokeRealName(4, nullptr, 0), 1);
    ASSERT_TRUE(waitFor([&] { return !form.received.isEmpty(); }));
    EXPECT_EQ(form.received.first(), QStringLiteral("msg 3024 4"));
    // Command 100 gives 0 even though a console window is open.
    EXPECT_EQ(glw.InvokeRealName(100, nullptr, 0), 0);
}

// Helper programs safe to call from the watchdog thread.
struct LockedPrograms : IHelperPrograms {
    std::mutex lock;
    bool running = false;
    bool file = true;
    // Raised on the watchdog thread and read by the test without the lock, hence atomic.
    std::atomic<int> starts{0};
    bool MutexExists(const QString&) override
    {
        std::lock_guard<std::mutex> g(lock);
        return running;
    }
    bool FileExists(const QString&) override
    {
        std::lock_guard<std::mutex> g(lock);
        return file;
    }
    bool Start(const QString& path, const QStringList& arguments) override
    {
        // Other helpers are reported as started but not counted, so that starts reflects the
        // bridge alone.
        if (!path.endsWith(QStringLiteral("/YB2Nomi")))
            return true; // the base's own helpers
        EXPECT_EQ(arguments, QStringList{QStringLiteral("YBWW")});
        ++starts;
        return true;
    }
};

TEST_F(Vendors, YbwwWatchdogRestartsTheBridgeAndCloseStopsIt)
{
    auto programs = std::make_shared<LockedPrograms>();
    // The edges are copied, changed in one member and set again before the implementation is
    // built, so the other replacements of the test base stay in force.
    auto e = realNameEdges();
    e.programs = programs;
    setRealNameEdges(e);
    CYBWWRealName ybww(std::chrono::milliseconds(1));
    EXPECT_TRUE(ybww.BridgePath().endsWith(QStringLiteral("/NomiRealName/YB2Nomi")));
    EXPECT_TRUE(ybww.Open());
    // A single start could come from Open itself; three show that the watchdog keeps trying.
    // MutexExists answers false meanwhile, so each check takes the bridge for stopped. The
    // interval of one millisecond keeps the wait short.
    ASSERT_TRUE(waitFor([&] { return programs->starts >= 3; })) << "restarted while the name is free";
    {
        std::lock_guard<std::mutex> g(programs->lock);
        programs->running = true;
    }
    EXPECT_TRUE(ybww.Close());
    EXPECT_FALSE(ybww.IsWatchdogRunning());
    // Read only after Close has ended the watchdog, so the number can no longer change behind the
    // test's back.
    const int after = programs->starts;
    // The answer 1 means that the bridge is up, not that it was started: the count stays the same.
    EXPECT_EQ(ybww.StartBridge(), 1) << "the bridge runs";
    EXPECT_EQ(programs->starts, after);
    {
        std::lock_guard<std::mutex> g(programs->lock);
        programs->running = false;
        programs->file = false;
    }
    EXPECT_EQ(ybww.StartBridge(), 0) << "missing bridge";
}

TEST_F(Vendors, YbwwHandOff)
{
    CYBWWRealName ybww;
    // No hand-off: nothing, not the previous person.
    EXPECT_EQ(ybww.OnRealNameMsg(0, nullptr, 0), 0);
    EXPECT_TRUE(m_dialogs->opened.isEmpty());
    EXPECT_TRUE(m_log.contains(QStringLiteral("YBWW notification without a hand-off")));

    writeHandOff(kYbwwHandOffSection, {{QStringLiteral("Hc1"), QStringLiteral(" ") + kCard + QStringLiteral(" ")},
                                       {QStringLiteral("Hc2"), QStringLiteral("李 四")},
                                       {QStringLiteral("Hc3"), QStringLiteral(" 男 ")}});
    CIdentityInfo target;
    ASSERT_TRUE(ybww.ReadNewUser(&target));
    // Hc1 supplies both the serial number and the id number, trimmed at both ends. The name loses
    // its inner space, and the sex text is trimmed before it is matched and gives 0.
    EXPECT_EQ(target.GetSerialNum(), kCard);
    EXPECT_EQ(target.GetIdNumber(), kCard);
    EXPECT_EQ(target.GetName(), QStringLiteral("李四"));
    EXPECT_EQ(target.m_nSex, 0);
    EXPECT_EQ(target.m_nIdType, 11);
    // The result is 0 although a dialog opens, the same as without a hand-off, so only the dialog
    // list shows the difference. The entry read above is still there for this second reading.
    EXPECT_EQ(ybww.OnRealNameMsg(0, nullptr, 0), 0);
    EXPECT_TRUE(opened(kCard));
    EXPECT_FALSE(value(kYbwwHandOffSection, QStringLiteral("Hc1")).isEmpty()) << "the key is never deleted";
}

} // namespace
