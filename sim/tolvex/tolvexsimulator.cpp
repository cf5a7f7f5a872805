/*
 * Plays a card issuer for the code that talks to one. Bytes from the pseudo-terminal or HID socket
 * are gathered into frames whose length follows from the first byte, respond() runs each through
 * handle(), and the resulting writes go back on the port they came from. One serving thread,
 * driven by HidDeviceServer callbacks, does the port work, while control lines may come in on that
 * thread or another. The mutex therefore guards the issuer's state, and requests that touch the
 * ports are passed to the serving thread through pendingEvents and unplugWanted. start() must load
 * the fixture and open the ports before that thread runs.
 */
#include "sim/tolvex/tolvexsimulator.h"

#include "sim/hidserver/hidserver.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace nomi::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The issuer's own identity answer text and its USB identity.
constexpr char kIdentity[] = "NOMI-TOLVEX-ISSUER";
constexpr std::uint16_t kVendor = 0x10C4;
constexpr std::uint16_t kProduct = 0x8427;
// Input reports of 64 bytes (ID 1, 63 data), output reports of 17 (ID 2, 16 data).
constexpr std::uint8_t kReportDescriptor[] = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,              // vendor page, application
    0x85, 0x01, 0x75, 0x08, 0x95, 0x3F, 0x09, 0x01, 0x81, 0x02,  // input: ID 1, 63 bytes
    0x85, 0x02, 0x95, 0x10, 0x09, 0x01, 0x91, 0x02,        // output: ID 2, 16 bytes
    0xC0};
constexpr std::size_t kInputReportLength = 64;
constexpr std::size_t kOutputReportLength = 17;

// Each block of up to 32 bytes starts from zero; before a byte is added, the running value is
// rotated left by one bit, so order within a block matters. The block values are then summed
// modulo 2^32. For the bytes 07 05 this gives 7, then 14 + 5 = 19, sent as 00 00 00 13.
std::uint32_t checksum(const std::uint8_t* p, std::size_t n) {
    std::uint32_t total = 0;
    for (std::size_t block = 0; block < n; block += 32) {
        std::uint32_t v = 0;
        for (std::size_t i = block; i < n && i < block + 32; ++i)
            v = ((v << 1) | (v >> 31)) + p[i];
        total += v;
    }
    return total;
}

// Reads four bytes, highest first, the reverse of put32. The casts come before the shifts because
// a byte of 0x80 or more shifted by 24 would not fit a signed int. The caller must have four bytes
// at p.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

void put32(Bytes& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> s));
}

// Two uppercase digits per byte with no separators, the form in which the frames, reports and
// memory control lines show bytes.
std::string hex(const std::uint8_t* p, std::size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

struct Card {
    // The key for the lay command, which reads one whitespace-delimited word, so a name with a
    // space cannot be laid that way.
    std::string name;
    // Goes out as one byte for the first three digits and a big-endian 32-bit number for the other
    // ten. "0010000000258" becomes 01 and 00 00 01 02. To arrive unchanged, the first part must be
    // at most 255 and the second at most 4294967295.
    std::string idCard;  // 13 digits
    // Starts as zeros, so bytes that the fixture leaves out read as 0.
    std::array<std::uint8_t, 256> memory{};
};

// Applied in respond(). UnplugOnFrame resets itself to None when it strikes; the others stay in
// force until another fault line replaces them.
enum class Fault { None, Silent, WrongAck, SplitAck, BadChecksum, Partial, WrongIdentity, UnplugOnFrame };

} // namespace

// The mutex guards the issuer's fields, the records and unplugWanted. The server's callbacks
// capture this, so the object must keep its address, which holding it through a unique_ptr
// ensures.
struct TolvexSimulator::State {
    std::mutex mutex;
    std::condition_variable changed;

    // Issuer.
    std::uint16_t version = 0x0705;
    std::uint16_t keyWord = 0x5A3C;
    std::vector<Card> cards;
    // Index into cards, -1 when no card lies on the issuer. Cards are added while the fixture
    // loads and not removed later, so an index stays valid.
    int laid = -1;
    Fault fault = Fault::None;
    // When not 0, replaces the status of each acknowledgement; see respond().
    int status = 0;
    bool insertMessages = true;  // card-arrival frames on (0xCF turns them off)
    int refuseWriteIn = 0;  // the n-th memory write from now is refused
    std::uint8_t refuseWriteStatus = 0;
    Bytes pendingEvents;    // event frames the serving thread sends next
    std::vector<std::string> frames;
    std::vector<std::string> reports;

