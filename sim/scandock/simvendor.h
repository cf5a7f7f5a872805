#pragma once
// What the stand-in vendor libraries share. Each library works in the
// folder it was loaded from:
//   scandock-sim.json   the fixture (read at every call; built-in person
//                       and success answers when absent), e.g.
//     {"results": {"ScanImageEx": 0, "SDT_ReadBaseMsg": 144},
//      "record": {"name": "...", "sex": "...", "nation": "...", "birthday": "...",
//                 "address": "...", "validFrom": "...", "validTo": "...",
//                 "number": "...", "authority": "..."},
//      "card": {... as record, "sex": "1", "nation": "01"},
//      "cardMisses": 3, "errorText": "..."}
//   scandock-calls.log  every call with its arguments, one line each
//   scandock-buttons    queued button presses (1, 2 or 3), taken first to last
// Texts of the fixture are UTF-8; the libraries hand them out as GBK.

#include <QJsonObject>
#include <QString>

#include <string>

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace nomi::sim::scandock {

QString folder();
QJsonObject fixture();
// The fixture's answer for an entry point, or `success`.
int answer(const char* entry, int success);
void logCall(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A field of the fixture's "record" (or "card") as GBK, built-in when absent.
std::string recordText(const char* field);
QString cardText(const char* field);
// Writes `gbk` into `buffer + offset`, at most `room` bytes.
void put(char* buffer, std::size_t offset, std::size_t room, const std::string& gbk);
// A small real picture: JPEG when the path ends in .jpg/.jpeg, else BMP.
// `colour` gives a red picture, otherwise a grey one.
bool writePicture(const char* path, bool colour);
// Converts a picture file to a JPEG.
bool toJpeg(const char* from, const char* to);
// Takes the first queued button press; 0 when none.
int takeButton();

} // namespace nomi::sim::scandock
