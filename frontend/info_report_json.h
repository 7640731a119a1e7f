#pragma once

#include <QJsonObject>

#include "frontend/info_report.h"

// What Info found, as fields for scripts (n64-reader info --json): the outcome, the cartridge
// table's row, the header, the health check, the save memory bus, the measured size and the
// games of the added DATs. An empty slot, or a reader that was not reached, has only its outcome.
QJsonObject cartridge_report_json(const CartridgeReport &report);
