#pragma once

#include <QString>
#include <QVector>
#include <optional>
#include <vector>

#include "cartridge/cartridge_info.h"
#include "cartridge/known_dumps.h"
#include "cartridge/rom_header.h"
#include "engine/line_kind.h"
#include "engine/save_memory_look.h"
#include "engine/transfer.h"
#include "frontend/message_sink.h"

// The Info command without its window: one conversation with the reader (a ReaderSession held
// from the search to the last read), the lookup of the header in the cartridge table, and the
// report of each step as lines with their kinds. The main page and the command-line tool show
// the same report, and take what it read instead of asking the reader again.

using CartridgeReportSink = MessageSink;

struct CartridgeReport {
    enum class Outcome {
        NoMemory,        // the header buffer could not be allocated
        NoDevice,        // no reader found
        Busy,            // another conversation holds the reader
        LockFailed,      // the reader could not be reserved
        SessionFailed,   // the session command could not be written
        ReadFailed,      // the header did not arrive whole
        NoCartridge,     // the header area reads as all 0xFF or all 0x00: an empty slot
        Cancelled,       // the user stopped it
        Unknown,         // the header is in no row of the table
        Identified,      // `cartridge` holds the row found
    };
    Outcome outcome = Outcome::NoDevice;
    CartridgeInfo cartridge;
    // The two reads of the header area passed the health check (false until they were read).
    bool healthy = false;
    // Unknown, or Identified with data past the table's size: the size the probe measured, 0
    // when it found no evidence; the window presets its ROM size with it unless the user set one.
    int32_t probedRomSize = 0;
    bool probedSizeCertain = false;   // open bus or mirror; false for a size from fill alone
    QString probeLine;                // the probe's size and reason, as Info said it
    // Identified or Unknown: the games of the added DATs with the header's game code.
    QVector<KnownDump> datGames;
    // Identified or Unknown: what the look at the save memory bus showed.
    SaveMemoryLook saveLook;
    // Identified or Unknown: the header area as the bus delivered it, the keys that tell which
    // cartridge it is (native order) and its internal name (empty in an unknown byte order).
    std::vector<uint8_t> header;
    std::optional<CartridgeKeys> keys;
    QString headerName;
    // Every line of the report in order, as the sink received them.
    QVector<KindedLine> lines;

    // The cartridge's header was read (identified or not).
    bool readCartridge() const
    {
        return outcome == Outcome::Identified || outcome == Outcome::Unknown;
    }
};

// After the device lines: the health check's findings. After the cartridge's lines (or before
// the checklist of an unknown cartridge): what the save memory bus shows ("Save memory on the
// bus: ...", and a line when it contradicts the table), the header (name, game code, region,
// version, CIC, check values), every row sharing the header's keys and game code, and the ROM
// size: on a miss the probe's size and reason, on a hit a warning when the cartridge holds data
// past the table's size.
//
// Runs the whole exchange with the reader and sends every line of the report to `sink` as it
// comes. Blocks the calling thread; `cancel` (non-zero) stops it before its next read. No
// operation may use the reader meanwhile: the reader is reserved for the conversation.
CartridgeReport report_cartridge(const CartridgeReportSink &sink, const CancelToken &cancel);
CartridgeReport report_cartridge(const CartridgeReportSink &sink);
