// Which driver serves: LOAD_ID 1 to 6, else none.

#include "devices/scandock/factory.h"

#include "devices/scandock/idcardscan.h"
#include "devices/scandock/scan2.h"
#include "devices/scandock/scan4.h"
#include "devices/scandock/sdtapi.h"
#include "platform/text/ini.h"

#include <QFileInfo>

namespace nomi::scandock {

// Turns the LOAD_ID number in the settings file into a driver object the caller owns; the path
// made by settingsFile has to be in the place's iniPath before createDriver reads it.
QString settingsFile(const QString& folder) { return folder + QStringLiteral("/Scandock.ini"); }

std::unique_ptr<CScanBase> createDriver(const ScanPlace& place) {
    const int loadId =
        platform::getPrivateProfileInt(QStringLiteral("SCAN_LOAD"), QStringLiteral("LOAD_ID"), 0, place.iniPath);
    switch (loadId) {
    case 1: {
        // Model 1 becomes CScan3 when the SCAN_1 library has no path or no file there. Only
        // existence is tested; the library itself is loaded later, in OpenDevice.
        const QString cardAll = place.vendorPath("SCAN_1", SCANDOCK_CARDALL_FILE);
        if (cardAll.isEmpty() || !QFileInfo::exists(cardAll))
            return std::make_unique<CScan3>(place);
        return std::make_unique<CScan1>(place);
    }
    case 2:
        return std::make_unique<CScan2>(place);
    case 3:
        return std::make_unique<CScan3>(place);
    case 4:
        return std::make_unique<CScan4>(place);
    case 5:
        return std::make_unique<CScan5>(place);
    case 6:
        return std::make_unique<CScan6>(place);
    default:
        // A missing LOAD_ID reads as 0 and ends here, so the result is never null.
        return std::make_unique<CScanNone>();
    }
}

} // namespace nomi::scandock
