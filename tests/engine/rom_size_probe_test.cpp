// The ROM size probe against the in-process virtual reader: the end found to the 64 KiB block
// behind open bus and mirrors, at the common sizes and at sizes that are not a power of two,
// through fill, flaky contacts and stuck data lines, with few reads.

#include <QtTest>
#include <memory>

#include "engine/cartridge_probe.h"
#include "engine/rom_size_probe.h"
#include "engine/reader_session.h"
#include "tests/support/virtual_reader_fixture.h"

using enginetest::makeRom;
using enginetest::VirtualReader;

namespace {

// Runs the ROM size probe against a simulated reader for each row and checks the size it reports,
// its line, and how many reads it needed. A row's sim::ReaderModel holds a made ROM, an optional
// mirror window and optional simulated faults. runProbe wraps it in a VirtualReader, opens a
// session, reads the header through probe_cartridge, then runs probe_rom_size and counts the bytes
// delivered to the probe alone. endIsFoundToTheBlock requires those bytes to equal reads times
// kRomSizeSampleSize and caps reads per row. flakyContactNeverGivesAWrongSize tries twelve seeds
// per size and accepts the true size or an "unknown" line.
constexpr uint32_t KiB = 1u << 10;
constexpr uint32_t MiB = 1u << 20;

struct ProbeRun {
    RomSizeProbe probe;
    uint64_t bytesRead = 0;   // by the probe alone
};

// The VirtualReader is declared first, so it outlives the session and the probes that read through
// it.
ProbeRun runProbe(const std::shared_ptr<sim::ReaderModel> &reader)
{
    const VirtualReader virtualReader(reader);
    const ReaderSession session = ReaderSession::open(QString());
    const CartridgeProbe cartridge = probe_cartridge(session.routines());
    // The header is a precondition of the size probe; qFatal stops the whole run instead of
    // reporting a misleading size.
    if (cartridge.outcome != CartridgeProbe::Outcome::Read)
        qFatal("the header was not read");
    // Taken after the header read, so only the size probe's own reads are counted.
    const uint64_t before = reader->dump_bytes_delivered();
    ProbeRun run;
    run.probe = probe_rom_size(session.routines(), cartridge.header.data());
    run.bytesRead = reader->dump_bytes_delivered() - before;
    return run;
}

// A made cartridge of `size` bytes whose bytes [fillFrom, size) are `fill`.
std::vector<uint8_t> romEndingIn(uint32_t size, uint32_t fillFrom, uint8_t fill)
{
    std::vector<uint8_t> rom = makeRom(size);
    std::fill(rom.begin() + fillFrom, rom.end(), fill);
    return rom;
}

} // namespace

// Lets a shared reader model be a QTest column type.
Q_DECLARE_METATYPE(std::shared_ptr<sim::ReaderModel>)

class RomSizeProbeTest : public QObject {
    Q_OBJECT

private slots:
    void endIsFoundToTheBlock_data();
    void endIsFoundToTheBlock();
    void flakyContactNeverGivesAWrongSize();
};

