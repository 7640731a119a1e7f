#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "engine/header_health.h"

// Info's conversation with the reader: its label and firmware text, a cartridge session and the
// header area of the ROM, read twice. The session stays open for further reads (the size probe). Runs on the calling thread and blocks it; no operation may use the reader
// meanwhile. Says nothing: the front ends report what it found.
struct CartridgeProbe {
    enum class Outcome {
        NoMemory,        // the header buffer could not be allocated
        NoDevice,        // no reader found
        Busy,            // another conversation holds the reader
        SessionFailed,   // the session command could not be written
        ReadFailed,      // the header did not arrive whole
        Read,            // `header` holds the start of the ROM
    };
    Outcome outcome = Outcome::NoDevice;
    QString label;      // the reader's volume label
    QString firmware;   // the reader's firmware text
    std::vector<uint8_t> header;   // the header area (kHeaderAreaSize bytes), as first read
    HeaderHealth health;           // the two reads of the header area judged
};

// `readerFolder`: the folder the user chose for the reader, or empty (see find_device).
CartridgeProbe probe_cartridge(const QString &readerFolder);

// What a conversation that finds the reader busy says.
QString reader_busy_text();
