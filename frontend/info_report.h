#pragma once

#include <QString>

#include "cartridge/cartridge_info.h"
#include "frontend/message_sink.h"

// The Info command without its window: the reader's conversation (probe_cartridge), the lookup
// of the header in the cartridge table and the report of each step as text. The main page and
// the command-line tool show the same report.

using CartridgeReportSink = MessageSink;

struct CartridgeReport {
    enum class Outcome {
        NoMemory,        // the header buffer could not be allocated
        NoDevice,        // no reader found
        Busy,            // another conversation holds the reader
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