void RomSizeProbeTest::endIsFoundToTheBlock_data()
{
    QTest::addColumn<std::shared_ptr<sim::ReaderModel>>("reader");
    QTest::addColumn<int>("size");        // bytes; 0: no size
    QTest::addColumn<QString>("line");
    // The most sample reads the probe may take for this row.
    QTest::addColumn<int>("maxReads");

    // A mirror of 0 leaves the ROM unmirrored; the rows using it expect open bus.
    const auto plain = [](std::vector<uint8_t> rom, uint32_t mirror = 0) {
        auto reader = std::make_shared<sim::ReaderModel>(std::move(rom));
        reader->set_rom_mirror(mirror);
        return reader;
    };
    const auto faulty = [&plain](uint32_t size, uint32_t mirror, auto setFault) {
        auto reader = plain(makeRom(size), mirror);
        sim::ReaderFaults faults;
        setFault(faults);
        reader->set_faults(faults);
        return reader;
    };
    // The line names the bus address of the end: for 6 MiB, 0x10000000 + 0x600000 gives
    // 0x10600000.
    const auto openBus = [](uint32_t end) {
        return QStringLiteral("ROM size %1: open bus from 0x%2")
            .arg(rom_size_text(end))
            .arg(QString::number(0x10000000u + end, 16).toUpper());
    };
    const auto repeats = [](uint32_t size) {
        return QStringLiteral("ROM size %1: the ROM repeats from 0x%2")
            .arg(rom_size_text(size))
            .arg(QString::number(0x10000000u + size, 16).toUpper());
    };
    const uint32_t window = 64 * MiB + 4 * MiB;   // past the last coarse step

    // Each size gets an open-bus row, a mirrored row and a row with D15 stuck low.
    for (const uint32_t size : {1 * MiB, 6 * MiB, 12 * MiB, 32 * MiB}) {
        const QByteArray name = QByteArray::number(size / MiB) + " MiB";
        QTest::newRow(name + ", open bus") << plain(makeRom(size)) << int(size) << openBus(size) << 20;
        QTest::newRow(name + ", mirrored") << plain(makeRom(size), window) << int(size) << repeats(size) << 32;
        QTest::newRow(name + ", stuck D15 low")
            << faulty(size, 0, [](sim::ReaderFaults &f) { f.stuck_data_line = 15; })
            << int(size) << openBus(size) << 20;
    }
    QTest::newRow("1536 KiB, open bus") << plain(makeRom(1536 * KiB)) << int(1536 * KiB)
                                        << openBus(1536 * KiB) << 20;
    QTest::newRow("1536 KiB, mirrored") << plain(makeRom(1536 * KiB), window) << int(1536 * KiB)
                                        << repeats(1536 * KiB) << 32;
    QTest::newRow("20 MiB, mirrored") << plain(makeRom(20 * MiB), window) << int(20 * MiB)
                                      << repeats(20 * MiB) << 40;
    QTest::newRow("5 MiB, open bus") << plain(makeRom(5 * MiB)) << int(5 * MiB) << openBus(5 * MiB) << 20;
    // Open bus starts inside the last block: the size is rounded up to the block.
    QTest::newRow("9448848 bytes, open bus") << plain(makeRom(9448848)) << int(9280 * KiB)
                                             << openBus(9280 * KiB) << 20;
    // As with 9448848 bytes, about 9227.4 KiB and so inside block 145 of 64 KiB (145 × 64 = 9280
    // KiB), a 4 KiB ROM ends inside the first block and is reported as 64 KiB.
    QTest::newRow("4 KiB, open bus") << plain(makeRom(4 * KiB)) << int(64 * KiB) << openBus(64 * KiB) << 16;
    // Repeated up to a window that ends in open bus.
    QTest::newRow("1 MiB, repeated once, then open bus") << plain(makeRom(1 * MiB), 2 * MiB)
                                                         << int(1 * MiB) << repeats(1 * MiB) << 36;
    // A mirror window smaller than the probed range: the repeats end in open bus.
    QTest::newRow("4 MiB, repeated to 16 MiB, then open bus") << plain(makeRom(4 * MiB), 16 * MiB)
                                                              << int(4 * MiB) << repeats(4 * MiB) << 24;
    // Real games end in large areas of 0x00 or 0xFF.
    QTest::newRow("12 MiB ending in 7 MiB of 0x00") << plain(romEndingIn(12 * MiB, 5 * MiB, 0x00))
                                                    << int(12 * MiB) << openBus(12 * MiB) << 20;
    // Long runs of 0x00 or 0xFF inside the ROM must not be taken for its end.
    QTest::newRow("6 MiB ending in 3 MiB of 0xFF") << plain(romEndingIn(6 * MiB, 3 * MiB, 0xFF))
                                                   << int(6 * MiB) << openBus(6 * MiB) << 20;
    QTest::newRow("1 MiB ending in 960 KiB of 0xFF") << plain(romEndingIn(1 * MiB, 64 * KiB, 0xFF))
                                                     << int(1 * MiB) << openBus(1 * MiB) << 20;

    // A stuck line that shows in every word hides open bus, but not a mirror.
    const auto stuckD3 = [](sim::ReaderFaults &f) {
        f.stuck_data_line = 3;
        f.stuck_level = true;
    };
    // With D3 stuck high open bus is not recognised, so the size is 0 and the line asks for it by
    // hand.
    QTest::newRow("6 MiB, stuck D3 high, open bus")
        << faulty(6 * MiB, 0, stuckD3) << 0
        << "ROM size unknown: the samples showed 4-64 MiB data. Set the ROM size by hand." << 32;
    QTest::newRow("6 MiB, stuck D3 high, mirrored") << faulty(6 * MiB, window, stuckD3)
                                                    << int(6 * MiB) << repeats(6 * MiB) << 32;
    QTest::newRow("hopeless contact")
        << faulty(12 * MiB, 0, [](sim::ReaderFaults &f) { f.flaky_rate = sim::kHopelessFlakyRate; })
        << 0 << "ROM size unknown: the samples showed 4-64 MiB differing reads. Set the ROM size by hand."
        << 32;
    // A maxReads of 0: once the start reads as all 0xFF, no sample reads are made.
    QTest::newRow("no cartridge")
        << faulty(12 * MiB, 0, [](sim::ReaderFaults &f) { f.no_cartridge = true; }) << 0
        << "ROM size unknown: the start of the ROM reads as all 0xFF. Set the ROM size by hand." << 0;
}

