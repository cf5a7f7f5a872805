// A card laid on the simulated issuer reaches the member dialog: the issuer
// library's arrival message 1225 to the main window, the base's read of the
// card number and the member flow at the simulated center.

#include "realnamefixture.h"

#include "platform/winmsg/winmsg.h"
#include "app/realnameparts.h"
#include "sim/tolvex/tolvexsimulator.h"

#include <QTemporaryDir>

#include <cstdlib>

using namespace nomi::realname;
using namespace realnametest;

namespace {

class CardArrival : public RealNameTest {
protected:
    // Sends one command to the simulator, whose answer must finish with the line "end". A failed
    // ASSERT leaves only this function, and the test itself goes on.
    void control(const std::string& line)
    {
        const auto answer = m_issuer.control(line);
        ASSERT_FALSE(answer.empty());
        ASSERT_EQ(answer.back(), "end") << line;
    }

    nomi::sim::TolvexSimulator m_issuer;
    QTemporaryDir m_hid;
};

// The frame's 1225 handler with a window of its own.
struct ArrivalWindow : nomi::realname::IRealNameDesk {
    std::shared_ptr<FakeDesk> inner;
    uint32_t handle = 0;
    uint32_t MainWindowHandle() override { return handle; }
    void BringForward(bool raise) override { inner->BringForward(raise); }
    bool MainWindowEnabled() override { return true; }
    void ShowNetId(const QString& account) override { inner->ShowNetId(account); }
    bool IsMemberOnline(int memberId) override { return inner->IsMemberOnline(memberId); }
    QString FindOnlineAccount(const QString& account) override { return inner->FindOnlineAccount(account); }
    bool IsOnlineLocalUser(const QString& account) override { return inner->IsOnlineLocalUser(account); }
    void ReAddMember(int memberId, const CBalanceNewMethod& balance) override { inner->ReAddMember(memberId, balance); }
    void SpeakActivation(int total, bool birthday) override { inner->SpeakActivation(total, birthday); }
    void SpeakBalance(int total) override { inner->SpeakBalance(total); }
};

} // namespace

TEST_F(CardArrival, LaidCardsOpenTheCreditDialogOfTheirMemberOrTheRegistration)
{
    ASSERT_TRUE(m_hid.isValid());
    // The simulator and the environment variable below are given the same temporary folder, which
    // is where the two sides meet.
    nomi::sim::TolvexSimOptions options;
    options.fixture = NOMI_DEMO_TOLVEX;
    options.hidFolder = m_hid.path().toStdString();
    std::string error;
    ASSERT_TRUE(m_issuer.start(options, &error)) << error;
    ::setenv("NOMI_HID_SOCKET_DIR", options.hidFolder.c_str(), 1);

    QObject owner;
    // Declared before the window because the handler captures it by reference; it is still null
    // until the edges are in place, hence the check in the handler.
    std::unique_ptr<CRealName> realName;
    const auto window = nomi::platform::RegisterWindow(&owner, [&](nomi::platform::UINT msg, nomi::platform::WPARAM,
                                                                   nomi::platform::LPARAM) -> nomi::platform::LRESULT {
        if (msg == 1225 && realName)
            realName->OnCardArrived();
        return 0;
    });
    auto desk = std::make_shared<ArrivalWindow>();
    desk->inner = m_desk;
    desk->handle = uint32_t(window);
    // Starts from the fixture's edges, so dialogs and log keep recording while only the reader and
    // the desk are exchanged. This comes before CRealName is created and opened.
    RealNameEdges edges = realNameEdges();
    edges.reader = ProgramRealNameEdges(m_dir.path()).reader; // the issuer library
    edges.desk = desk;
    setRealNameEdges(edges);
    m_settings->SetUseOurReader(1);
    m_settings->SetOperationAfterSwipingCard(1);

    realName = std::make_unique<CRealName>(0);
    ASSERT_TRUE(realName->Open());
    ASSERT_TRUE(realName->Implementation()->IsReaderOpen()) << m_log.join(u'\n').toStdString();

    control("lay demo");
    // The arrival comes as a window message, so the event loop has to run before a dialog can be
    // recorded.
    ASSERT_TRUE(waitFor([&] { return !m_dialogs->opened.isEmpty(); }));
    EXPECT_EQ(m_dialogs->opened, QStringList{QStringLiteral("162:0050000066051")});

    // The first card is taken off before the next is laid. The guest's number belongs to no
    // member, so the second entry is a registration (160) instead of a credit dialog (162).
    control("remove");
    control("lay guest");
    ASSERT_TRUE(waitFor([&] { return m_dialogs->opened.size() == 2; }));
    EXPECT_EQ(m_dialogs->opened.last(), QStringLiteral("160:0120001234567"));
    ASSERT_EQ(m_dialogs->registered.size(), 1);
    EXPECT_EQ(m_dialogs->registered.first().m_nIdType, 99);

    // The object is closed and destroyed while its window still exists; the window goes last.
    realName->Close();
    realName.reset();
    nomi::platform::UnregisterWindow(window);
    ::unsetenv("NOMI_HID_SOCKET_DIR");
}
