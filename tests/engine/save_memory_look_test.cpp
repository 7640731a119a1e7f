// The read-only look at the save memory bus against every save memory the virtual reader
// carries, and what its evidence means for the table's and the user's save types.

#include <QtTest>

#include "cartridge/save_type.h"
#include "device/cart_bus.h"
#include "device/transport.h"
#include "engine/save_memory_check.h"
#include "engine/save_memory_look.h"
#include "engine/reader_session.h"
#include "tests/support/virtual_reader_fixture.h"

using namespace enginetest;
using Finding = SaveMemoryLook::Finding;

namespace {

// Each value picks one save memory for the simulated reader; the data rows carry it as an int, and
// makeChip turns it back into a chip.
enum class Cart { None, Sram, BlankSram, ZeroSram, Banked, BankedSameStart, Flash, FlashReadMode,
                  FlashNoChipFF };

// Builds the chip for a Cart. Plain SRAM holds 32768 bytes, banked SRAM 98304 (three banks of
// 0x8000 = 32768, as BankedSameStart's offset shows), and FlashRAM 131072 unless it has no chip at
// all. The nullptr after the switch is reached only by a value outside the enum.
std::unique_ptr<sim::SaveChip> makeChip(Cart cart)
{
    // Shared by the three FlashRAM cases; each case sets only the field it needs and leaves the
    // others at their defaults.
    sim::FlashRamOptions flash;
    switch (cart) {
    case Cart::None:
        return sim::make_save_chip(sim::SaveKind::None);
    case Cart::Sram:
        return sim::make_save_chip(sim::SaveKind::Sram, pattern(32768, 0x21));
    case Cart::BlankSram:
        return sim::make_save_chip(sim::SaveKind::Sram, std::vector<uint8_t>(32768, 0xFF));
    case Cart::ZeroSram:
        return sim::make_save_chip(sim::SaveKind::Sram, std::vector<uint8_t>(32768, 0x00));
    case Cart::Banked:
        return sim::make_save_chip(sim::SaveKind::BankedSram, pattern(98304, 0x33));
    case Cart::BankedSameStart: {
        // Every bank reads 0xFF except the byte at 0x8000 + 2048 = 34816, 2048 bytes into the
        // second bank, so the windows the look compares still agree.
        std::vector<uint8_t> banks(98304, 0xFF);
        banks[0x8000 + 2048] = 0x01;   // the banks differ past the bytes looked at
        return sim::make_save_chip(sim::SaveKind::BankedSram, banks);
    }
    case Cart::Flash:
        return std::make_unique<sim::FlashRamChip>(pattern(131072, 0x44), flash);
    case Cart::FlashReadMode:
        flash.starts_in_read_mode = true;
        return std::make_unique<sim::FlashRamChip>(pattern(131072, 0x44), flash);
    // An empty array with the pulled-up presence: the bus reads 0xFF wherever it is read, the same
    // as a blank SRAM.
    case Cart::FlashNoChipFF:
        flash.presence = sim::FlashRamOptions::Presence::NoChipFF;
        return std::make_unique<sim::FlashRamChip>(std::vector<uint8_t>(), flash);
    }
    return nullptr;
}

} // namespace

// Each _data slot adds named rows, and the slot of the same name runs once per row, taking its
// columns with QFETCH.
class TestSaveMemoryLook : public QObject {
    Q_OBJECT

private slots:
    void eachSaveMemoryShowsAsItCan_data();
    void eachSaveMemoryShowsAsItCan();
    void unknownFlashModelIsStillAFlashRam();
    void evidenceAgainstTypes_data();
    void evidenceAgainstTypes();
    void disagreementAndRefusalLines_data();
    void disagreementAndRefusalLines();
};

// Only an open bus, a FlashRAM that answers with its id, and banks that differ within the read
// windows give a definite finding. Every other chip is CannotTell, and its text gives the reason:
// data, all 0xFF or all 0x00.
void TestSaveMemoryLook::eachSaveMemoryShowsAsItCan_data()
{
    QTest::addColumn<int>("cart");
    QTest::addColumn<int>("finding");
    QTest::addColumn<QString>("text");
    QTest::newRow("no save memory") << int(Cart::None) << int(Finding::OpenBus)
        << "nothing answers (open bus): no SRAM or FlashRAM the reader can reach";
    QTest::newRow("FlashRAM") << int(Cart::Flash) << int(Finding::FlashRam)
                              << "a FlashRAM, MX29L1101 (00C2001D)";
    QTest::newRow("banked SRAM") << int(Cart::Banked) << int(Finding::BankedSram)
        << "an SRAM in banks (the window at 0x08040000 holds other data than the first)";
    QTest::newRow("SRAM") << int(Cart::Sram) << int(Finding::CannotTell)
        << "cannot tell (it holds data: an SRAM, or a FlashRAM in read mode)";
    QTest::newRow("FlashRAM in read mode") << int(Cart::FlashReadMode) << int(Finding::CannotTell)
        << "cannot tell (it holds data: an SRAM, or a FlashRAM in read mode)";
    QTest::newRow("blank SRAM") << int(Cart::BlankSram) << int(Finding::CannotTell)
        << "cannot tell (every byte reads 0xFF: a blank SRAM, a FlashRAM in read mode, or nothing)";
    QTest::newRow("SRAM of zeros") << int(Cart::ZeroSram) << int(Finding::CannotTell)
        << "cannot tell (every byte reads 0x00: a blank SRAM, a FlashRAM in read mode, or nothing)";
    QTest::newRow("pulled-up bus") << int(Cart::FlashNoChipFF) << int(Finding::CannotTell)
        << "cannot tell (every byte reads 0xFF: a blank SRAM, a FlashRAM in read mode, or nothing)";
    // Banks that agree where the look reads are no evidence of banks.
    QTest::newRow("banks alike at their start") << int(Cart::BankedSameStart)
        << int(Finding::CannotTell)
        << "cannot tell (every byte reads 0xFF: a blank SRAM, a FlashRAM in read mode, or nothing)";
}

