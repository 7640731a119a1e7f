#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <cstddef>
#include <cstdint>
#include <vector>

// The health check of a cartridge's contact: the header area (0x000..0xFFF, the header and the
// boot code) is read twice and judged before Info identifies the cartridge and before a dump.

constexpr uint32_t kHeaderAreaSize = 0x1000;

struct HeaderHealth {
    enum class Problem {
        Unstable,    // the two reads differ
        Blank,       // every byte 0xFF or every byte 0x00
        StuckLine,   // one of the 16 data lines never changes
        NotAHeader,  // the first word is 80 37 12 40 in no byte order
    };
    QVector<Problem> problems;
    QStringList lines;   // one line per problem, in the order above

    bool ok() const { return problems.isEmpty(); }
};

// What the user is told to do about any problem.
QString header_health_instruction();

// Judges two reads of the same area (`size` bytes each, an even count).
HeaderHealth check_header_health(const uint8_t *first, const uint8_t *second, std::size_t size);

// Reads the header area twice through the session's cartridge routines.
struct CartIoRoutines;
struct HeaderReads {
    bool read = false;            // both reads arrived whole
    std::vector<uint8_t> first;   // kHeaderAreaSize bytes, as read the first time
    HeaderHealth health;          // judged only when `read`
};
HeaderReads read_header_area(const CartIoRoutines &cart);
