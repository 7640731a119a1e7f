// Info against the in-process virtual reader: the health check's lines, the header after the
// cartridge's lines, the rows a header cannot tell apart, and the size probe of an unknown
// cartridge (open bus, mirror, a zero tail, no evidence), within a small read budget.

#include <QtTest>
#include <memory>

#include "frontend/info_report.h"
#include "tests/app/user_folders.h"
#include "tests/support/virtual_reader_fixture.h"

using enginetest::makeRom;
using enginetest::VirtualReader;

namespace {

// Sizes below are written in MiB. The probe addresses count from 0x10000000, so, for example, 8
// MiB ends at 0x10800000.
constexpr uint32_t MiB = 1u << 20;

// InfoRun holds one run of Info: the report, the text of every line in the order it arrived, and
// the bytes the reader model delivered.
struct InfoRun {
    CartridgeReport report;
    QStringList lines;
    uint64_t bytesRead = 0;
};

// kindOf returns the kind of the first report line whose text matches exactly. If no line matches,
// qFatal ends the whole test program instead of failing a single check.
LineKind kindOf(const CartridgeReport &report, const QString &text)
{
    for (const KindedLine &line : report.lines)
        if (line.text == text)
            return line.kind;
    qFatal("no such line");
}

// runInfo collects the line texts through the first callback and ignores the second callback. The
// byte count is taken only after report_cartridge returns, so it covers the whole run.
InfoRun runInfo(std::shared_ptr<sim::ReaderModel> reader)
{
    const VirtualReader virtualReader(reader);
    InfoRun run;
    run.report = report_cartridge(
        {[&run](LineKind, const QString &text) { run.lines << text; }, [] {}});
    run.bytesRead = reader->dump_bytes_delivered();
    return run;
}

} // namespace

class InfoReportTest : public QObject {
    Q_OBJECT

private slots:
    void unknownCartridgeIsProbed_data();
    void unknownCartridgeIsProbed();
    void knownCartridgeShowsItsHeader();
    void tableSizeContradicted();
    void rowsSharingTheHeaderAreNamed();
    void badContactIsDiagnosed();
    void saveMemoryOnTheBus_data();
    void saveMemoryOnTheBus();

private:
    // No reader folder chosen by the user takes part in the search.
    UserFolders folders_;
};

void InfoReportTest::unknownCartridgeIsProbed_data()
{
    QTest::addColumn<QString>("cartridge");
    QTest::addColumn<int>("size");   // bytes; 0: no evidence
    QTest::addColumn<bool>("certain");
    QTest::addColumn<QString>("line");
    // The 8 MiB image is followed by open bus, so the probe sees it end at 0x10000000 + 8 MiB =
    // 0x10800000.
    QTest::newRow("open bus") << "open bus" << int(8 * MiB) << true
                              << "ROM size 8 MiB: open bus from 0x10800000";
    QTest::newRow("mirror") << "mirror" << int(4 * MiB) << true
                            << "ROM size 4 MiB: the ROM repeats from 0x10400000";
    // The image's last 7 MiB are zero, yet the expected size is 12 MiB, not 5. The zero tail
    // counts as ROM, and only the open bus after it ends the size.
    QTest::newRow("zero tail then open bus") << "zero tail" << int(12 * MiB) << true
                                             << "ROM size 12 MiB: open bus from 0x10C00000";
    // A contact that spoils every read leaves no size, and the probe reports 0 and uncertain.
    QTest::newRow("no evidence")
        << "flaky" << 0 << false
        << "ROM size unknown: the samples showed 4-64 MiB differing reads. Set the ROM size by hand.";
}

