// The member card's memory as the issuer keeps it: wRead decodes the read
// command's image into its 21 texts, checking and repairing the blocks;
// wWriteCardData writes the chosen blocks with wWrite42; the custom area is
// read and written with its own checksum.

#include "devices/tolvex/issuer.h"

#include "devices/tolvex/resultcodes.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace nomi::tolvex {

namespace {

// Layout of the card memory (byte positions).
constexpr int kLongNumber = 8;       // 8-13 number, 14 XOR
constexpr int kMemberBlock = 48;     // 48-59 data, 60-63 checksum
constexpr int kCardIdBlock = 72;     // 72-75 card ID, 76-79 checksum
constexpr int kValueMarker = 80;     // 0xBE valid
constexpr int kValueSum = 99;        // 16-bit checksum of 81-98
constexpr int kRecord1 = 101;        // 101-110 record, 111-112 checksum
constexpr int kRecord2 = 113;        // the same 12 bytes again
constexpr int kType1 = 128;          // 0xB1 valid
constexpr int kType2 = 160;          // 0xB2 valid
constexpr int kCustom = 184;         // 184-199 custom, 200-201 checksum
constexpr int kMemberCopy = 240;     // copy of 48-56, 249-252 checksum

constexpr std::uint8_t kValueValid = 0xBE;
constexpr std::uint8_t kType1Valid = 0xB1;
constexpr std::uint8_t kType2Valid = 0xB2;
constexpr std::uint8_t kErased = 0xFF;

// Read refuses versions from 0x0600 on, while WriteCardData needs at least 0x0409. From 0x0405 the
// read image also carries the long number.
constexpr std::uint16_t kReadBelow = 0x0600;
constexpr std::uint16_t kLongReadFrom = 0x0405;
constexpr std::uint16_t kWriteFrom = 0x0409;
// Read uses the first 131 bytes of either image as card positions 48-178. In the 138-byte image
// the last 7 bytes are positions 8-14.
constexpr std::size_t kShortImage = 135;
constexpr std::size_t kLongImage = 138;

// The largest number that fits the six bytes at 8-13: 281474976710655.
constexpr std::int64_t kLongNumberLimit = (std::int64_t{1} << 48) - 1;

// Big-endian value of up to four bytes: 01 02 gives 258. With more than four, the leading bytes
// would be shifted out.
std::uint32_t be(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Stores the low bytes big-endian and drops higher bits without notice: 0x12345678 in three bytes
// becomes 34 56 78.
void putBe(std::uint8_t* p, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
}

std::uint16_t sum16(const std::uint8_t* p, std::size_t n) { return static_cast<std::uint16_t>(Checksum(p, n)); }

std::uint8_t xorOf(const std::uint8_t* p, int n) {
    std::uint8_t x = 0;
    for (int i = 0; i < n; ++i)
        x ^= p[i];
    return x;
}

// The value block's stored checksum fits the block itself, or the block
// followed by some trailing byte (its low 16 bits or its bits 8 to 23).
bool valueBlockValid(const std::uint8_t* memory) {
    const std::uint32_t stored = be(memory + kValueSum, 2);
    if (sum16(memory + 81, 18) == stored)
        return true;
    // The value of the trailing byte is not known here, so all 256 are tried, each with a full
    // checksum over 19 bytes.
    std::uint8_t block[19];
    std::memcpy(block, memory + 81, 18);
    for (int p = 0; p < 256; ++p) {
        block[18] = static_cast<std::uint8_t>(p);
        const std::uint32_t sum = Checksum(block, sizeof block);
        if ((sum & 0xFFFF) == stored || ((sum >> 8) & 0xFFFF) == stored)
            return true;
    }
    return false;
}

bool recordValid(const std::uint8_t* record) { return sum16(record, 10) == be(record + 10, 2); }

// The first part of a card whose record copies both fail: the part that
// with the other copy's or its own second part makes the total.
std::uint32_t repairedFirstPart(std::uint32_t total, std::uint32_t a1, std::uint32_t b1, std::uint32_t a2,
                                std::uint32_t b2) {
    // The differences are unsigned: a part above the total wraps to a huge number that no 24-bit
    // part can equal, so it never matches by accident. With total 100 and the copies 70/20 and
    // 60/30, the first two tests fail and 100 - 70 = 30 matches the second copy's part, giving 70.
    if (total - a1 == b1)
        return a1;
    if (total - a2 == b2)
        return a2;
    if (total - a1 == b2)
        return a1;
    if (total - a2 == b1)
        return a2;
    // No pairing makes the total. The smaller candidate is taken if both lie within the total,
    // otherwise 0.
    if (a1 <= total && a2 <= total)
        return a1 < a2 ? a1 : a2;
    return 0;
}

// The buffer must hold 20 bytes; null skips the text. Values are printed signed, so a stored
// 0xFFFFFFFF comes out as -1.
void putNumber(char* out, std::int32_t value) {
    if (out != nullptr)
        std::snprintf(out, 20, "%d", value);
}

void putText(char* out, const char* text) {
    if (out != nullptr)
        std::snprintf(out, 20, "%s", text);
}

// Local date-time of a signed 32-bit time value; empty when the value is
// negative or the system cannot convert it.
void putDateTime(char* out, std::int32_t value) {
    if (out == nullptr)
        return;
    // Emptied first, so both early returns below leave a valid empty text. The full form is 19
    // characters and fills the 20-byte buffer exactly. Zero is not treated as empty: it gives the
    // local form of 1970-01-01.
    out[0] = '\0';
    if (value < 0)
        return;
    const std::time_t t = value;
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr)
        return;
    std::strftime(out, 20, "%Y-%m-%d %H:%M:%S", &local);
}

} // namespace

