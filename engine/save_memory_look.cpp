/*
 * Classifies two reads of the save memory bus, one at the first window and one at the second bank
 * window, into a single finding, and words that finding for the report. look_at_save_memory does
 * the reads and hands both buffers to judge_save_memory. That function tests for open bus, then
 * for a FlashRAM status answer, then for a second bank, and otherwise falls back to CannotTell.
 * save_memory_look_text turns the result into a sentence, naming a FlashRAM chip when its word is
 * in kFlashChips.
 */
#include "engine/save_memory_look.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstring>

#include "cartridge/hex_text.h"
#include "device/aligned_buffer.h"
#include "device/cart_bus.h"

namespace {

struct Text {
    Q_DECLARE_TR_FUNCTIONS(SaveMemoryLook)
};

// FlashRAM maker/device words, with the names their makers give the chips.
struct FlashChip {
    uint32_t id;
    const char *name;
};
constexpr FlashChip kFlashChips[] = {
    {0x00C2001E, "MX29L1100"},      {0x00C2001D, "MX29L1101"},
    {0x003200F1, "MN63F81MPN"},     {0x00C2008E, "29L1100KC-15B0"},
    {0x00C20084, "29L1100KC-15B0"},
};

uint32_t bigEndianWord(const uint8_t *at)
{
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

// Each 16-bit word reads as the low half of its own address; the windows looked at start on
// 64 KiB boundaries, so that is the offset's low half.
bool isOpenBus(const uint8_t *data, std::size_t size)
{
    // The index i is the byte offset within the window, so at i = 2 the word must read 00 02; an
    // odd trailing byte is not checked.
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const uint32_t low = uint32_t(i) & 0xFFFF;
        if (data[i] != uint8_t(low >> 8) || data[i + 1] != uint8_t(low & 0xFF))
            return false;
    }
    return true;
}

// 11 11 80 and a status byte, then a maker/device word whose maker byte is 00.
bool isFlashStatus(const uint8_t *data, std::size_t size)
{
    return size >= 8 && data[0] == 0x11 && data[1] == 0x11 && data[2] == 0x80 && data[4] == 0x00
        && bigEndianWord(data + 4) != 0;
}

} // namespace

SaveMemoryLook judge_save_memory(const uint8_t *first, const uint8_t *secondBank,
                                 std::size_t size)
{
    SaveMemoryLook look;
    // Nothing read is no evidence: the look stays NotRead.
    if (size == 0)
        return look;
    if (isOpenBus(first, size)) {
        look.finding = SaveMemoryLook::Finding::OpenBus;
        return look;
    }
    // Tested after open bus and before the bank comparison, since a status answer in the first
    // window decides the finding by itself.
    if (isFlashStatus(first, size)) {
        look.finding = SaveMemoryLook::Finding::FlashRam;
        look.flashId = bigEndianWord(first + 4);
        return look;
    }
    // A FlashRAM in read mode answers in its 128 KiB only: open bus in the second window is no
    // second bank.
    if (!isOpenBus(secondBank, size) && std::memcmp(first, secondBank, size) != 0) {
        look.finding = SaveMemoryLook::Finding::BankedSram;
        return look;
    }
    look.finding = SaveMemoryLook::Finding::CannotTell;
    // uniformByte stays -1 unless every byte equals the first, which lets the report name a blank
    // or unanswering memory.
    if (std::all_of(first, first + size, [first](uint8_t byte) { return byte == first[0]; }))
        look.uniformByte = first[0];
    return look;
}

SaveMemoryLook look_at_save_memory(const CartIoRoutines &cart)
{
    AlignedBuffer first(kSaveLookSize);
    AlignedBuffer second(kSaveLookSize);
    // Any missing routine, failed allocation or short read gives a NotRead look, so no finding is
    // ever judged from a partial read.
    if (!cart.read_status || first.empty() || second.empty()
        || cart.read_status(kCartSaveBase, first.data(), kSaveLookSize) != kSaveLookSize
        || cart.read_status(kSaveLookSecondBank, second.data(), kSaveLookSize) != kSaveLookSize)
        return SaveMemoryLook();
    return judge_save_memory(first.data(), second.data(), kSaveLookSize);
}

QString save_memory_look_text(const SaveMemoryLook &look)
{
    switch (look.finding) {
    case SaveMemoryLook::Finding::NotRead:
        return Text::tr("not read: the reader did not deliver the save memory bus");
    case SaveMemoryLook::Finding::OpenBus:
        return Text::tr("nothing answers (open bus): no SRAM or FlashRAM the reader can reach");
    case SaveMemoryLook::Finding::FlashRam: {
        const auto chip = std::find_if(std::begin(kFlashChips), std::end(kFlashChips),
                                       [&look](const FlashChip &c) { return c.id == look.flashId; });
        // A word not in the table is still reported as a FlashRAM, with its word in hexadecimal.
        if (chip == std::end(kFlashChips))
            return Text::tr("a FlashRAM of an unknown model (%1)").arg(hex32(look.flashId));
        return Text::tr("a FlashRAM, %1 (%2)").arg(QLatin1String(chip->name), hex32(look.flashId));
    }
    case SaveMemoryLook::Finding::BankedSram:
        return Text::tr("an SRAM in banks (the window at 0x08040000 holds other data than the "
                        "first)");
    case SaveMemoryLook::Finding::CannotTell:
        break;
    }
    const uint8_t uniform = uint8_t(look.uniformByte);
    // Reached only for CannotTell; uniformByte is -1 when the bytes read differ.
    if (look.uniformByte >= 0)
        return Text::tr("cannot tell (every byte reads 0x%1: a blank SRAM, a FlashRAM in read "
                        "mode, or nothing)")
            .arg(hex_bytes(&uniform, 1));
    return Text::tr("cannot tell (it holds data: an SRAM, or a FlashRAM in read mode)");
}