// Through the transport, as the operations and Info look; nothing reaches the save memory.
void TestSaveMemoryLook::eachSaveMemoryShowsAsItCan()
{
    QFETCH(int, cart);
    QFETCH(int, finding);
    QFETCH(QString, text);
    // The model carries a 64 KiB ROM and the row's chip; the VirtualReader serves it until the end
    // of the test.
    VirtualReader reader(
        std::make_shared<sim::ReaderModel>(makeRom(64 * 1024), makeChip(Cart(cart))));
    // A copy of the save memory taken before the look, so the test can show afterwards that the
    // look changed nothing.
    const std::vector<uint8_t> before = reader.model->sram();
    const ReaderSession session = ReaderSession::open(QString());
    QVERIFY(session.isOpen());

    // The look gets only the session's routines and returns its finding together with the bytes
    // behind its text.
    const SaveMemoryLook look = look_at_save_memory(session.routines());

    QCOMPARE(int(look.finding), finding);
    QCOMPARE(save_memory_look_text(look), text);
    // Three checks that the look only read: the save bytes are the same, no accepted command has
    // code 0x04 (which the save tests count as a memory write), and no FlashRAM command word was
    // sent.
    QCOMPARE(reader.model->sram(), before);
    for (const sim::ReaderCommand &command : reader.model->accepted_commands())
        QVERIFY(command.command != 0x04);
    QVERIFY(reader.model->flash_commands().empty());
}

void TestSaveMemoryLook::unknownFlashModelIsStillAFlashRam()
{
    // The last four bytes, 00 32 00 99, come back in the text as the model id 00320099. The id is
    // unknown, but the answer still counts as a FlashRAM.
    std::vector<uint8_t> status = {0x11, 0x11, 0x80, 0x01, 0x00, 0x32, 0x00, 0x99};
    // Padded with 0x5A to the full look size, so the judge gets as many bytes as a real look
    // delivers.
    status.resize(kSaveLookSize, 0x5A);
    // The same buffer is passed as both windows, so nothing in it points to banks.
    const SaveMemoryLook look = judge_save_memory(status.data(), status.data(), status.size());
    QCOMPARE(look.finding, Finding::FlashRam);
    QCOMPARE(save_memory_look_text(look), "a FlashRAM of an unknown model (00320099)");
    // Nothing arrived: no evidence either way.
    QCOMPARE(judge_save_memory(nullptr, nullptr, 0).finding, Finding::NotRead);
}

void TestSaveMemoryLook::evidenceAgainstTypes_data()
{
    QTest::addColumn<int>("finding");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("contradicts");
    // Short names for the findings, so each row fits on one line.
    const int open = int(Finding::OpenBus), flash = int(Finding::FlashRam);
    const int banked = int(Finding::BankedSram), unclear = int(Finding::CannotTell);
    // An open bus contradicts SRAM and FlashRAM, but not EEPROM and not size 0. As these rows
    // show, size 0 means no save memory even when the type is SRAM.
    QTest::newRow("open bus, SRAM") << open << int(Sram) << 32768 << true;
    QTest::newRow("open bus, FlashRAM") << open << int(FlashRam) << 131072 << true;
    QTest::newRow("open bus, EEPROM") << open << int(Eep) << 512 << false;
    QTest::newRow("open bus, none") << open << int(Sram) << 0 << false;
    // A FlashRAM finding fits only the FlashRAM type. It contradicts SRAM even at the FlashRAM's
    // own 131072 bytes, and it contradicts having no save memory.
    QTest::newRow("FlashRAM, FlashRAM") << flash << int(FlashRam) << 131072 << false;
    QTest::newRow("FlashRAM, 128 KiB SRAM") << flash << int(Sram) << 131072 << true;
    QTest::newRow("FlashRAM, EEPROM") << flash << int(Eep) << 2048 << true;
    QTest::newRow("FlashRAM, none") << flash << int(Sram) << 0 << true;
    // Banks fit only SRAM of 98304 bytes; 32 KiB SRAM and FlashRAM are both contradicted.
    QTest::newRow("banks, 96 KiB SRAM") << banked << int(Sram) << 98304 << false;
    QTest::newRow("banks, 32 KiB SRAM") << banked << int(Sram) << 32768 << true;
    QTest::newRow("banks, FlashRAM") << banked << int(FlashRam) << 131072 << true;
    // CannotTell is no evidence, so it contradicts no type.
    QTest::newRow("cannot tell, SRAM") << unclear << int(Sram) << 32768 << false;
    QTest::newRow("cannot tell, FlashRAM") << unclear << int(FlashRam) << 131072 << false;
    QTest::newRow("cannot tell, EEPROM") << unclear << int(Eep) << 512 << false;
}

