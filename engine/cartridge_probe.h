#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "device/reader_lock.h"
#include "engine/header_health.h"

// Info's conversation with the reader: its label and firmware text, a cartridge session and the
// header area of the ROM, read twice. The session stays open for further reads (the size probe),
// and the reader stays reserved for them while the probe object lives. Runs on the calling
// thread and blocks it. Says nothing: the front ends report what it found.
struct CartridgeProbe {
    enum class Outcome {
        NoMemory,        // the header buffer could not be allocated
        NoDevice,        // no reader found
        Busy,            // another conversation holds the reader
        LockFailed,      // the reader could not be reserved (`lock` says why)
        SessionFailed,   // the session command could not be written
        ReadFailed,      // the header did not arrive whole
        Read,            // `header` holds the start of the ROM
    };
    Outcome outcome = Outcome::NoDevice;
    QString label;      // the reader's volume label
    QString firmware;   // the reader's firmware text
    std::vector<uint8_t> header;   // the header area (kHeaderAreaSize bytes), as first read
    HeaderHealth health;           // the two reads of the header area judged
    ReaderLock lock;               // the reader's reservation, held while the probe lives
};

// `readerFolder`: the folder the user chose for the reader, or empty (see find_device).
CartridgeProbe probe_cartridge(const QString &readerFolder);

// What a conversation that finds the reader busy says.
QString reader_busy_text();
// What a conversation says when the reader could not be reserved for another reason than
// another holder: it names the reader's marker file and the system's reason.
QString reader_lock_failure_text(const ReaderLock &lock);
