/*
 * Recognises dumps that carry no cartridge data. blank_dump tests the whole buffer in this order:
 * every byte 0xFF, every byte 0x00, every big-endian word equal to openBusWord of its offset, and
 * every word being 0x0000, 0xFFFF or that open-bus value. The narrower tests come first because an
 * all-zero dump also passes the last one. blank_dump_text gives each result its wording for
 * messages.
 */
#include "engine/blank_dump.h"

#include <QCoreApplication>
#include <algorithm>

#include "device/cart_bus.h"

namespace {

struct Text {
    Q_DECLARE_TR_FUNCTIONS(BlankDump)
};

uint16_t wordAt(const uint8_t *data, std::size_t offset)
{
    // Big-endian: the byte at offset is the high half.
    return static_cast<uint16_t>(data[offset] << 8 | data[offset + 1]);
}

uint16_t openBusWord(std::size_t offset)
{
    // The low 16 bits of the word's own bus address, so the value changes with every word.
    return static_cast<uint16_t>((kCartRomBase + offset) & 0xFFFF);
}

template <typename Test>
bool everyWord(const uint8_t *data, std::size_t size, Test test)
{
    // With an odd size, the last byte is left out of the word tests.
    for (std::size_t offset = 0; offset + 1 < size; offset += 2) {
        if (!test(wordAt(data, offset), offset))
            return false;
    }
    return true;
}

} // namespace

std::optional<BlankDump> blank_dump(const uint8_t *data, std::size_t size)
{
    if (data == nullptr || size < 2)
        return std::nullopt;
    if (std::all_of(data, data + size, [](uint8_t byte) { return byte == 0xFF; }))
        return BlankDump::AllFF;
    if (std::all_of(data, data + size, [](uint8_t byte) { return byte == 0x00; }))
        return BlankDump::AllZero;
    if (everyWord(data, size, [](uint16_t word, std::size_t offset) {
            return word == openBusWord(offset);
        }))
        return BlankDump::OpenBus;
    if (everyWord(data, size, [](uint16_t word, std::size_t offset) {
            // Mixing is allowed word by word, but a word such as 0x00FF still fails.
            return word == 0x0000 || word == 0xFFFF || word == openBusWord(offset);
        }))
        return BlankDump::FillAndOpenBus;
    return std::nullopt;
}

QString blank_dump_text(BlankDump blank)
{
    switch (blank) {
    case BlankDump::AllFF:
        return QStringLiteral("0xFF");
    case BlankDump::AllZero:
        return QStringLiteral("0x00");
    case BlankDump::OpenBus:
        return Text::tr("open bus");
    case BlankDump::FillAndOpenBus:
        break;
    }
    // FillAndOpenBus breaks out of the switch to reach this return, as would any value outside the
    // enum.
    return Text::tr("0x00 or 0xFF fill and open bus");
}