    // Ports (owned by the serving thread once started).
    int ptyMaster = -1;
    int ptySlave = -1;
    std::string ptyName;
    Bytes serialInput;
    int hidListen = -1;
    int hidClient = -1;
    std::string hidPath;
    Bytes hidFrame;
    // Set under the mutex by a control line or by the unplug fault, and cleared by unplug() once
    // the ports are closed. A control call on another thread waits for that clearing.
    bool unplugWanted = false;
    HidDeviceServer server{HidDeviceServer::Device{
        [this] { return descriptors(); }, [this](int fd) { readable(fd); }, [this] { woken(); },
        [this](const std::string& line) { return control(line); }}};

    // ---- the issuer -----------------------------------------------------

    std::size_t frameLength(std::uint8_t command) const {
        // Lengths count the command byte and the check value. 0 marks an unknown command, which
        // serialBytes() skips byte by byte and hidReport() drops.
        switch (command) {
        case 0xAB: case 0xC2: return 1;
        case 0xAA: case 0xCF: return 6;
        case 0xC3: case 0xC7: return 9;
        case 0xC5: return version >= 0x0406 ? 16 : 9;
        case 0xC1: return 16;
        case 0xC6: case 0xC9: return 17;
        case 0xC8: return 37;
        case 0xD4: return 7;
        case 0xD5: return 39;
        default: return 0;
        }
    }

    // Checks the frame's check value; false when it is wrong.
    bool frameChecks(const Bytes& f) const {
        // Needs a frame of exactly frameLength() bytes, since the offsets below are not checked
        // again. The commands of one byte return first, because f.size() - 5 would wrap around for
        // them.
        const std::uint8_t c = f[0];
        switch (c) {
        case 0xAB: case 0xC2: return true;
        case 0xAA: case 0xCF: return be32(&f[2]) == f[1];  // our scramble keeps the value
        case 0xD4: return be32(&f[3]) == checksum(&f[1], 2);
        // Covers position, length and the full 32 data bytes, even when the length byte asks for
        // fewer to be written.
        case 0xD5: return be32(&f[35]) == checksum(&f[1], 34);
        // The last four bytes hold the value for all between them and the command byte. In a
        // nine-byte frame that is the checksum of bytes 1 to 4, compared with bytes 5 to 8.
        default: return be32(&f[f.size() - 4]) == checksum(&f[1], f.size() - 5);
        }
    }

    Card* card() { return laid >= 0 ? &cards[static_cast<std::size_t>(laid)] : nullptr; }

