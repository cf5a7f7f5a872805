#pragma once
// The choice of the driver from [SCAN_LOAD] LOAD_ID of the settings file.

#include "devices/scandock/scanbase.h"

#include <memory>

namespace nomi::scandock {

// The settings file of a library folder: Scandock.ini there.
QString settingsFile(const QString& folder);

// The driver for the model in the place's settings file; the null driver
// for no model or an unknown one.
std::unique_ptr<CScanBase> createDriver(const ScanPlace& place);

} // namespace nomi::scandock