// Reads one image, lays it out at its card positions, then fills the texts. Before the image has
// arrived no text is touched; after that the texts are filled even when a checksum fails, and the
// result code reports the damage. Null pointers in out are skipped.
std::uint32_t Issuer::Read(char* const out[21]) {
    if (m_version >= kReadBelow)
        return kNotSupported;
    const std::size_t length = m_version >= kLongReadFrom ? kLongImage : kShortImage;
    std::uint8_t image[kLongImage] = {};
    const std::uint32_t transaction = AccessReader(FrameRead(), image, length);
    if (transaction != kOk)
        return transaction;

    // From here on an index into m is a card position. The 131 bytes end at 178, the last checksum
    // byte of the type 2 block; positions that were not read stay zero.
    std::uint8_t m[256] = {};
    std::memcpy(m + kMemberBlock, image, 131);
    if (length == kLongImage)
        std::memcpy(m + kLongNumber, image + 131, 7);

    std::uint32_t result = kOk;
    const std::uint32_t memberId = be(m + 48, 4);
    const std::uint32_t netbarId = be(m + 54, 2);
    const std::uint32_t memberType = m[56];
    // A mismatch counts only on a card that looks issued: a stored sum of 0 or 0xFFFFFFFF, or a
    // zero in any of the three identifiers, is taken as a blank block and not reported.
    const std::uint32_t storedMemberSum = be(m + 60, 4);
    if (Checksum(m + kMemberBlock, 12) != storedMemberSum && storedMemberSum != 0 && storedMemberSum != 0xFFFFFFFF &&
        memberId != 0 && netbarId != 0 && memberType != 0)
        result = kMemberBlockBad;

    // Marker and checksum are kept apart because they end differently: without the marker the
    // value texts are blanked, with a bad checksum they stay and kValueBlockBad is returned.
    const bool valueMarked = m[kValueMarker] == kValueValid;
    const bool valueValid = valueMarked && valueBlockValid(m);

    const std::uint8_t* r1 = m + kRecord1;
    const std::uint8_t* r2 = m + kRecord2;
    std::uint32_t recordTime, firstPart, secondPart;
    // The first copy is used if its checksum fits, else the second. When both fail, time and
    // second part still come from the second copy, and only the first part is worked out from the
    // total at 88-90.
    if (recordValid(r1)) {
        recordTime = be(r1, 4);
        firstPart = be(r1 + 4, 3);
        secondPart = be(r1 + 7, 3);
    } else {
        recordTime = be(r2, 4);
        secondPart = be(r2 + 7, 3);
        if (recordValid(r2)) {
            firstPart = be(r2 + 4, 3);
        } else {
            firstPart = repairedFirstPart(be(m + 88, 3), be(r1 + 4, 3), be(r1 + 7, 3), be(r2 + 4, 3), be(r2 + 7, 3));
            // This replaces an earlier kMemberBlockBad. Without the marker the parts are blanked
            // at the end, so their damage is not reported.
            if (valueMarked)
                result = kValueBlockBad;
        }
    }

    int type = 0;
    const std::uint8_t* typeBlock = nullptr;
    std::uint32_t value18 = 0;
    // Type 2 is tested first and wins if both markers are present, for example after a write that
    // was cut off before the other marker was erased.
    if (m[kType2] == kType2Valid) {
        type = 2;
        typeBlock = m + kType2 + 1;  // 161: the 24-bit value, then 8-bit, times, 16-bit values
        value18 = be(typeBlock, 3);
    } else if (m[kType1] == kType1Valid) {
        type = 1;
        typeBlock = m + 137;
        // Type 1 keeps this value twice: 129-131 with its XOR at 132, and again from 133. The
        // second is used when the first fails its XOR.
        const std::uint8_t* own = m + 129;
        value18 = xorOf(own, 3) == own[3] ? be(own, 3) : be(m + 133, 3);
    }

    putNumber(out[0], static_cast<std::int32_t>(memberId));
    putNumber(out[1], static_cast<std::int32_t>(memberType));
    putNumber(out[2], static_cast<std::int32_t>(netbarId));
    // Positions 64-71 as 16 hex digits and a closing zero, so this buffer needs 17 bytes.
    if (out[3] != nullptr) {
        static const char digits[] = "0123456789ABCDEF";
        for (int i = 0; i < 8; ++i) {
            out[3][2 * i] = digits[m[64 + i] >> 4];
            out[3][2 * i + 1] = digits[m[64 + i] & 15];
        }
        out[3][16] = '\0';
    }
    putNumber(out[4], static_cast<std::int32_t>(be(m + kCardIdBlock, 4)));
    const auto valueTime = static_cast<std::int32_t>(be(m + 84, 4));
    // The two times are shown as a pair: if either is zero, both texts are empty.
    if (valueTime != 0 && recordTime != 0) {
        putDateTime(out[10], valueTime);
        putDateTime(out[11], static_cast<std::int32_t>(recordTime));
    } else {
        putText(out[10], "");
        putText(out[11], "");
    }
    putNumber(out[5], static_cast<std::int32_t>(be(m + 88, 3)));
    putNumber(out[6], static_cast<std::int32_t>(firstPart));
    putNumber(out[7], static_cast<std::int32_t>(secondPart));
    putNumber(out[8], static_cast<std::int32_t>(be(m + 91, 4)));
    putNumber(out[9], static_cast<std::int32_t>(be(m + 95, 4)));
    // The order follows the arguments of WriteCardData: out[n] returns a(n + 6) for 12 to 19, so
    // out[12] is a(18) at offset 14. For type 2, out[16] and out[17] come from the same three
    // bytes.
    if (typeBlock != nullptr) {
        // Offsets in the type block from its 24-bit value.
        putNumber(out[12], static_cast<std::int32_t>(be(typeBlock + 14, 2)));
        putNumber(out[13], static_cast<std::int32_t>(be(typeBlock + 12, 2)));
        putNumber(out[14], typeBlock[3]);
        putNumber(out[16], static_cast<std::int32_t>(be(typeBlock, 3)));
        putNumber(out[17], static_cast<std::int32_t>(value18));
        putDateTime(out[18], static_cast<std::int32_t>(be(typeBlock + 4, 4)));
        putDateTime(out[19], static_cast<std::int32_t>(be(typeBlock + 8, 4)));
    } else {
        for (int i : {12, 13, 14, 16, 17})
            putNumber(out[i], 0);
        // Without a type these two are not empty: they show time value 0 in local time.
        putDateTime(out[18], 0);
        putDateTime(out[19], 0);
    }
    putNumber(out[15], type);
    // If the version is too old or the XOR fails, out[20] keeps what the caller had in it. Shorter
    // numbers are padded to 14 digits; the largest has 15, which with the zero fills the 16 bytes.
    if (out[20] != nullptr && m_version >= kLongReadFrom && m[14] == xorOf(m + kLongNumber, 6)) {
        std::uint64_t number = 0;
        for (int i = 0; i < 6; ++i)
            number = (number << 8) | m[kLongNumber + i];
        std::snprintf(out[20], 16, "%014" PRIu64, number);
    }

    if (valueMarked) {
        if (!valueValid)
            return kValueBlockBad;
    } else {
        // Overwrites the numbers and times put above, since an unmarked block holds no valid
        // value.
        for (int i = 5; i <= 11; ++i)
            putText(out[i], "");
    }
    return result;
}