    // The acknowledgement status and the answer (without its checksum).
    std::uint8_t handle(const Bytes& f, Bytes& answer) {
        // Runs with the mutex held by respond(). Status 1 is success, 8 a wrong check value, 19 no
        // card laid and 2 a memory range out of bounds. The check comes first, so a damaged frame
        // changes nothing.
        if (!frameChecks(f))
            return 8;
        Card* c = card();
        switch (f[0]) {
        case 0xAB:
            answer = {static_cast<std::uint8_t>(version >> 8), static_cast<std::uint8_t>(version)};
            return 1;
        case 0xAA: {
            if (!c)
                return 19;
            // Thirteen bytes, with the number in bytes 3 to 7 and zeros elsewhere. The conversions
            // below cannot throw, because loadFixture() accepts nothing but 13 digits.
            answer.assign(13, 0);
            const std::string& id = c->idCard;
            answer[3] = static_cast<std::uint8_t>(std::stoul(id.substr(0, 3)));
            const auto number = static_cast<std::uint32_t>(std::stoull(id.substr(3)));
            for (int i = 0; i < 4; ++i)
                answer[4 + i] = static_cast<std::uint8_t>(number >> (24 - 8 * i));
            return 1;
        }
        case 0xC2:
            if (!c)
                return 19;
            // Memory 48 to 178, then 8 to 14 from 0x0405 (before it, four
            // bytes nobody reads).
            answer.assign(c->memory.begin() + 48, c->memory.begin() + 179);
            if (version >= 0x0405)
                answer.insert(answer.end(), c->memory.begin() + 8, c->memory.begin() + 15);
            else
                answer.insert(answer.end(), 4, 0);
            return 1;
        case 0xD4: {
            if (!c)
                return 19;
            // At most 32 bytes, and the range may end at the last byte of the memory but not pass
            // it: position 250 allows length 6, while length 7 gets status 2.
            const std::size_t pos = f[1], len = f[2];
            if (len < 1 || len > 32 || pos + len > 256)
                return 2;
            answer.assign(c->memory.begin() + static_cast<long>(pos), c->memory.begin() + static_cast<long>(pos + len));
            return 1;
        }
        case 0xD5: {
            if (!c)
                return 19;
            const std::size_t pos = f[1], len = f[2];
            if (len < 1 || len > 32 || pos + len > 256)
                return 2;
            // Counts just the writes that passed the checks above. With a count of 2 the first
            // write goes through (2 to 1) and the second is refused (1 to 0) with memory
            // untouched; after that the count rests at 0 and writes succeed again.
            if (refuseWriteIn > 0 && --refuseWriteIn == 0)
                return refuseWriteStatus;
            std::copy(f.begin() + 3, f.begin() + 3 + static_cast<long>(len), c->memory.begin() + static_cast<long>(pos));
            return 1;
        }
        case 0xC9:
            if (!c)
                return 19;
            std::copy(f.begin() + 1, f.begin() + 13, c->memory.begin() + 64);  // PSK and card ID
            return 1;
        case 0xCF:
            insertMessages = f[1] != 0;
            return 1;
        default:  // the card commands: the issuer needs a card
            return c ? 1 : 19;
        }
    }

    // Everything the issuer sends back for one frame, as separate writes.
    std::vector<Bytes> respond(const Bytes& f) {
        // Held for the whole exchange, so a control line from another thread cannot change the
        // card, version or fault halfway through. The sending, with its pauses, happens later in
        // answer() without the lock.
        std::lock_guard lock(mutex);
        frames.push_back(hex(f.data(), f.size()));
        changed.notify_all();
        // The frame is recorded, but gets no reply. The flag set here makes answer() close the
        // ports as soon as this call has returned and released the mutex.
        if (fault == Fault::UnplugOnFrame) {
            fault = Fault::None;
            unplugWanted = true;
            return {};
        }
        // Returns before handle(), so a silenced write does not reach the card's memory, unlike
        // the faults below, which spoil the reply after the command has taken effect.
        if (fault == Fault::Silent)
            return {};
        Bytes answer;
        std::uint8_t st = handle(f, answer);
        // The command has already run, so a write still changes memory although the library is
        // told another status. The answer is dropped even for a forced status of 1.
        if (status != 0) {
            st = static_cast<std::uint8_t>(status);
            answer.clear();
        }
        // Flipping the lowest bit acknowledges a different command, for example 0xC3 as 0xC2.
        const std::uint8_t echo = fault == Fault::WrongAck ? static_cast<std::uint8_t>(f[0] ^ 0x01) : f[0];
        std::vector<Bytes> writes;
        const Bytes ack{0xFA, echo, st, 0xAB};
        if (fault == Fault::SplitAck) {
            writes.push_back({ack[0], ack[1]});
            writes.push_back({ack[2], ack[3]});
        } else {
            writes.push_back(ack);
        }
        if (st == 1 && !answer.empty()) {
            Bytes out = answer;
            // Off by one is enough to make the check fail while the length and the answer bytes
            // stay right.
            put32(out, checksum(answer.data(), answer.size()) + (fault == Fault::BadChecksum ? 1 : 0));
            if (fault == Fault::Partial)
                out.resize(out.size() / 2);
            writes.push_back(out);
            // From version 0x0600 the version query gets a third write: 18 identity bytes, two of
            // key word and four of checksum, 24 in all. The constant's terminating zero is left
            // out.
            if (f[0] == 0xAB && version >= 0x0600) {
                Bytes id(kIdentity, kIdentity + 18);
                // Turns the leading N into n before the checksum is formed, so the text is wrong
                // but its check value still fits.
                if (fault == Fault::WrongIdentity)
                    id[0] ^= 0x20;
                id.push_back(static_cast<std::uint8_t>(keyWord >> 8));
                id.push_back(static_cast<std::uint8_t>(keyWord));
                put32(id, checksum(id.data(), id.size()));
                writes.push_back(id);
            }
        }
        return writes;
    }