void InfoReportTest::unknownCartridgeIsProbed()
{
    QFETCH(QString, cartridge);
    QFETCH(int, size);
    QFETCH(bool, certain);
    QFETCH(QString, line);
    std::shared_ptr<sim::ReaderModel> reader;
    // The `cartridge` string picks how the reader model is built; any value not matched here gets
    // the flaky contact.
    if (cartridge == "open bus") {
        reader = std::make_shared<sim::ReaderModel>(makeRom(8 * MiB));
    } else if (cartridge == "mirror") {
        reader = std::make_shared<sim::ReaderModel>(makeRom(4 * MiB));
        reader->set_rom_mirror(32 * MiB);
    } else if (cartridge == "zero tail") {
        std::vector<uint8_t> rom = makeRom(12 * MiB);
        std::fill(rom.begin() + 5 * MiB, rom.end(), 0);   // the last 7 MiB
        reader = std::make_shared<sim::ReaderModel>(rom);
    } else {
        reader = std::make_shared<sim::ReaderModel>(makeRom(8 * MiB));
        sim::ReaderFaults faults;
        faults.flaky_rate = sim::kHopelessFlakyRate;
        reader->set_faults(faults);
    }

    const InfoRun run = runInfo(reader);

    QCOMPARE(run.report.outcome, CartridgeReport::Outcome::Unknown);
    QCOMPARE(run.report.probedRomSize, size);
    QCOMPARE(run.report.probedSizeCertain, certain);
    // The header and the size come before the checklist.
    const int at = run.lines.indexOf(line);
    // `at > 0` means the size line was found and was not the first line.
    QVERIFY2(at > 0, qPrintable(run.lines.join('\n')));
    QVERIFY(at < run.lines.indexOf("Can not auto detect cartridge information."));
    // makeRom's header name appears before the size line even for an unidentified cartridge.
    QVERIFY(run.lines.indexOf("Internal name: N64 TEST CARTRIDGE") < at);
    // The same read budget applies to identified and unknown cartridges, so probing the size must
    // fit within it.
    QVERIFY(run.bytesRead <= 64 * 1024 + 1024 + 2 * kSaveLookSize);
    // The checklist is advice; the facts stay findings.
    QCOMPARE(kindOf(run.report, "Make sure:"), LineKind::Advice);
    QCOMPARE(kindOf(run.report, line), LineKind::Finding);
    QCOMPARE(run.report.headerName, QStringLiteral("N64 TEST CARTRIDGE"));
}

void InfoReportTest::knownCartridgeShowsItsHeader()
{
    // GoldenEye 007 (USA)'s keys on a made 12 MiB image.
    const std::vector<uint8_t> rom = makeRom(12 * MiB, "NGEE", 0xDCBC50D1, 0x09FD1AA3);
    const InfoRun run = runInfo(std::make_shared<sim::ReaderModel>(rom));
    QCOMPARE(run.report.outcome, CartridgeReport::Outcome::Identified);
    QVERIFY(run.report.healthy);
    // The table's title comes before the header block.
    const int title = run.lines.indexOf("Title: 007 - GoldenEye (USA)");
    QVERIFY(title > 0);
    const QStringList header{"Internal name: N64 TEST CARTRIDGE", "Game code: NGEE",
                             "Region: USA", "Version: 0", "CIC: CIC-6102",
                             "Check values: DCBC50D1 09FD1AA3"};
    const int at = run.lines.indexOf(header.first());
    QVERIFY(at > title);
    // The six header lines are the last lines of the report, exactly and in this order.
    QCOMPARE(run.lines.mid(at), header);
    QVERIFY(run.bytesRead <= 64 * 1024 + 1024 + 2 * kSaveLookSize);

    // What Info read, for whoever acts on it next: the keys and the header itself.
    QCOMPARE(run.report.keys, (CartridgeKeys{0xDCBC50D1, 0x09FD1AA3, 0x4E474545}));
    // The report keeps the first 0x1000 bytes of the ROM as read, unchanged.
    QCOMPARE(run.report.header.size(), std::size_t(0x1000));
    QVERIFY(std::equal(run.report.header.begin(), run.report.header.end(), rom.begin()));
    // The first four lines are the reader's, and every later line is a finding. A healthy,
    // identified cartridge therefore gives no Advice or Warning lines.
    for (const KindedLine &line : run.report.lines.mid(0, 4))
        QCOMPARE(line.kind, LineKind::Reader);
    for (const KindedLine &line : run.report.lines.mid(4))
        QCOMPARE(line.kind, LineKind::Finding);
}

