#include "engine/rom_size_probe.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "cartridge/hex_text.h"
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
    return hex_address(kCartRomBase + offset);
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

bool readable(RomSample kind)
{
    return kind != RomSample::Unstable && kind != RomSample::Failed;
}

// A probe's samples, each read twice and kept by offset, so that no offset is read again.
class RomSampler {
public:
    RomSampler(const CartIoRoutines &cart, const uint8_t *header) : cart_(cart), header_(header) {}

    RomSample kind(uint32_t offset) { return sample(offset).kind; }

    // The ROM's start appears at `offset`, and the blocks after it agree with the blocks after
    // the start.
    bool repeatsFrom(uint32_t offset)
    {
        if (kind(offset) != RomSample::Mirror)
            return false;
        for (int i = 1; i <= kRomMirrorChecks; ++i) {
            const uint32_t step = uint32_t(i) * kRomSizeBlock;
            const Sample &start = sample(step);
            const Sample &again = sample(offset + step);
            if (!readable(start.kind) || !readable(again.kind) || start.bytes != again.bytes)
                return false;
        }
        return true;
    }

    int reads() const { return reads_; }

private:
    struct Sample {
        RomSample kind = RomSample::Failed;
        std::vector<uint8_t> bytes;   // the first read, when both arrived
    };

    const Sample &sample(uint32_t offset)
    {
        const auto known = samples_.find(offset);
        if (known != samples_.end())
            return known->second;
        Sample taken;
        std::vector<uint8_t> first(kRomSizeSampleSize), second(kRomSizeSampleSize);
        ++reads_;
        if (read_rom_at(cart_, offset, first.data(), kRomSizeSampleSize)) {
            ++reads_;
            if (read_rom_at(cart_, offset, second.data(), kRomSizeSampleSize)) {
                taken.kind = classify_rom_sample(offset, first.data(), second.data(),
                                                 kRomSizeSampleSize, header_);
                taken.bytes = std::move(first);
            }
        }
        return samples_.emplace(offset, std::move(taken)).first->second;   // map nodes stay put
    }

    const CartIoRoutines &cart_;
    const uint8_t *header_;
    std::map<uint32_t, Sample> samples_;
    int reads_ = 0;
};

// Why the ROM's start cannot show where the ROM ends, or nothing when it can.
QString unusableStart(const uint8_t *header)
{
    if (isFill(header, kRomSizeSampleSize))
        return Text::tr("the start of the ROM reads as all 0x%1")
            .arg(QString::number(header[0], 16).toUpper().rightJustified(2, QLatin1Char('0')));
    if (isOpenBus(0, header, kRomSizeSampleSize))
        return Text::tr("the start of the ROM reads as open bus");
    return {};
}

RomSizeProbe sizeProbe(RomSizeProbe::Verdict verdict, uint32_t size)
{
    RomSizeProbe probe;
    probe.verdict = verdict;
    probe.size = static_cast<int32_t>(size);
    probe.line = verdict == RomSizeProbe::Verdict::OpenBus
        ? Text::tr("ROM size %1: open bus from %2").arg(rom_size_text(size), busAddress(size))
        : Text::tr("ROM size %1: the ROM repeats from %2").arg(rom_size_text(size), busAddress(size));
    return probe;
}

// The ROM's start appeared again at the coarse step `step`. Where a ROM repeats, its start
// appears at every multiple of its size, so the size divides `step` and divides no earlier step
// that showed other data; the smallest such offset that repeats the start is the size.
std::optional<uint32_t> smallestRepeat(RomSampler &sampler, uint32_t step,
                                       const std::vector<RomSample> &earlier)
{
    const auto showedOtherData = [&earlier](uint32_t size) {
        for (std::size_t i = 0; i < earlier.size(); ++i) {
            if (readable(earlier[i]) && sampleOffset(i) % size == 0)
                return true;
        }
        return false;
    };
    const uint32_t blocks = step / kRomSizeBlock;
    for (uint32_t count = 1; count <= blocks; ++count) {
        const uint32_t size = count * kRomSizeBlock;
        if (blocks % count == 0 && !showedOtherData(size) && sampler.repeatsFrom(size))
            return size;
    }
    return std::nullopt;
}

