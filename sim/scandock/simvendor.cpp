// The stand-in vendor libraries' fixture, call log and pictures.

#include "sim/scandock/simvendor.h"

#include "platform/text/codepage.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <dlfcn.h>

namespace nomi::sim::scandock {

namespace {

// The person used for every field the fixture leaves out. Built at the first call and then shared,
// so the reference stays valid.
const QJsonObject& builtIn() {
    static const QJsonObject person{
        {QStringLiteral("name"), QStringLiteral("张三")},
        {QStringLiteral("sex"), QStringLiteral("男")},
        {QStringLiteral("nation"), QStringLiteral("汉")},
        {QStringLiteral("birthday"), QStringLiteral("19850612")},
        {QStringLiteral("address"), QStringLiteral("北京市海淀区中关村大街1号")},
        {QStringLiteral("validFrom"), QStringLiteral("20100101")},
        {QStringLiteral("validTo"), QStringLiteral("20300101")},
        {QStringLiteral("number"), QStringLiteral("110108198506120011")},
        {QStringLiteral("authority"), QStringLiteral("北京市公安局海淀分局")},
    };
    return person;
}

} // namespace

// Looks up the address of this very function, which yields the binary this code is linked into.
// The fixture and log are therefore sought beside the library, not beside the program that loaded
// it.
QString folder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&folder), &info) == 0 || info.dli_fname == nullptr)
        return QStringLiteral(".");
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

// Read from disk at every call, so a test can change the fixture while the library stays loaded.
// An absent or unparsable file gives an empty object, and the defaults apply.
QJsonObject fixture() {
    QFile file(folder() + QStringLiteral("/scandock-sim.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The caller passes its own success value because the libraries differ: 0 in some, 0x90 or 0x9F in
// the card reader. With "results": {"Device_Open": -1} that export returns -1; a value that is not
// a number is ignored.
int answer(const char* entry, int success) {
    const QJsonValue v = fixture().value(QStringLiteral("results")).toObject().value(QLatin1String(entry));
    return v.isDouble() ? v.toInt() : success;
}

void logCall(const char* format, ...) {
    char line[2048];
    va_list args;
    va_start(args, format);
    // A longer line is cut to 2047 characters and still terminated.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // Appended and closed again at every call, so the line is in the file even if the host program
    // ends abruptly afterwards.
    std::FILE* f = std::fopen(QFile::encodeName(folder() + QStringLiteral("/scandock-calls.log")).constData(), "ab");
    if (f == nullptr)
        return;
    std::fprintf(f, "%s\n", line);
    std::fclose(f);
}

// An empty string in the fixture counts as a value and gives an empty field; only an absent or
// non-string entry falls back to the built-in person.
std::string recordText(const char* field) {
    const QJsonValue v = fixture().value(QStringLiteral("record")).toObject().value(QLatin1String(field));
    return platform::toAnsiString(v.isString() ? v.toString() : builtIn().value(QLatin1String(field)).toString());
}

QString cardText(const char* field) {
    const QJsonValue v = fixture().value(QStringLiteral("card")).toObject().value(QLatin1String(field));
    if (v.isString())
        return v.toString();
    // The card holds codes for sex and nation where the recognised record holds words, so the
    // built-in person's "男" and "汉" do not serve here.
    if (std::strcmp(field, "sex") == 0)
        return QStringLiteral("1");
    if (std::strcmp(field, "nation") == 0)
        return QStringLiteral("01");
    return builtIn().value(QLatin1String(field)).toString();
}

// Copies without a terminating zero and leaves the rest of the room as it was. The cut counts
// bytes, not characters.
void put(char* buffer, std::size_t offset, std::size_t room, const std::string& gbk) {
    std::memcpy(buffer + offset, gbk.data(), std::min(room, gbk.size()));
}

bool writePicture(const char* path, bool colour) {
    if (path == nullptr || *path == 0)
        return false;
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(colour ? QColor(220, 30, 30) : QColor(128, 128, 128));
    const QString name = QFile::decodeName(path);
    const QString suffix = QFileInfo(name).suffix().toLower();
    // The format is named outright, so a path with another suffix or none still gets a BMP. The
    // suffix was lowered before, so "A.JPG" counts as JPEG.
    const char* format = (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) ? "JPEG" : "BMP";
    return image.save(name, format);
}

// The source must be a readable picture already on disk. The target becomes a JPEG whatever its
// suffix says.
bool toJpeg(const char* from, const char* to) {
    QImage image;
    if (from == nullptr || to == nullptr || !image.load(QFile::decodeName(from)))
        return false;
    return image.save(QFile::decodeName(to), "JPEG");
}

// The file is a queue of numbers parted by white space: from "2 1 3" this returns 2 and leaves "1
// 3". No file, or one with nothing but blanks, means no press.
int takeButton() {
    const QString path = folder() + QStringLiteral("/scandock-buttons");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    QStringList presses = QString::fromLatin1(file.readAll()).split(QRegularExpression(QStringLiteral("\\s+")),
                                                                    Qt::SkipEmptyParts);
    // Closed first, because a QFile that is already open cannot be opened again for writing.
    file.close();
    if (presses.isEmpty())
        return 0;
    // A word that is not a number turns into 0, which callers take as no press, but it is still
    // removed from the queue.
    const int press = presses.takeFirst().toInt();
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(presses.join(QLatin1Char(' ')).toLatin1());
    return press;
}

} // namespace nomi::sim::scandock