// Data where the table says the ROM has ended: a reproduction or a bootleg.
void InfoReportTest::tableSizeContradicted()
{
    // The keys are those of the known 12 MiB cartridge above, but the image is 16 MiB. The data
    // past 12 MiB contradicts the table.
    const std::vector<uint8_t> rom = makeRom(16 * MiB, "NGEE", 0xDCBC50D1, 0x09FD1AA3);
    const InfoRun run = runInfo(std::make_shared<sim::ReaderModel>(rom));
    // The contradiction is reported as the report's very last line.
    QCOMPARE(run.lines.last(),
             QStringLiteral("Warning: the cartridge holds data past the table's ROM size of 12 MiB: "
                            "a reproduction or a bootleg."));
}

void InfoReportTest::rowsSharingTheHeaderAreNamed()
{
    // Two table rows share this header, so the header alone cannot pick one. The line lists both
    // rows, separated by "; ".
    const std::vector<uint8_t> rom = makeRom(8 * MiB, "NTUE", 0x2F700DCD, 0x176CC5C9);
    const InfoRun run = runInfo(std::make_shared<sim::ReaderModel>(rom));
    QCOMPARE(run.report.outcome, CartridgeReport::Outcome::Identified);
    QVERIFY2(run.lines.contains("Rows with this header: Turok - Dinosaur Hunter (USA, Rev. B); "
                                "Turok - Dinosaur Hunter (USA, Rev. C) (the dump's SHA-1 tells "
                                "them apart)."),
             qPrintable(run.lines.join('\n')));
}

void InfoReportTest::badContactIsDiagnosed()
{
    auto reader = std::make_shared<sim::ReaderModel>(makeRom(4 * MiB));
    sim::ReaderFaults faults;
    // With no_cartridge set and no fill chosen, the header area reads as all 0xFF, as the expected
    // line states.
    faults.no_cartridge = true;
    reader->set_faults(faults);
    const InfoRun run = runInfo(reader);
    QVERIFY(!run.report.healthy);
    const int at = run.lines.indexOf("No cartridge or no contact: the header area reads as all 0xFF.");
    QVERIFY2(at > 0, qPrintable(run.lines.join('\n')));
    // The advice to clean the contacts follows the warning directly.
    QCOMPARE(run.lines.value(at + 1), QStringLiteral("Clean the cartridge contacts and insert it again."));
    // The warning is kind Warning, and the report stays Unknown because no header could be read.
    QCOMPARE(kindOf(run.report, run.lines.value(at)), LineKind::Warning);
    QCOMPARE(run.report.outcome, CartridgeReport::Outcome::Unknown);
}