// Open bus at `openBus`, the ROM's data (or fill) at `data`: the first block that reads as open
// bus lies between them. Most ROMs end on a step, so the block before `openBus` is read first;
// then the rest is halved. A ROM repeated up to a window that ends in open bus shows its start
// again at half the window.
RomSizeProbe findOpenBus(RomSampler &sampler, uint32_t data, uint32_t openBus)
{
    uint32_t low = data / kRomSizeBlock;      // the ROM's side
    uint32_t high = openBus / kRomSizeBlock;  // open bus
    bool lastFirst = high - low > 1;
    while (high - low > 1) {
        const uint32_t block = lastFirst ? high - 1 : low + (high - low) / 2;
        lastFirst = false;
        const RomSample kind = sampler.kind(block * kRomSizeBlock);
        if (!readable(kind)) {
            RomSizeProbe probe;
            probe.line = (kind == RomSample::Unstable
                              ? Text::tr("ROM size unknown: open bus from %1, but two reads at %2 differ. "
                                         "Set the ROM size by hand.")
                              : Text::tr("ROM size unknown: open bus from %1, but the read at %2 failed. "
                                         "Set the ROM size by hand."))
                             .arg(busAddress(high * kRomSizeBlock), busAddress(block * kRomSizeBlock));
            return probe;
        }
        (kind == RomSample::OpenBus ? high : low) = block;
    }
    const uint32_t end = high * kRomSizeBlock;
    uint32_t size = end;
    while (size % (2 * kRomSizeBlock) == 0 && sampler.repeatsFrom(size / 2))
        size /= 2;
    return sizeProbe(size == end ? RomSizeProbe::Verdict::OpenBus : RomSizeProbe::Verdict::Mirror, size);
}

} // namespace

QString rom_size_text(int64_t bytes)
{
    if (bytes > 0 && bytes % (1 << 20) == 0)
        return Text::tr("%1 MiB").arg(bytes >> 20);
    if (bytes > 0 && bytes % (1 << 10) == 0)
        return Text::tr("%1 KiB").arg(bytes >> 10);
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

RomSizeProbe probe_rom_size(const CartIoRoutines &cart, const uint8_t *header)
{
    RomSampler sampler(cart, header);
    RomSizeProbe probe;
    if (const QString why = unusableStart(header); !why.isEmpty()) {
        probe.line = Text::tr("ROM size unknown: %1. Set the ROM size by hand.").arg(why);
        return probe;
    }
    std::vector<RomSample> steps;
    bool trusted = true;   // every step so far was read alike twice
    for (int i = 0; i < kRomSizeCandidates; ++i) {
        const uint32_t offset = sampleOffset(std::size_t(i));
        RomSample kind = sampler.kind(offset);
        if (kind == RomSample::Mirror && trusted) {
            if (const std::optional<uint32_t> start = smallestRepeat(sampler, offset, steps)) {
                probe = sizeProbe(RomSizeProbe::Verdict::Mirror, *start);
                probe.reads = sampler.reads();
                return probe;
            }
            kind = RomSample::Data;   // a copy of the header, not the ROM again
        }
        trusted = trusted && readable(kind);
        steps.push_back(kind);
        if (kind == RomSample::OpenBus || kind == RomSample::Mirror)
            break;
    }
    probe = decide_rom_size(steps);
    if (probe.verdict == RomSizeProbe::Verdict::OpenBus)
        probe = findOpenBus(sampler, uint32_t(probe.size) - kRomSizeStep, uint32_t(probe.size));
    probe.reads = sampler.reads();
    return probe;
}

bool data_past_rom_size(const CartIoRoutines &cart, int32_t tableSize, const uint8_t *header)
{
    if (tableSize <= 0 || uint32_t(tableSize) >= uint32_t(kRomSizeCandidates) * kRomSizeStep)
        return false;
    const uint32_t offset = static_cast<uint32_t>(tableSize);
    std::vector<uint8_t> first(kRomSizeSampleSize), second(kRomSizeSampleSize);
    if (!read_rom_at(cart, offset, first.data(), kRomSizeSampleSize)
        || !read_rom_at(cart, offset, second.data(), kRomSizeSampleSize))
        return false;
    return classify_rom_sample(offset, first.data(), second.data(), kRomSizeSampleSize, header)
        == RomSample::Data;
}
