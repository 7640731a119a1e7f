#include "engine/rom_size_probe.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstring>

#include "device/cart_bus.h"
#include "engine/rom_reads.h"

namespace {

struct Text {
    Q_DECLARE_TR_FUNCTIONS(RomSizeProbe)
};

uint32_t sampleOffset(std::size_t index)
{
    return static_cast<uint32_t>(index + 1) * kRomSizeStep;
}

QString busAddress(uint32_t offset)
{
    const uint64_t address = uint64_t(kCartRomBase) + offset;
    return QStringLiteral("0x") + QString::number(address, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

bool isOpenBus(uint32_t offset, const uint8_t *data, std::size_t size)
{
    const uint32_t address = kCartRomBase + offset;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const uint32_t low = (address + uint32_t(i)) & 0xFFFF;
        if (data[i] != uint8_t(low >> 8) || data[i + 1] != uint8_t(low & 0xFF))
            return false;
    }
    return true;
}

bool isFill(const uint8_t *data, std::size_t size)
{
    const uint8_t value = data[0];
    return (value == 0x00 || value == 0xFF)
        && std::all_of(data, data + size, [value](uint8_t byte) { return byte == value; });
}

QString kindName(RomSample kind)
{
    switch (kind) {
    case RomSample::Data:
        return Text::tr("data");
    case RomSample::Fill:
        return Text::tr("fill");
    case RomSample::OpenBus:
        return Text::tr("open bus");
    case RomSample::Mirror:
        return Text::tr("the header again");
    case RomSample::Unstable:
        return Text::tr("differing reads");
    case RomSample::Failed:
        return Text::tr("no data (read failed)");
    }
    return {};
}

// "4-16 MiB data, 20 MiB differing reads, ..." : runs of the same kind together.
QString describeSamples(const std::vector<RomSample> &samples)
{
    QStringList parts;
    for (std::size_t i = 0; i < samples.size();) {
        std::size_t end = i;
        while (end + 1 < samples.size() && samples[end + 1] == samples[i])
            ++end;
        const QString from = QString::number(sampleOffset(i) >> 20);
        const QString range = end == i ? from : from + QLatin1Char('-') + QString::number(sampleOffset(end) >> 20);
        parts << Text::tr("%1 MiB %2").arg(range, kindName(samples[i]));
        i = end + 1;
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace

QString rom_size_text(int64_t bytes)
{
    if (bytes > 0 && bytes % (1 << 20) == 0)
        return Text::tr("%1 MiB").arg(bytes >> 20);
    return Text::tr("%1 bytes").arg(bytes);
}

RomSample classify_rom_sample(uint32_t offset, const uint8_t *first, const uint8_t *second,
                              std::size_t size, const uint8_t *header)
{
    if (std::memcmp(first, second, size) != 0)
        return RomSample::Unstable;
    if (isOpenBus(offset, first, size))
        return RomSample::OpenBus;
    if (std::memcmp(first, header, size) == 0)
        return RomSample::Mirror;
    if (isFill(first, size))
        return RomSample::Fill;
    return RomSample::Data;
}

RomSizeProbe decide_rom_size(const std::vector<RomSample> &samples)
{
    RomSizeProbe probe;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const RomSample kind = samples[i];
        if (kind == RomSample::Unstable || kind == RomSample::Failed)
            break;   // nothing past an unreadable sample can be trusted to mark the end
        if (kind != RomSample::OpenBus && kind != RomSample::Mirror)
            continue;
        probe.size = static_cast<int32_t>(sampleOffset(i));
        if (kind == RomSample::OpenBus) {
            probe.verdict = RomSizeProbe::Verdict::OpenBus;
            probe.line = Text::tr("ROM size %1: open bus from %2")
                             .arg(rom_size_text(probe.size), busAddress(sampleOffset(i)));
        } else {
            probe.verdict = RomSizeProbe::Verdict::Mirror;
            probe.line = Text::tr("ROM size %1: the ROM repeats from %2")
                             .arg(rom_size_text(probe.size), busAddress(sampleOffset(i)));
        }
        return probe;
    }

    // No end seen: when only fill follows the last data, the smallest size that holds the data.
    const bool readable = std::none_of(samples.begin(), samples.end(), [](RomSample kind) {
        return kind == RomSample::Unstable || kind == RomSample::Failed;
    });
    std::size_t fillFrom = samples.size();
    while (fillFrom > 0 && samples[fillFrom - 1] == RomSample::Fill)
        --fillFrom;
    if (readable && fillFrom < samples.size()) {
        probe.verdict = RomSizeProbe::Verdict::FillOnly;
        probe.size = static_cast<int32_t>(fillFrom == 0 ? kRomSizeStep : sampleOffset(fillFrom - 1) + kRomSizeStep);
        probe.line = Text::tr("ROM size %1 (uncertain): only 0x00 or 0xFF fill from %2 on, and "
                              "no open bus or mirror")
                         .arg(rom_size_text(probe.size), busAddress(sampleOffset(fillFrom)));
        return probe;
    }
    probe.line = Text::tr("ROM size unknown: the samples showed %1. Set the ROM size by hand.")
                     .arg(describeSamples(samples));
    return probe;
}

RomSizeProbe probe_rom_size(const uint8_t *header)
{
    std::vector<RomSample> samples;
    std::vector<uint8_t> first(kRomSizeSampleSize), second(kRomSizeSampleSize);
    for (int i = 0; i < kRomSizeCandidates; ++i) {
        const uint32_t offset = sampleOffset(std::size_t(i));
        if (!read_rom_at(offset, first.data(), kRomSizeSampleSize)
            || !read_rom_at(offset, second.data(), kRomSizeSampleSize)) {
            samples.push_back(RomSample::Failed);
            continue;
        }
        samples.push_back(classify_rom_sample(offset, first.data(), second.data(),
                                              kRomSizeSampleSize, header));
    }
    return decide_rom_size(samples);
}

bool data_past_rom_size(int32_t tableSize, const uint8_t *header)
{
    if (tableSize <= 0 || uint32_t(tableSize) >= uint32_t(kRomSizeCandidates) * kRomSizeStep)
        return false;
    const uint32_t offset = static_cast<uint32_t>(tableSize);
    std::vector<uint8_t> first(kRomSizeSampleSize), second(kRomSizeSampleSize);
    if (!read_rom_at(offset, first.data(), kRomSizeSampleSize)
        || !read_rom_at(offset, second.data(), kRomSizeSampleSize))
        return false;
    return classify_rom_sample(offset, first.data(), second.data(), kRomSizeSampleSize, header)
        == RomSample::Data;
}