void RomSizeProbeTest::endIsFoundToTheBlock()
{
    QFETCH(std::shared_ptr<sim::ReaderModel>, reader);
    QFETCH(int, size);
    QFETCH(QString, line);
    QFETCH(int, maxReads);

    const ProbeRun run = runProbe(reader);

    QCOMPARE(run.probe.line, line);
    QCOMPARE(run.probe.size, size);
    // certain() must hold exactly when a size was found.
    QCOMPARE(run.probe.certain(), size > 0);
    // Every byte the reader delivered belongs to a counted sample read.
    QCOMPARE(run.bytesRead, uint64_t(run.probe.reads) * kRomSizeSampleSize);
    QVERIFY2(run.probe.reads <= maxReads, qPrintable(QString::number(run.probe.reads)));
    qInfo("%s: %d sample reads", QTest::currentDataTag(), run.probe.reads);
}

// A contact that flips a bit now and then: the probe finds the size or says it cannot, but
// never names a wrong one.
void RomSizeProbeTest::flakyContactNeverGivesAWrongSize()
{
    // Counts runs that found the size, out of 2 sizes × 12 seeds = 24.
    int exact = 0;
    for (const uint32_t size : {1 * MiB, 6 * MiB}) {
        for (uint64_t seed = 1; seed <= 12; ++seed) {
            auto reader = std::make_shared<sim::ReaderModel>(makeRom(size));
            sim::ReaderFaults faults;
            faults.flaky_rate = 16 * KiB;
            faults.flaky_seed = seed;
            reader->set_faults(faults);
            const RomSizeProbe probe = runProbe(reader).probe;
            // Either no size or the right one, never another.
            QVERIFY2(probe.size == 0 || probe.size == int(size), qPrintable(probe.line));
            if (probe.size == 0)
                QVERIFY2(probe.line.startsWith("ROM size unknown: "), qPrintable(probe.line));
            exact += probe.size != 0;
        }
    }
    // At least one run must succeed, so a probe that always answered "unknown" would fail.
    QVERIFY(exact > 0);
}

QTEST_GUILESS_MAIN(RomSizeProbeTest)
#include "rom_size_probe_test.moc"