    // ---- ports ------------------------------------------------------------

    void sendSerial(const Bytes& b) {
        // A failed write is ignored, as is a port that is not open; the library then simply sees
        // no reply.
        if (ptyMaster >= 0 && ::write(ptyMaster, b.data(), b.size()) < 0) {
        }
    }

    void sendHid(const Bytes& b) {
        for (std::size_t at = 0; at < b.size() && hidClient >= 0;) {
            // A report has 64 bytes, of which the ID and the count take two, leaving 62 for data.
            // A 142-byte answer therefore goes out as 62, 62 and 18 bytes, the last report padded
            // with zeros.
            const std::size_t n = std::min(b.size() - at, kInputReportLength - 2);
            Bytes packet(1 + kInputReportLength, 0);
            // The socket's own packet letter stands before the report and is not part of its 64
            // bytes.
            packet[0] = 'I';
            packet[1] = 0x01;
            packet[2] = static_cast<std::uint8_t>(n);
            std::memcpy(packet.data() + 3, b.data() + at, n);
            ::send(hidClient, packet.data(), packet.size(), MSG_NOSIGNAL);
            at += n;
        }
    }

    void answer(const std::vector<Bytes>& writes, bool viaHid) {
        for (std::size_t i = 0; i < writes.size(); ++i) {
            viaHid ? sendHid(writes[i]) : sendSerial(writes[i]);
            // A split acknowledgement's second half, and the answer after
            // the acknowledgement, come a moment later.
            if (i + 1 < writes.size())
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        // Reached on the serving thread after an unplug fault. The mutex must be free here,
        // because unplug() locks it.
        if (unplugWanted)
            unplug();
    }

    void serialBytes(const std::uint8_t* p, std::size_t n) {
        serialInput.insert(serialInput.end(), p, p + n);
        while (!serialInput.empty()) {
            const std::size_t len = frameLength(serialInput[0]);
            // Dropping one byte at a time finds the next known command after noise: 00 AB loses
            // the 00 and then answers AB.
            if (len == 0) {
                serialInput.erase(serialInput.begin());
                continue;
            }
            // The rest of the frame has not come yet; the bytes stay in serialInput for the next
            // read.
            if (serialInput.size() < len)
                return;
            const Bytes f(serialInput.begin(), serialInput.begin() + static_cast<long>(len));
            // Removed before answering, so the loop goes on with the next frame if several came in
            // one read.
            serialInput.erase(serialInput.begin(), serialInput.begin() + static_cast<long>(len));
            answer(respond(f), false);
        }
    }

    void hidReport(const std::uint8_t* r, std::size_t n) {
        {
            std::lock_guard lock(mutex);
            // Recorded before the checks, so malformed reports show up in the reports list too.
            reports.push_back(hex(r, n));
        }
        if (n < 5 || r[0] != 0x02)
            return;
        // After the ID and one byte that is not looked at come the frame's total length, this
        // piece's offset and its size. A 17-byte report leaves room for 12 data bytes, so a
        // 39-byte memory write needs pieces at 0, 12, 24 and 36, the last with 3 bytes.
        const std::size_t total = r[2], offset = r[3], chunk = std::min<std::size_t>(r[4], 12);
        if (offset == 0)
            hidFrame.clear();
        // A piece that is lost, repeated or shorter than it claims voids the whole frame, and
        // collecting starts again with a piece at offset 0.
        if (offset != hidFrame.size() || 5 + chunk > n) {
            hidFrame.clear();
            return;
        }
        hidFrame.insert(hidFrame.end(), r + 5, r + 5 + chunk);
        if (hidFrame.size() == total && total > 0) {
            // Copied and cleared before answering, so the next frame starts empty. A frame whose
            // total does not match its command's length is dropped without a reply.
            const Bytes f = hidFrame;
            hidFrame.clear();
            if (frameLength(f[0]) == f.size())
                answer(respond(f), true);
        }
    }

    // Closes both ports for good, as nothing here reopens them. Calling it again is harmless
    // because closed descriptors are set to -1. The caller must not hold the mutex.
    void unplug() {
        if (hidClient >= 0)
            ::close(hidClient);
        if (hidListen >= 0)
            ::close(hidListen);
        if (!hidPath.empty())
            ::unlink(hidPath.c_str());
        hidClient = hidListen = -1;
        if (ptyMaster >= 0)
            ::close(ptyMaster);
        if (ptySlave >= 0)
            ::close(ptySlave);
        ptyMaster = ptySlave = -1;
        // Taken after the ports are closed, so whoever waits in control() for unplugWanted to
        // clear finds them gone when it wakes.
        std::lock_guard lock(mutex);
        unplugWanted = false;
        changed.notify_all();
    }

    // The event frame of that code; for a card arrival on issuers 0x0703
    // to 0x07FF the card's proximity number follows in nine bytes.
    Bytes eventFrame(std::uint8_t code) {
        // Reads the laid card and the version, so the mutex must be held. For the number
        // 0010000000258 an arrival reads FA FE 01 AB, then 01 00 00 01 02 and four zeros.
        Bytes b{0xFA, 0xFE, code, 0xAB};
        const Card* c = card();
        if (code == 1 && c && version > 0x0702 && version < 0x0800) {
            b.push_back(static_cast<std::uint8_t>(std::stoul(c->idCard.substr(0, 3))));
            put32(b, static_cast<std::uint32_t>(std::stoull(c->idCard.substr(3))));
            put32(b, 0);
        }
        return b;
    }

    void sendPendingEvents() {
        Bytes out;
        {
            std::lock_guard lock(mutex);
            // Takes all queued bytes at once and sends them after the lock is released, so a slow
            // port does not hold up control lines. Events go to both ports, unlike answers.
            out.swap(pendingEvents);
        }
        if (out.empty())
            return;
        sendSerial(out);
        sendHid(out);
    }

    // ---- control ------------------------------------------------------------

    std::vector<std::string> control(const std::string& line) {
        std::istringstream in(line);
        std::string verb, arg;
        in >> verb >> arg;
        // A unique_lock, because laying a card, sending an event and unplugging have to release it
        // partway. Error returns leave early and carry no closing "end" line.
        std::unique_lock lock(mutex);
        std::vector<std::string> out;
        if (verb == "lay") {
            // The first card of that name wins.
            auto it = std::find_if(cards.begin(), cards.end(), [&](const Card& c) { return c.name == arg; });
            if (it == cards.end())
                return {"error: no card " + arg};
            // Set before the event is built, since eventFrame() takes the number from the laid
            // card.
            laid = static_cast<int>(it - cards.begin());
            if (version > 0x0406 && insertMessages)
                queueEvent(lock, eventFrame(1));
        } else if (verb == "event") {
            queueEvent(lock, eventFrame(static_cast<std::uint8_t>(std::atoi(arg.c_str()))));
        } else if (verb == "corrupt" || verb == "poke") {
            // corrupt <position>: flips its bits; poke <position> <hex byte>.
            std::string value;
            in >> value;
            Card* c = card();
            const int position = std::atoi(arg.c_str());
            if (!c || position < 0 || position > 255)
                return {"error: no card laid or no such position"};
            c->memory[static_cast<std::size_t>(position)] =
                verb == "poke" ? static_cast<std::uint8_t>(std::strtoul(value.c_str(), nullptr, 16))
                               : static_cast<std::uint8_t>(~c->memory[static_cast<std::size_t>(position)]);
        } else if (verb == "refusewrite") {
            // refusewrite <n> <status>: the n-th memory write from now.
            std::string value;
            in >> value;
            refuseWriteIn = std::atoi(arg.c_str());
            refuseWriteStatus = static_cast<std::uint8_t>(std::atoi(value.c_str()));
        } else if (verb == "memory") {
            Card* c = card();
            if (!c)
                return {"error: no card laid"};
            out.push_back(hex(c->memory.data(), c->memory.size()));
        } else if (verb == "remove") {
            // Sends no event; the next command that needs a card gets status 19.
            laid = -1;
        } else if (verb == "fault") {
            static const std::map<std::string, Fault> names = {
                {"none", Fault::None}, {"silent", Fault::Silent}, {"wrongack", Fault::WrongAck},
                {"splitack", Fault::SplitAck}, {"badchecksum", Fault::BadChecksum}, {"partial", Fault::Partial},
                {"wrongidentity", Fault::WrongIdentity}, {"unplug", Fault::UnplugOnFrame}};
            const auto it = names.find(arg);
            if (it == names.end())
                return {"error: no fault " + arg};
            fault = it->second;
        } else if (verb == "status") {
            status = std::atoi(arg.c_str());
        } else if (verb == "version") {
            version = static_cast<std::uint16_t>(std::strtoul(arg.c_str(), nullptr, 16));
        } else if (verb == "unplug") {
            unplugWanted = true;
            // On the serving thread the work must be done right here: waiting for that same thread
            // would never end. The lock is released because unplug() takes it.
            if (server.onServingThread()) {
                lock.unlock();
                unplug();
                lock.lock();
            } else {
                server.wake('u');
                // Each received frame also signals this condition, so the predicate decides
                // whether the unplugging is really done.
                changed.wait(lock, [this] { return !unplugWanted; });
            }
        } else if (verb == "frames") {
            out = frames;
        } else if (verb == "reports") {
            out = reports;
        } else if (verb == "clear") {
            frames.clear();
            reports.clear();
        } else {
            return {"error: unknown command " + verb};
        }
        out.push_back("end");
        return out;
    }

    // Hands event bytes to the serving thread (or sends them at once when
    // the control line came in on that thread).
    void queueEvent(std::unique_lock<std::mutex>& lock, const Bytes& frame) {
        // Needs the lock held and returns with it held, though it may be released in between.
        // Appending keeps events in order, and several queued before the thread wakes go out
        // together.
        pendingEvents.insert(pendingEvents.end(), frame.begin(), frame.end());
        if (server.onServingThread()) {
            lock.unlock();
            sendPendingEvents();
            lock.lock();
        } else {
            server.wake('e');
        }
    }

    // ---- the serving thread -------------------------------------------------

    std::vector<int> descriptors() const {
        // Closed ports are left out, so after unplug() the list is empty. The terminal's other end
        // is just kept open and not read.
        std::vector<int> fds;
        for (int fd : {ptyMaster, hidListen, hidClient})
            if (fd >= 0)
                fds.push_back(fd);
        return fds;
    }

    // Gets no hint which request woke it, so it looks at both. The flag is copied under the lock
    // and acted on after it, because unplug() locks again. Events queued alongside an unplug find
    // no port left and are lost.
    void woken() {
        bool wanted;
        {
            std::lock_guard lock(mutex);
            wanted = unplugWanted;
        }
        if (wanted)
            unplug();
        sendPendingEvents();
    }

    void readable(int fd) {
        if (fd == ptyMaster) {
            std::uint8_t buffer[256];
            const ssize_t n = ::read(ptyMaster, buffer, sizeof buffer);
            if (n > 0)
                serialBytes(buffer, static_cast<std::size_t>(n));
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else if (fd == hidListen) {
            const int client = ::accept4(hidListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                // One HID client at a time: a newcomer replaces the current one, and a
                // half-collected frame of the old one is dropped so that it cannot mix with new
                // pieces.
                if (hidClient >= 0)
                    ::close(hidClient);
                hidClient = client;
                hidFrame.clear();
                // The report descriptor is the first packet a client gets, ahead of any input
                // report.
                Bytes packet{'D'};
                packet.insert(packet.end(), std::begin(kReportDescriptor), std::end(kReportDescriptor));
                ::send(hidClient, packet.data(), packet.size(), MSG_NOSIGNAL);
            }
        } else if (fd == hidClient) {
            std::uint8_t buffer[512];
            // Each receive is taken as one whole packet, the first byte being its letter; packets
            // other than 'O' are ignored. End of connection and errors both free the place for the
            // next client.
            const ssize_t n = ::recv(hidClient, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ::close(hidClient);
                hidClient = -1;
            } else if (buffer[0] == 'O') {
                hidReport(buffer + 1, static_cast<std::size_t>(n - 1));
            }
        }
    }

    // Runs before the serving thread exists, so it takes no lock. error must not be null, which
    // start() sees to.
    bool loadFixture(const std::string& path, std::string* error) {
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly)) {
            *error = "cannot read " + path;
            return false;
        }
        QJsonParseError parseError;
        const QJsonObject root = QJsonDocument::fromJson(file.readAll(), &parseError).object();
        if (parseError.error != QJsonParseError::NoError) {
            *error = path + ": " + parseError.errorString().toStdString();
            return false;
        }
        // The version and key word must be JSON strings of hex digits, such as "0705"; a JSON
        // number would read as an empty string and give 0.
        if (root.contains(QStringLiteral("version")))
            version = static_cast<std::uint16_t>(root.value(QStringLiteral("version")).toString().toUInt(nullptr, 16));
        if (root.contains(QStringLiteral("keyWord")))
            keyWord = static_cast<std::uint16_t>(root.value(QStringLiteral("keyWord")).toString().toUInt(nullptr, 16));
        for (const QJsonValue& value : root.value(QStringLiteral("cards")).toArray()) {
            const QJsonObject o = value.toObject();
            Card c;
            c.name = o.value(QStringLiteral("name")).toString().toStdString();
            c.idCard = o.value(QStringLiteral("idCard")).toString().toStdString();
            if (c.idCard.size() != 13 || c.idCard.find_first_not_of("0123456789") != std::string::npos) {
                *error = path + ": card " + c.name + " needs a 13-digit idCard";
                return false;
            }
            const QByteArray memory =
                QByteArray::fromHex(o.value(QStringLiteral("memory")).toString().toLatin1());
            // Shorter hex leaves the remaining bytes zero, and anything past 256 bytes is cut off.
            std::copy_n(memory.constData(), std::min<qsizetype>(memory.size(), 256), c.memory.begin());
            cards.push_back(c);
        }
        const QString laidName = root.value(QStringLiteral("laid")).toString();
        // The last card of that name wins here, unlike in the lay command, and an unknown name
        // leaves no card laid. No arrival event is queued for it.
        for (std::size_t i = 0; i < cards.size(); ++i)
            if (QString::fromStdString(cards[i].name) == laidName)
                laid = static_cast<int>(i);
        return true;
    }
};

