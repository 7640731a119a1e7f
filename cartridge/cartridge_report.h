#pragma once

#include <QString>
#include <functional>

#include "cartridge/cartridge_info.h"

// The Info command without its window: asks the reader for its label and firmware text, opens a
// cartridge session, reads the start of the ROM, looks the header up in the cartridge table and
// reports each step as text. The main page and the command-line tool show the same report.

// Where the report goes: one call of `line` per message (a message may hold "\r\n"), and
// `separator` where the report ends a section (the page draws a rule there).
struct CartridgeReportSink {
    std::function<void(const QString &)> line;
    std::function<void()> separator;
};

struct CartridgeReport {
    enum class Outcome {
        NoMemory,        // the header buffer could not be allocated
        NoDevice,        // no reader found
        SessionFailed,   // the session command could not be written
        ReadFailed,      // the header did not arrive whole
        Unknown,         // the header is in no row of the table
        Identified,      // `cartridge` holds the row found
    };
    Outcome outcome = Outcome::NoDevice;
    CartridgeInfo cartridge;
};

// Runs the whole exchange with the reader and sends every line of the report to `sink`.
// Blocks the calling thread; no operation may use the reader meanwhile.
CartridgeReport report_cartridge(const CartridgeReportSink &sink);
