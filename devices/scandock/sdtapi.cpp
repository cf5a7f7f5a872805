// The ID-card reader: port, card text, photo.

#include "devices/scandock/sdtapi.h"

#include "platform/text/codepage.h"

#include <QFile>
#include <QImage>

#include <cstring>

namespace nomi::scandock {

namespace {

// GB 3304 codes 01 to 56, then 97 and 98.
constexpr const char* kNations[] = {
    "汉",   "蒙古", "回",     "藏",   "维吾尔", "苗",     "彝",   "壮",   "布依",   "朝鲜", "满",   "侗",
    "瑶",   "白",   "土家",   "哈尼", "哈萨克", "傣",     "黎",   "傈僳", "佤",     "畲",   "高山", "拉祜",
    "水",   "东乡", "纳西",   "景颇", "柯尔克孜", "土",   "达斡尔", "仫佬", "羌",   "布朗", "撒拉", "毛难",
    "仡佬", "锡伯", "阿昌",   "普米", "塔吉克", "怒",     "乌孜别克", "俄罗斯", "鄂温克", "崩龙", "保安",
    "裕固", "京",   "塔塔尔", "独龙", "鄂伦春", "赫哲",   "门巴", "珞巴", "基诺",
};
constexpr const char* kOtherNation = "其他";

// The characters [from, to] of the card text, as UTF-16.
std::u16string chars(const unsigned char* text, int from, int to) {
    // Both ends are inclusive and each character is two bytes, low byte first: 61 to 78 reads the
    // 18 characters in bytes 122 to 157.
    std::u16string out;
    for (int i = from; i <= to; ++i)
        out.push_back(char16_t(text[2 * i] | (text[2 * i + 1] << 8)));
    return out;
}

// Up to the first blank (or zero).
std::u16string untilBlank(std::u16string s) {
    // A text with neither comes back whole; one that starts with a blank becomes empty.
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u' ' || s[i] == 0) {
            s.resize(i);
            break;
        }
    }
    return s;
}

std::string gbk(const std::u16string& s) { return platform::utf16ToAnsi(s); }

// The GBK text cut to `limit` bytes of whole characters.
std::string limited(const std::u16string& s, std::size_t limit) {
    const std::string all = gbk(s);
    return all.substr(0, gbkFit(all.data(), all.size(), limit));
}

std::string gbkOf(const char* utf8) { return platform::toAnsiString(QString::fromUtf8(utf8)); }

bool removeIfThere(const QString& path) { return !QFile::exists(path) || QFile::remove(path); }

} // namespace

// Both characters are checked as digits before the arithmetic, so the table index stays within 0
// to 55: "01" gives the first name and "56" the last. Code 97, unused numbers and malformed codes
// all give kOtherNation. The result is UTF-8 and still has to be converted for a record.
const char* nationName(const std::u16string& code) {
    if (code.size() < 2 || code[0] < u'0' || code[0] > u'9' || code[1] < u'0' || code[1] > u'9')
        return kOtherNation;
    const int n = (code[0] - u'0') * 10 + (code[1] - u'0');
    if (n >= 1 && n <= 56)
        return kNations[n - 1];
    if (n == 98)
        return "外国血统";
    return kOtherNation;
}

// The result always ends in the three letters WLT, which readCard relies on when it cuts them off.
// /tmp/a.jpg and /tmp/a both give /tmp/a.WLT, and /tmp/.a gives /tmp/.a.WLT.
QString photoDataPath(const QString& photoPath) {
    const int slash = photoPath.lastIndexOf(QLatin1Char('/'));
    const int dot = photoPath.lastIndexOf(QLatin1Char('.'));
    // A dot that starts the path or the file name does not count.
    if (dot > slash + 1 && dot > 0)
        return photoPath.left(dot + 1) + QStringLiteral("WLT");
    return photoPath + QStringLiteral(".WLT");
}

// The port has to be closed here, while m_library is still loaded; the members are destroyed only
// after this body.
CSdtApi::~CSdtApi() {
    if (m_open)
        closePort(kReaderPort);
}

// Returns 0 when the port is already open or the library cannot be used. A port that the reader
// refuses still gives 1, with m_open left false; the calls that follow then answer 1 without
// reaching the library.
int CSdtApi::openPort(int port) {
    if (m_open)
        return 0;
    if (!m_library.load(m_place.ownFile(SCANDOCK_SDTAPI_FILE)))
        return 0;
    // All five functions are needed, so a library that lacks one is dropped before anything is
    // called.
    if (!m_library.resolve(m_openPort, "SDT_OpenPort") || !m_library.resolve(m_closePort, "SDT_ClosePort") ||
        !m_library.resolve(m_startFind, "SDT_StartFindIDCard") || !m_library.resolve(m_selectCard, "SDT_SelectIDCard") ||
        !m_library.resolve(m_readBaseMsg, "SDT_ReadBaseMsg")) {
        m_library.unload();
        return 0;
    }
    if (m_openPort(port) == kSdtOk)
        m_open = true;
    else
        m_library.unload();
    return 1;
}

int CSdtApi::closePort(int port) {
    if (!m_open)
        return 1;
    const int answer = m_closePort(port);
    // The state is cleared whatever the reader answered, because the function pointers are dead
    // once the library is unloaded.
    m_open = false;
    m_library.unload();
    return answer;
}

int CSdtApi::startFind(int port) {
    if (!m_open)
        return 1;
    // The reader's output is discarded; the return code alone tells whether a card was found.
    unsigned char out[64] = {};
    return m_startFind(port, out, 0);
}

