/*
 * Judges the cartridge's contact from two reads of its header area: it counts the bytes that
 * differ, detects a blank area, finds data lines stuck high or low, and checks the first word for
 * the header's magic in any byte order. Problems are appended in that order, each with a
 * translated line, and a blank area ends the check there. read_header_area() does the two reads
 * and judges them only when both arrived.
 */
#include "engine/header_health.h"

#include <QCoreApplication>
#include <algorithm>
#include <functional>
#include <numeric>

#include "cartridge/hex_text.h"
#include "cartridge/rom_header.h"
#include "engine/rom_reads.h"

namespace {

struct Text {
    Q_DECLARE_TR_FUNCTIONS(HeaderHealth)
};

uint16_t wordAt(const uint8_t *data, std::size_t index)
{
    // Big-endian: for the bytes 12 34 56 78, word 1 is 0x5678.
    return static_cast<uint16_t>(data[2 * index] << 8 | data[2 * index + 1]);
}

bool allBytes(const uint8_t *data, std::size_t size, uint8_t value)
{
    return std::all_of(data, data + size, [value](uint8_t byte) { return byte == value; });
}

void add(HeaderHealth &health, HeaderHealth::Problem problem, const QString &line)
{
    health.problems << problem;
    health.lines << line;
}

// A line that carries no data keeps the same level in every big-endian word of the area.
void checkDataLines(HeaderHealth &health, const uint8_t *data, std::size_t size)
{
    // A trailing odd byte is ignored; with fewer than two words a single word would flag all 16
    // lines, so nothing is judged.
    const std::size_t words = size / 2;
    if (words < 2)
        return;
    uint16_t ones = 0xFFFF;
    uint16_t zeros = 0xFFFF;
    for (std::size_t i = 0; i < words; ++i) {
        const uint16_t word = wordAt(data, i);
        // ones keeps the bits set in every word, and zeros keeps the bits clear in every word. For
        // example, the words 0x8001 and 0x8003 leave ones at 0x8001 and zeros at 0x7FFC: D15 and
        // D0 are stuck at 1, D14 to D2 are stuck at 0, and D1 varies.
        ones &= word;
        zeros &= static_cast<uint16_t>(~word);
    }
    for (int bit = 15; bit >= 0; --bit) {
        const uint16_t mask = static_cast<uint16_t>(1u << bit);
        if ((ones | zeros) & mask)
            add(health, HeaderHealth::Problem::StuckLine,
                Text::tr("Data line D%1 is stuck at %2: bit %1 of every 16-bit word of the "
                         "header area reads %2.")
                    .arg(bit)
                    .arg((ones & mask) ? 1 : 0));
    }
}

} // namespace

QString header_health_instruction()
{
    return Text::tr("Clean the cartridge contacts and insert it again.");
}

HeaderHealth check_header_health(const uint8_t *first, const uint8_t *second, std::size_t size)
{
    HeaderHealth health;
    // Counts the positions where the two reads differ by adding 1 for each unequal byte pair.
    const std::size_t differing = static_cast<std::size_t>(
        std::inner_product(first, first + size, second, std::size_t(0), std::plus<>(),
                           [](uint8_t a, uint8_t b) { return a != b ? 1 : 0; }));
    if (differing != 0)
        add(health, HeaderHealth::Problem::Unstable,
            Text::tr("Unstable contact: two reads of the header area differ in %1 of %2 bytes.")
                .arg(differing)
                .arg(size));
    if (allBytes(first, size, 0xFF) || allBytes(first, size, 0x00)) {
        add(health, HeaderHealth::Problem::Blank,
            Text::tr("No cartridge or no contact: the header area reads as all 0x%1.")
                .arg(first[0] == 0 ? QStringLiteral("00") : QStringLiteral("FF")));
        return health;   // every line and the first word say the same again
    }
    checkDataLines(health, first, size);
    if (rom_byte_order(first, size) == RomByteOrder::Unknown) {
        add(health, HeaderHealth::Problem::NotAHeader,
            Text::tr("Not a cartridge header: the first word reads %1, not 80 37 12 40 in any "
                     "byte order.")
                .arg(hex_bytes(first, std::min<std::size_t>(size, 4))));
    }
    return health;
}

HeaderReads read_header_area(const CartIoRoutines &cart)
{
    HeaderReads reads;
    reads.first.assign(kHeaderAreaSize, 0);
    std::vector<uint8_t> second(kHeaderAreaSize, 0);
    reads.read = read_rom_at(cart, 0, reads.first.data(), kHeaderAreaSize)
        && read_rom_at(cart, 0, second.data(), kHeaderAreaSize);
    if (reads.read)
        reads.health = check_header_health(reads.first.data(), second.data(), kHeaderAreaSize);
    return reads;
}