void InfoReportTest::saveMemoryOnTheBus_data()
{
    // The two check values are given only for known rows; the unknown row passes 0 for both.
    QTest::addColumn<QString>("gameCode");   // empty: a cartridge the table does not know
    QTest::addColumn<uint>("crc1");
    QTest::addColumn<uint>("crc2");
    // `chip` is a sim::SaveKind stored as an int, because the enum cannot be a test column as it
    // stands.
    QTest::addColumn<int>("chip");            // sim::SaveKind
    QTest::addColumn<QString>("seen");
    QTest::addColumn<QString>("disagreement");
    const int sram = int(sim::SaveKind::Sram), flash = int(sim::SaveKind::FlashRam);
    const QString flashSeen = "Save memory on the bus: a FlashRAM, MX29L1101 (00C2001D).";
    const QString dataSeen = "Save memory on the bus: cannot tell (it holds data: an SRAM, or a "
                             "FlashRAM in read mode).";
    QTest::newRow("EEPROM in the table, SRAM banks on the bus")
        << "NGEE" << 0xDCBC50D1u << 0x09FD1AA3u << int(sim::SaveKind::BankedSram)
        << "Save memory on the bus: an SRAM in banks (the window at 0x08040000 holds other data "
           "than the first)."
        << "The table lists EEPROM; the bus shows SRAM: a reproduction board?";
    QTest::newRow("SRAM in the table, FlashRAM on the bus")
        << "NRIE" << 0x2153143Fu << 0x992D6351u << flash << flashSeen
        << "The table lists SRAM; the bus shows FlashRAM: a reproduction board?";
    // Open bus is not reported as a disagreement with a table that lists EEPROM. As the expected
    // line says, SRAM and FlashRAM are the only save memories the reader can reach on the bus.
    QTest::newRow("EEPROM in the table, nothing on the bus")
        << "NGEE" << 0xDCBC50D1u << 0x09FD1AA3u << int(sim::SaveKind::None)
        << "Save memory on the bus: nothing answers (open bus): no SRAM or FlashRAM the reader "
           "can reach."
        << "";
    // "Cannot tell" is not taken as a disagreement with SRAM in the table.
    QTest::newRow("SRAM in the table and on the bus")
        << "NRIE" << 0x2153143Fu << 0x992D6351u << sram << dataSeen << "";
    QTest::newRow("FlashRAM in the table and on the bus")
        << "NAFJ" << 0xBD8E206Du << 0x98C35E1Cu << flash << flashSeen << "";
    // This row has no table entry to disagree with, so no disagreement line can appear for it.
    QTest::newRow("unknown cartridge") << "" << 0u << 0u << flash << flashSeen << "";
}

// Beside the table's save memory, what the bus shows; a line when they disagree.
void InfoReportTest::saveMemoryOnTheBus()
{
    QFETCH(QString, gameCode);
    QFETCH(uint, crc1);
    QFETCH(uint, crc2);
    QFETCH(int, chip);
    QFETCH(QString, seen);
    QFETCH(QString, disagreement);
    const sim::SaveKind kind = sim::SaveKind(chip);
    const std::vector<uint8_t> rom = gameCode.isEmpty()
        ? makeRom(4 * MiB)
        : makeRom(4 * MiB, gameCode.toStdString(), crc1, crc2);
    // The save chip is filled with the pattern, at the size of its kind.
    const InfoRun run = runInfo(std::make_shared<sim::ReaderModel>(
        rom, sim::make_save_chip(kind, enginetest::pattern(sim::save_kind_size(kind), 0x2E))));

    const int at = run.lines.indexOf(seen);
    QVERIFY2(at > 0, qPrintable(run.lines.join('\n')));
    if (gameCode.isEmpty()) {
        QCOMPARE(run.report.outcome, CartridgeReport::Outcome::Unknown);
        QVERIFY(at < run.lines.indexOf("Can not auto detect cartridge information."));
    } else {
        // Beside the table's save lines (or its ROM size, for a cartridge without save memory).
        QVERIFY(run.lines.value(at - 1).startsWith("RAM Size: ")
                || run.lines.value(at - 2).startsWith("RAM Size: "));
    }
    // The finding maps each chip kind one to one; a plain SRAM gives CannotTell.
    QCOMPARE(run.report.saveLook.finding,
             kind == sim::SaveKind::FlashRam     ? SaveMemoryLook::Finding::FlashRam
             : kind == sim::SaveKind::BankedSram ? SaveMemoryLook::Finding::BankedSram
             : kind == sim::SaveKind::None       ? SaveMemoryLook::Finding::OpenBus
                                                 : SaveMemoryLook::Finding::CannotTell);
    // When the table and the bus agree, no line anywhere mentions a reproduction board. When they
    // disagree, the disagreement line follows the bus line directly.
    if (disagreement.isEmpty())
        QVERIFY(!run.lines.join('\n').contains("a reproduction board?"));
    else
        QCOMPARE(run.lines.value(at + 1), disagreement);
}

QTEST_GUILESS_MAIN(InfoReportTest)
#include "info_report_test.moc"