int CSdtApi::selectCard(int port) {
    if (!m_open)
        return 1;
    unsigned char out[64] = {};
    return m_selectCard(port, out, 0);
}

// The vendor call is given no buffer sizes, so the caller must bring enough room; readCard passes
// 1024 bytes for the text and 2048 for the photo.
int CSdtApi::readBaseMessage(int port, unsigned char* text, std::uint32_t* textLength, unsigned char* photo,
                             std::uint32_t* photoLength) {
    if (!m_open)
        return 1;
    return m_readBaseMsg(port, text, textLength, photo, photoLength, 0);
}

// The decoder is loaded on first use and tried once per object. If that fails, m_getBmp stays null
// and each later call gives -5, on which readCard ends without a picture.
int CSdtApi::decodePhoto(const QString& wltPath) {
    if (!m_decoderTried) {
        m_decoderTried = true;
        if (m_decoder.load(m_place.ownFile(SCANDOCK_WLTRS_FILE)))
            m_decoder.resolve(m_getBmp, "GetBmp");
    }
    if (m_getBmp == nullptr)
        return -5;
    return m_getBmp(QFile::encodeName(wltPath).constData(), 2);
}

// The port is held only while the card is found and read, and is closed before the fields and the
// photo are worked on. The result codes have their own sense here: SCANDOCK_LOAD_FAILED means that
// no card was found in time, SCANDOCK_NOT_OPEN that reading it failed.
std::uint32_t CSdtApi::readCard(ScanIdentityRecord* record, const char* photoPath, bool keepBitmap) {
    if (record == nullptr || !pathFits(photoPath))
        return SCANDOCK_BAD_PATH;
    if (openPort(kReaderPort) == 0) {
        // A port left open by an earlier openPort also ends up here; closing it lets the next call
        // start afresh.
        closePort(kReaderPort);
        return SCANDOCK_FAILED;
    }
    ScanEnvironment& env = m_place.env();
    bool found = false;
    // A card must be both found and selected; if selecting fails, the search starts again. A
    // hundred tries with 20 ms pauses make about two seconds, plus the time the reader takes.
    for (int attempt = 0; attempt < 100 && !found; ++attempt) {
        found = startFind(kReaderPort) == kSdtCardFound && selectCard(kReaderPort) == kSdtOk;
        if (!found)
            env.pause(20);
    }
    if (!found) {
        closePort(kReaderPort);
        return SCANDOCK_LOAD_FAILED;
    }
    unsigned char text[1024] = {};
    unsigned char photo[2048] = {};
    std::uint32_t textLength = 0;
    std::uint32_t photoLength = 0;
    if (readBaseMessage(kReaderPort, text, &textLength, photo, &photoLength) != kSdtOk) {
        closePort(kReaderPort);
        return SCANDOCK_NOT_OPEN;
    }
    closePort(kReaderPort);

    // The limit of 19 leaves a zero in the 20-byte field. Texts of varying length end at the first
    // blank, while those of fixed length, such as the dates of 8 characters, are taken whole.
    copyField(record->name, sizeof record->name, limited(untilBlank(chars(text, 0, 14)), 19));
    // The one GBK character fills both bytes of the field, so there is no terminating zero.
    copyField(record->sex, sizeof record->sex, gbkOf(chars(text, 15, 15) == u"1" ? "男" : "女"));
    copyField(record->nation, sizeof record->nation, gbkOf(nationName(chars(text, 16, 17))));
    copyField(record->birthday, sizeof record->birthday, limited(chars(text, 18, 25), 8));
    copyField(record->address, sizeof record->address, limited(untilBlank(chars(text, 26, 60)), 69));
    copyField(record->number, sizeof record->number, limited(chars(text, 61, 78), 18));
    copyField(record->authority, sizeof record->authority, limited(untilBlank(chars(text, 79, 93)), 29));
    copyField(record->validFrom, sizeof record->validFrom, limited(chars(text, 94, 101), 8));
    copyField(record->validTo, sizeof record->validTo, limited(chars(text, 102, 109), 8));

    // The photo: the card's data as <photo>.WLT, decoded to <photo>.BMP and
    // written as a real JPEG <photo>.JPG. A previous card's files go first,
    // so that no older photo is ever taken for this card's.
    const QString wlt = photoDataPath(QFile::decodeName(photoPath));
    // Drops WLT but keeps the dot: /tmp/a.WLT becomes "/tmp/a.", which gives /tmp/a.BMP and
    // /tmp/a.JPG.
    const QString base = wlt.left(wlt.size() - 3);
    const QString bmp = base + QStringLiteral("BMP");
    const QString jpg = base + QStringLiteral("JPG");
    removeIfThere(wlt);
    removeIfThere(bmp);
    removeIfThere(jpg);
    QFile data(wlt);
    // The text fields are already filled, so trouble with the photo still returns SCANDOCK_OK; a
    // caller learns of it by the missing JPG.
    if (!data.open(QIODevice::WriteOnly))
        return SCANDOCK_OK;
    data.write(reinterpret_cast<const char*>(photo), 1024);
    // Closing writes out the buffered data, which must be on disk before the decoder opens the
    // file by its path.
    data.close();
    if (decodePhoto(wlt) == -5)
        return SCANDOCK_OK;
    QImage picture;
    // Other decoder answers are not examined: without a loadable BMP no JPG is written. A failed
    // save may leave part of a file, which is removed.
    if (picture.load(bmp, "BMP") && !picture.save(jpg, "JPEG"))
        removeIfThere(jpg);
    if (!keepBitmap)
        removeIfThere(bmp);
    return SCANDOCK_OK;
}

} // namespace nomi::scandock