void TestSaveMemoryLook::evidenceAgainstTypes()
{
    QFETCH(int, finding);
    QFETCH(int, type);
    QFETCH(int, size);
    QFETCH(bool, contradicts);
    // Only the finding is set; the rest of the look keeps its defaults.
    SaveMemoryLook look;
    look.finding = Finding(finding);
    // The three answers have to agree. A contradiction gives a non-empty table line and a
    // non-empty refusal for both sources; no contradiction leaves all three empty.
    QCOMPARE(look_contradicts(look, type, size), contradicts);
    QCOMPARE(table_disagreement(look, type, size).isEmpty(), !contradicts);
    for (const SaveTypeSource source : {SaveTypeSource::Table, SaveTypeSource::User})
        QCOMPARE(save_memory_refusal(look, type, size, source).isEmpty(), !contradicts);
}

void TestSaveMemoryLook::disagreementAndRefusalLines_data()
{
    QTest::addColumn<int>("finding");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("byHand");
    // Each type words its size its own way. 512 bytes of EEPROM read as 4 Kbit (512 × 8 = 4096
    // bits), 32768 bytes of SRAM as 32 KiB, 131072 bytes of SRAM as a plain byte count, and size 0
    // as no save memory.
    QTest::newRow("EEPROM, bus shows SRAM banks") << int(Finding::BankedSram) << int(Eep) << 512
        << "The table lists EEPROM; the bus shows SRAM: a reproduction board?"
        << "The save memory given by hand (4 Kbit EEPROM) does not fit the cartridge: the bus "
           "shows SRAM. Nothing was read or written.";
    QTest::newRow("SRAM, bus shows FlashRAM") << int(Finding::FlashRam) << int(Sram) << 131072
        << "The table lists SRAM; the bus shows FlashRAM: a reproduction board?"
        << "The save memory given by hand (131072 bytes of SRAM) does not fit the cartridge: the "
           "bus shows FlashRAM. Nothing was read or written.";
    QTest::newRow("SRAM, bus shows nothing") << int(Finding::OpenBus) << int(Sram) << 32768
        << "The table lists SRAM; the bus shows nothing: a reproduction board?"
        << "The save memory given by hand (32 KiB SRAM) does not fit the cartridge: the bus "
           "shows nothing. Nothing was read or written.";
    // The bus names "96 KiB SRAM in banks" only when the listed type is SRAM too; against EEPROM
    // the same finding reads just "SRAM".
    QTest::newRow("32 KiB SRAM, bus shows banks") << int(Finding::BankedSram) << int(Sram) << 32768
        << "The table lists 32 KiB SRAM; the bus shows 96 KiB SRAM in banks: a reproduction board?"
        << "The save memory given by hand (32 KiB SRAM) does not fit the cartridge: the bus "
           "shows 96 KiB SRAM in banks. Nothing was read or written.";
    QTest::newRow("no save memory, bus shows FlashRAM") << int(Finding::FlashRam) << int(Sram) << 0
        << "The table lists no save memory; the bus shows FlashRAM: a reproduction board?"
        << "The save memory given by hand (no save memory) does not fit the cartridge: the bus "
           "shows FlashRAM. Nothing was read or written.";
}

void TestSaveMemoryLook::disagreementAndRefusalLines()
{
    QFETCH(int, finding);
    QFETCH(int, type);
    QFETCH(int, size);
    QFETCH(QString, table);
    QFETCH(QString, byHand);
    SaveMemoryLook look;
    look.finding = Finding(finding);
    // For the user's source, the line names the type given by hand. For the table's source, it is
    // the table line plus the sentence on how to go ahead.
    QCOMPARE(table_disagreement(look, type, size), table);
    QCOMPARE(save_memory_refusal(look, type, size, SaveTypeSource::User), byHand);
    QCOMPARE(save_memory_refusal(look, type, size, SaveTypeSource::Table),
             table + " Set the save memory the bus shows by hand to go ahead. Nothing was read "
                     "or written.");
}

QTEST_GUILESS_MAIN(TestSaveMemoryLook)
#include "save_memory_look_test.moc"
