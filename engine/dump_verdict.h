#pragma once

#include <QString>

// What a dump is, in one fixed word that leads its summary line, its report and its JSON.
enum class DumpVerdict {
    Verified,     // a known good dump has its size and hashes
    Unverified,   // complete, but nothing proves it
    Truncated,    // shorter than the cartridge table's size for the cartridge; the file is kept
    Incomplete,   // the cartridge holds data past the dump's end; the file is kept
    Failed,       // no file
};

// "VERIFIED", "UNVERIFIED", "TRUNCATED", "INCOMPLETE", "FAILED": never translated, so that
// scripts can rely on it.
QString dump_verdict_word(DumpVerdict verdict);

// A dump that ended so is a success: the tool exits 0, the window says ">Success!".
bool dump_verdict_succeeds(DumpVerdict verdict);