TolvexSimulator::TolvexSimulator() : d(std::make_unique<State>()) {}

TolvexSimulator::~TolvexSimulator() { stop(); }

bool TolvexSimulator::start(const TolvexSimOptions& options, std::string* error) {
    std::string scratch;
    if (error == nullptr)
        error = &scratch;
    if (!options.fixture.empty() && !d->loadFixture(options.fixture, error))
        return false;
    // Prepared before the ports and the thread, because control lines from other threads reach the
    // serving thread through wake().
    if (!d->server.openWakePipe(error))
        return false;
    if (options.pty) {
        d->ptyMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (d->ptyMaster < 0 || ::grantpt(d->ptyMaster) != 0 || ::unlockpt(d->ptyMaster) != 0) {
            *error = "no pseudo-terminal";
            return false;
        }
        // Copied at once, since ptsname() returns a static buffer that a later call may overwrite.
        d->ptyName = ::ptsname(d->ptyMaster);
        // Our own end of the line keeps the terminal from hanging up between
        // the library's opens, and sets it raw from the start.
        d->ptySlave = ::open(d->ptyName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios tio{};
        if (d->ptySlave >= 0 && ::tcgetattr(d->ptySlave, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(d->ptySlave, TCSANOW, &tio);
        }
        termios master{};
        if (::tcgetattr(d->ptyMaster, &master) == 0) {
            ::cfmakeraw(&master);
            ::tcsetattr(d->ptyMaster, TCSANOW, &master);
        }
    }
    if (!options.hidFolder.empty()) {
        d->hidListen = ListenOnHidSocket(options, kVendor, kProduct, 4, &d->hidPath, error);
        if (d->hidListen < 0)
            return false;
    }
    if (!options.controlPath.empty() && !d->server.listenForControl(options.controlPath, 4, error))
        return false;
    // Last, because from here on the ports belong to the serving thread.
    d->server.start();
    return true;
}

// Closes the ports through the same unplug() as the control line, which also removes the HID
// socket's path.
void TolvexSimulator::stop() { d->server.stop([this] { d->unplug(); }); }

// Empty when no pseudo-terminal was asked for; unplugging leaves the old path in place.
std::string TolvexSimulator::ptyPath() const { return d->ptyName; }

std::string TolvexSimulator::hidSocketPath() const { return d->hidPath; }

std::vector<std::string> TolvexSimulator::control(const std::string& line) { return d->control(line); }

} // namespace nomi::sim