// Runs the parts chosen by flags in the order 1, 2, 8, 4, 16. The erasing parts come after the
// writing ones, so 2 with 8, or 4 with 16, ends erased. The first failing write returns at once,
// and what was written before it stays on the card.
std::uint32_t Issuer::WriteCardData(const CardData& d) {
    if (m_version < kWriteFrom)
        return kNotSupported;
    if (!m_port)
        return kNotInitialised;
    // The arguments keep their numbers from the exported call: a(8) is args[0] and a(25) is
    // args[17].
    const auto a = [&d](int n) { return d.args[n - 8]; };
    std::int64_t longNumber = 0;
    // A text of 10 characters or fewer, or one that does not parse to a positive number, leaves
    // the stored number alone without an error. A text too large for 64 bits saturates and is
    // refused by the limit below, before anything is written.
    const bool withLongNumber = (d.flags & 1) != 0 && d.longNumber != nullptr && std::strlen(d.longNumber) > 10 &&
                                (longNumber = std::strtoll(d.longNumber, nullptr, 10)) > 0;
    // The card keeps 48 bits of the number: a larger one would come back as
    // another number.
    if (withLongNumber && longNumber > kLongNumberLimit)
        return kBadChecksum;

    std::uint8_t m[256] = {};
    // Sends bytes of m to the same positions on the card, so positions inside the range that were
    // not filled are written as zero, such as 52-53 and 57-59.
    auto write = [this, &m](int position, int length) { return Write42(m + position, position, length); };
    std::uint32_t r;

    if (d.flags & 1) {
        if (withLongNumber) {
            putBe(m + kLongNumber, static_cast<std::uint64_t>(longNumber), 6);
            m[14] = xorOf(m + kLongNumber, 6);
            if ((r = write(kLongNumber, 7)) != kOk)
                return r;
        }
        std::uint8_t current[32];
        if ((r = Read42(current, kMemberBlock, 32)) != kOk)
            return r;
        bool memberBlock = true;
        // A card ID brings the member block with it, even if the member values are all zero.
        // Without a card ID, three zero member values mean that neither block is written.
        if (d.cardId != 0) {
            putBe(m + kCardIdBlock, d.cardId, 4);
            putBe(m + kCardIdBlock + 4, Checksum(m + kCardIdBlock, 4), 4);
            if ((r = write(kCardIdBlock, 8)) != kOk)
                return r;
        } else if (d.memberId == 0 && d.memberType == 0 && d.netbarId == 0) {
            memberBlock = false;
        }
        if (memberBlock) {
            putBe(m + 48, d.memberId, 4);
            putBe(m + 54, d.netbarId, 2);
            m[56] = static_cast<std::uint8_t>(d.memberType);
            putBe(m + 60, Checksum(m + 48, 12), 4);
            if ((r = write(kMemberBlock, 16)) != kOk)
                return r;
            // The copy takes only the nine bytes 48-56, so it needs a checksum of its own over
            // those nine; the one at 60-63 covers twelve.
            std::memcpy(m + kMemberCopy, m + kMemberBlock, 9);
            putBe(m + kMemberCopy + 9, Checksum(m + kMemberCopy, 9), 4);
            if ((r = write(kMemberCopy, 13)) != kOk)
                return r;
        }
    }
    if (d.flags & 2) {
        bool any = false;
        // Ten zero values mean there is nothing to store, and the block on the card is left as it
        // is.
        for (int n = 8; n <= 17; ++n)
            any = any || a(n) != 0;
        if (any) {
            m[kValueMarker] = kValueValid;
            m[81] = static_cast<std::uint8_t>(a(10));
            putBe(m + 82, a(9), 2);
            putBe(m + 84, a(16), 4);
            putBe(m + 88, a(11), 3);
            putBe(m + 91, a(14), 4);
            putBe(m + 95, a(15), 4);
            putBe(m + kValueSum, sum16(m + 81, 18), 2);
            putBe(m + kRecord1, a(17), 4);
            // The first part is a(13) and the second a(12). Read's repair expects their sum to
            // equal the total a(11) at 88-90.
            putBe(m + kRecord1 + 4, a(13), 3);
            putBe(m + kRecord1 + 7, a(12), 3);
            putBe(m + kRecord1 + 10, sum16(m + kRecord1, 10), 2);
            std::memcpy(m + kRecord2, m + kRecord1, 12);
            // Two adjoining writes cover 80-111 and 112-124. The cut falls inside the first
            // record's checksum at 111-112, so both must succeed for that record to be valid.
            if ((r = write(kValueMarker, 32)) != kOk || (r = write(112, 13)) != kOk)
                return r;
        }
    }
    if (d.flags & 8) {
        // Only the marker is erased; the data behind it stays, but Read then blanks the value
        // texts.
        m[kValueMarker] = kErased;
        if ((r = write(kValueMarker, 1)) != kOk)
            return r;
    }
    if (d.flags & 4) {
        // The values of a type block from its 24-bit value on.
        auto fill = [&](std::uint8_t* p) {
            putBe(p, a(22), 3);
            p[3] = static_cast<std::uint8_t>(a(20));
            putBe(p + 4, a(24), 4);
            putBe(p + 8, a(25), 4);
            putBe(p + 12, a(19), 2);
            putBe(p + 14, a(18), 2);
            putBe(p + 16, sum16(p, 16), 2);
        };
        // The new block is written before the other type's marker is erased, so a failure in
        // between leaves both marked and Read reports type 2. Any type other than 1 or 2 writes
        // nothing.
        if (a(21) == 2) {
            m[kType2] = kType2Valid;
            fill(m + kType2 + 1);
            m[kType1] = kErased;
            if ((r = write(kType2, 19)) != kOk || (r = write(kType1, 1)) != kOk)
                return r;
        } else if (a(21) == 1) {
            m[kType1] = kType1Valid;
            putBe(m + 129, a(23), 3);
            m[132] = xorOf(m + 129, 3);
            std::memcpy(m + 133, m + 129, 4);
            fill(m + 137);
            m[kType2] = kErased;
            // The 27 bytes are 128-154: marker, both copies of a(23) with their XOR, and the 18
            // bytes from fill.
            if ((r = write(kType1, 27)) != kOk || (r = write(kType2, 1)) != kOk)
                return r;
        }
    }
    if (d.flags & 16) {
        m[kType1] = kErased;
        m[kType2] = kErased;
        if ((r = write(kType1, 1)) != kOk || (r = write(kType2, 1)) != kOk)
            return r;
    }
    return kOk;
}

std::uint32_t Issuer::ReadCustom(std::uint8_t* custom16) {
    std::uint8_t area[18];
    const std::uint32_t r = Read42(area, kCustom, 18);
    if (r != kOk)
        return r;
    // The bytes are handed over before the checksum is judged, so the caller also has them with
    // kCustomBad. After a failed read the buffer is untouched.
    if (custom16 != nullptr)
        std::memcpy(custom16, area, 16);
    return sum16(area, 16) == be(area + 16, 2) ? kOk : kCustomBad;
}

std::uint32_t Issuer::WriteCustom(const std::uint8_t* custom16) {
    // With null, 16 zero bytes and their matching checksum are written, which clears the area and
    // still reads back as valid.
    std::uint8_t area[18] = {};
    if (custom16 != nullptr)
        std::memcpy(area, custom16, 16);
    putBe(area + 16, sum16(area, 16), 2);
    return Write42(area, kCustom, 18);
}

} // namespace nomi::tolvex
