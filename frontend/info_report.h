#pragma once

#include <QString>
#include <vector>

#include "cartridge/cartridge_info.h"
#include "engine/save_memory_look.h"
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
        LockFailed,      // the reader could not be reserved
        SessionFailed,   // the session command could not be written
        ReadFailed,      // the header did not arrive whole
        Unknown,         // the header is in no row of the table
        Identified,      // `cartridge` holds the row found
    };
    Outcome outcome = Outcome::NoDevice;
    CartridgeInfo cartridge;
    // The two reads of the header area passed the health check (false until they were read).
    bool healthy = false;
    // Unknown: the size the probe measured, 0 when it found no evidence; the window presets its
    // ROM size with it unless the user set one.
    int32_t probedRomSize = 0;
    bool probedSizeCertain = false;   // open bus or mirror; false for a size from fill alone
    // Identified or Unknown: what the look at the save memory bus showed.
    SaveMemoryLook saveLook;
    // Identified or Unknown: the header area as the bus delivered it.
    std::vector<uint8_t> header;
};

// After the device lines: the health check's findings. After the cartridge's lines (or before
// the checklist of an unknown cartridge): what the save memory bus shows ("Save memory on the
// bus: ...", and a line when it contradicts the table), the header (name, game code, region, version, CIC, check
// values), every row sharing the header's keys and game code, and the ROM size: on a miss the
// probe's size and reason, on a hit a warning when the cartridge holds data past the table's size.
//
// Runs the whole exchange with the reader and sends every line of the report to `sink`.
// Blocks the calling thread; no operation may use the reader meanwhile.
CartridgeReport report_cartridge(const CartridgeReportSink &sink);
