/*
 * Scores a save file against the cartridge's save in both byte orders and names the orders for
 * messages. compare_save_order counts agreeing bytes as given and with each 32-bit word reversed.
 * other_byte_order and byte_order_reading map a SaveFileFormat to its counterpart and to words.
 */
#include "engine/save_order_check.h"

#include <QCoreApplication>

namespace {

struct Text {
    Q_DECLARE_TR_FUNCTIONS(SaveOrderCheck)
};

} // namespace

SaveOrderComparison compare_save_order(const uint8_t *file, const uint8_t *cartridge,
                                       std::size_t size)
{
    SaveOrderComparison comparison;
    // Bytes rounded down to whole words: size 10 compares 8 bytes, and a size below 4 leaves both
    // shares at 0.
    const std::size_t words = size & ~std::size_t(3);
    if (words == 0)
        return comparison;
    std::size_t same = 0;
    std::size_t swapped = 0;
    for (std::size_t i = 0; i < words; ++i) {
        same += file[i] == cartridge[i];
        // Byte i of a word-reversed file is byte i ^ 3 of the other.
        swapped += file[i ^ 3] == cartridge[i];
    }
    // A file that is exactly the word-reversed cartridge save gives otherOrder 1.0.
    comparison.asGiven = double(same) / double(words);
    comparison.otherOrder = double(swapped) / double(words);
    return comparison;
}

std::optional<SaveFileFormat> other_byte_order(SaveFileFormat format)
{
    switch (format) {
    case SaveFileFormat::Native:
        return SaveFileFormat::Swapped;
    case SaveFileFormat::Swapped:
        return SaveFileFormat::Native;
    case SaveFileFormat::RetroArch:
        break;
    }
    return std::nullopt;
}

QString byte_order_reading(SaveFileFormat format)
{
    switch (format) {
    case SaveFileFormat::Swapped:
        return Text::tr("word-swapped");
    case SaveFileFormat::RetroArch:
        return Text::tr("as a RetroArch .srm");
    case SaveFileFormat::Native:
        break;
    }
    return Text::tr("in the cartridge's order");
}
