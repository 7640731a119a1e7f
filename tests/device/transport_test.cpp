/*
 * Tests the client side of the reader transport. Command blocks are stamped and written as one
 * CMD.CMD file. find_device walks the platform's volumes from a starting drive letter and takes
 * the first removable one with a marker. Dump reads pull cartridge data in device transfers of at
 * least 1024 bytes. Each test builds a fresh enginetest::VirtualReader, calls find_device before
 * any I/O, and checks both the data returned and the platform events recorded. Bytes a transfer
 * brings beyond a request stay pending in device_session() and serve only the very next read;
 * commands, save-base reads, status reads and a new search drop them.
 */
#include <QtTest>

#include <cstring>
#include <memory>
#include <vector>

#include "device/cart_bus.h"
#include "device/command_block.h"
#include "device/transport.h"
#include "tests/support/virtual_reader_fixture.h"

namespace {

// 64 KiB covers the longest span read here, the 40000-byte stream in piecesMakeTheWholeStream.
std::vector<uint8_t> smallCart()
{
    return enginetest::makeRom(64 * 1024);
}

} // namespace

class TransportTest : public QObject {
    Q_OBJECT

private slots:
    void crcCheckValues_data();
    void crcCheckValues();
    void sendBlocksStampsEveryBlockAndWritesOnce();
    void sendBlocksWithNothingLeavesEmptyCommandFile();
    void searchOrderAndStartMapping_data();
    void searchOrderAndStartMapping();
    void firmwareTextIsSixteenCharacters();
    void labelIsCutToEighteenCharacters();
    void readerThatVanishedIsNotFound();
    void readDumpBelowAndAbove1024();
    void piecesMakeTheWholeStream_data();
    void piecesMakeTheWholeStream();
    void unplugPartWayEndsTheStream_data();
    void unplugPartWayEndsTheStream();
    void leftoverBytesGoOnlyToTheNextRead();
    void statusReadKeepsNothing();
    void shortMarkerShowsOnlyWhatItHas_data();
    void shortMarkerShowsOnlyWhatItHas();
};

void TransportTest::crcCheckValues_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("asBlock");
    QTest::addColumn<int>("crc");
    // This is the usual CRC-16/XMODEM check string. It is given bare so that the two zero bytes
    // appended below are the ones block_crc16 skips.
    QTest::newRow("123456789") << QByteArray("123456789") << false << 0x31C3;
    QTest::newRow("OpenSession") << QByteArray::fromHex("5a1001") << true << 0xB37F;
    QTest::newRow("SetAddress ROM") << QByteArray::fromHex("5a100200000010") << true << 0xFE77;
    QTest::newRow("SetAddress SRAM") << QByteArray::fromHex("5a100200000008") << true << 0x014D;
}

void TransportTest::crcCheckValues()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, asBlock);
    QFETCH(int, crc);
    // block_crc16 leaves out the last two bytes of what it is given.
    std::vector<uint8_t> bytes(asBlock ? kCommandBlockSize : head.size() + 2, 0);
    std::memcpy(bytes.data(), head.constData(), head.size());
    QCOMPARE(int(block_crc16(bytes.data(), bytes.size())), crc);
    // Both implementations are held to the same values so that the client and the simulated reader
    // agree on every block.
    QCOMPARE(int(sim::xmodem_crc16(bytes.data(), bytes.size())), crc);
}

void TransportTest::sendBlocksStampsEveryBlockAndWritesOnce()
{
    enginetest::VirtualReader virtualReader;
    auto reader = virtualReader.plugIn("/media/n64", smallCart());
    QVERIFY(find_device("c:"));
    virtualReader.platform.clear_events();

    // There are two blocks in one buffer, the first carrying the OpenSession head and the second
    // the SetAddress ROM head from crcCheckValues_data. Byte 0 and the CRC bytes are left at zero
    // for send_blocks to fill.
    std::vector<uint8_t> blocks(2 * kCommandBlockSize, 0);
    blocks[1] = 0x10;
    blocks[2] = 0x01;
    blocks[512 + 1] = 0x10;
    blocks[512 + 2] = 0x02;
    blocks[512 + 6] = 0x10;
    QCOMPARE(send_blocks(blocks.data(), blocks.size()), 1024u);

    // send_blocks writes into the caller's buffer: byte 0 of each block becomes 0x5A and the last
    // two bytes become its CRC, high byte first, which gives 0xB37F and 0xFE77 as in the CRC rows.
    QCOMPARE(blocks[0], uint8_t(0x5A));
    QCOMPARE(blocks[510], uint8_t(0xB3));
    QCOMPARE(blocks[511], uint8_t(0x7F));
    QCOMPARE(blocks[512], uint8_t(0x5A));
    QCOMPARE(blocks[1022], uint8_t(0xFE));
    QCOMPARE(blocks[1023], uint8_t(0x77));

    const auto events = virtualReader.platform.events();
    // A single 1024-byte Write event shows that both blocks went out as one file write, not one
    // write per block.
    QCOMPARE(events.size(), size_t(1));
    QCOMPARE(events[0].kind, sim::IoEvent::Write);
    QCOMPARE(events[0].path, std::string("/media/n64/CMD.CMD"));
    QCOMPARE(events[0].length, 1024u);
    QCOMPARE(reader->command_files().back(), blocks);
    QVERIFY(reader->rejected_blocks().empty());
    // After the second block's head, the simulated bus stands at 0x10000000.
    QCOMPARE(reader->bus_address(), 0x10000000u);
}

void TransportTest::sendBlocksWithNothingLeavesEmptyCommandFile()
{
    enginetest::VirtualReader virtualReader;
    auto reader = virtualReader.plugIn("/media/n64", smallCart());
    QVERIFY(find_device("c:"));
    // An empty send still writes the command file, once and empty, and reports 0 bytes.
    QCOMPARE(send_blocks(nullptr, 0), 0u);
    QCOMPARE(reader->command_files().size(), size_t(1));
    QVERIFY(reader->command_files().back().empty());
}

// Volumes in platform order; each is "-" (absent letter stand-in: not removable), "s" (a
// removable stick without the marker) or "r" (a reader).
void TransportTest::searchOrderAndStartMapping_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<int>("found");      // index of the volume found, -1 none
    QTest::addColumn<QString>("probed"); // indices of the volumes looked at, in order

    QTest::newRow("stick then reader") << "sr" << QByteArray("c:") << 1 << "01";
    QTest::newRow("two readers: first wins") << "srr" << QByteArray("c:") << 1 << "01";
    QTest::newRow("fixed disk is no candidate") << "-r" << QByteArray("c:") << 1 << "1";
    QTest::newRow("only a stick") << "s" << QByteArray("c:") << -1 << "0";
    QTest::newRow("sticks and a fixed disk") << "s-s" << QByteArray("c:") << -1 << "02";
    QTest::newRow("no volume at all") << "" << QByteArray("c:") << -1 << "";
    // With c: as the first volume, a: and b: clamp to it, d: skips one and e: skips two. E:
    // behaves like a null start, and the search only moves forward from its start.
    QTest::newRow("a: means the first") << "rr" << QByteArray("a:") << 0 << "0";
    QTest::newRow("b: means the first") << "rr" << QByteArray("b:") << 0 << "0";
    QTest::newRow("upper case starts at the first") << "rr" << QByteArray("E:") << 0 << "0";
    QTest::newRow("null starts at the first") << "rr" << QByteArray() << 0 << "0";
    QTest::newRow("d: skips the first") << "rr" << QByteArray("d:") << 1 << "1";
    QTest::newRow("e: skips two") << "rsr" << QByteArray("e:") << 2 << "2";
    QTest::newRow("no wrap back") << "rs" << QByteArray("d:") << -1 << "1";
    // z: lies past the single volume, so nothing is probed and the candidate list is empty.
    QTest::newRow("past the end") << "r" << QByteArray("z:") << -1 << "";
}

void TransportTest::searchOrderAndStartMapping()
{
    QFETCH(QString, layout);
    QFETCH(QByteArray, start);
    QFETCH(int, found);
    QFETCH(QString, probed);

    enginetest::VirtualReader virtualReader;
    for (int i = 0; i < layout.size(); ++i) {
        const std::string root = "/media/vol" + std::to_string(i);
        const std::string label = "LABEL" + std::to_string(i);
        const QChar kind = layout[i];
        std::shared_ptr<sim::ReaderModel> reader;
        // Readers and fixed disks both get a reader model; only the removable flag, false for '-',
        // keeps a fixed disk out of the search. A stick gets no model.
        if (kind == 'r' || kind == '-')
            reader = std::make_shared<sim::ReaderModel>(smallCart(), std::vector<uint8_t>{},
                                                        "FIRMWARE" + std::to_string(i));
        virtualReader.platform.add_volume({root, label, kind != '-', reader});
    }

    const bool ok = find_device(start.isNull() ? nullptr : start.constData());
    QCOMPARE(ok, found >= 0);
    std::vector<std::string> looked;
    // Each probed index is one digit character, so these layouts stay below ten volumes.
    for (const QChar index : probed)
        looked.push_back("/media/vol" + std::string(1, index.toLatin1()));
    QCOMPARE(last_search_candidates(), looked);
    if (!ok)
        return;
    const std::string index = std::to_string(found);
    // After a hit, the session, the label and the firmware all come from the found volume, not
    // from a volume probed earlier.
    QCOMPARE(device_session().drive_root, "/media/vol" + index);
    char text[20];
    get_device_label(text);
    QCOMPARE(QByteArray(text), QByteArray::fromStdString("LABEL" + index));
    get_device_firmware(text);
    QCOMPARE(QByteArray(text), QByteArray::fromStdString("FIRMWARE" + index));
}

void TransportTest::firmwareTextIsSixteenCharacters()
{
    enginetest::VirtualReader virtualReader;
    virtualReader.plugIn("/media/n64", smallCart(), {}, "N64", "ABCDEFGHIJKLMNOPQRS");
    QVERIFY(find_device("c:"));
    char text[20];
    // The 'x' fill shows that get_device_firmware writes all 20 bytes: the first 16 of the 19
    // characters given, then zeros.
    std::memset(text, 'x', sizeof text);
    get_device_firmware(text);
    QCOMPARE(QByteArray(text, 20), QByteArray("ABCDEFGHIJKLMNOP\0\0\0\0", 20));
    get_device_firmware(nullptr); // does nothing
    get_device_label(nullptr);
}

void TransportTest::labelIsCutToEighteenCharacters()
{
    enginetest::VirtualReader virtualReader;
    virtualReader.plugIn("/media/n64", smallCart(), {}, "A_VERY_LONG_VOLUME_LABEL");
    QVERIFY(find_device("c:"));
    char text[20];
    // The 24-character label is cut to 18 characters, and the last two bytes of the 20-byte buffer
    // are zeroed.
    get_device_label(text);
    QCOMPARE(QByteArray(text, 20), QByteArray("A_VERY_LONG_VOLUME\0\0", 20));
}

void TransportTest::readerThatVanishedIsNotFound()
{
    enginetest::VirtualReader virtualReader;
    auto hidden = virtualReader.plugIn("/media/a", smallCart());
    auto later = virtualReader.plugIn("/media/b", smallCart());
    sim::ReaderFaults noMarker;
    noMarker.marker_missing = true;
    // Neither volume qualifies, because the first has lost its marker and the second is unplugged,
    // so the search ends without a reader.
    hidden->set_faults(noMarker);
    later->unplug();
    QVERIFY(!find_device("c:"));
}

void TransportTest::readDumpBelowAndAbove1024()
{
    const std::vector<uint8_t> rom = smallCart();
    enginetest::VirtualReader virtualReader;
    auto reader = virtualReader.plugIn("/media/n64", rom);
    QVERIFY(find_device("c:"));
    virtualReader.platform.clear_events();

    // Below 1024: the device is asked for 1024 bytes, the caller gets what it asked for.
    std::vector<uint8_t> small(512 + 1, 0xEE);
    // Trace: asking for 512 makes one 1024-byte transfer. 512 bytes go to the caller, 512 stay
    // pending, and the bus moves to 0x10000000 + 1024.
    QCOMPARE(read_dump_at(0, small.data(), 512), 512u);
    QVERIFY(std::equal(small.begin(), small.begin() + 512, rom.begin()));
    // The sentinel byte past the request shows that the extra 512 bytes were not written into the
    // caller's buffer.
    QCOMPARE(small[512], uint8_t(0xEE));
    QCOMPARE(virtualReader.platform.events().back().length, 1024u);
    QCOMPARE(reader->bus_address(), 0x10000000u + 1024);

    // The next read gets the 512 bytes that transfer brought beyond the request first, then
    // the rest straight from the device into the caller's buffer.
    std::vector<uint8_t> large(8192);
    // 8192 is the 512 pending bytes plus 7680 new ones, so the device transfer is 8192 - 512 and
    // the bus ends at 1024 + 7680 = 8704, where the next read starts.
    QCOMPARE(read_dump_at(0, large.data(), 8192), 8192u);
    QVERIFY(std::equal(large.begin(), large.end(), rom.begin() + 512));
    QCOMPARE(virtualReader.platform.events().back().length, 8192u - 512);

    std::vector<uint8_t> exact(1024);
    // A read of exactly 1024 bytes with nothing pending needs one transfer of the same size and
    // leaves nothing over.
    QCOMPARE(read_dump_at(0, exact.data(), 1024), 1024u);
    QVERIFY(std::equal(exact.begin(), exact.end(), rom.begin() + 8704));
    QCOMPARE(virtualReader.platform.events().back().length, 1024u);
    // Three reads made three transfers; serving the pending 512 bytes needed no device read of its
    // own.
    QCOMPARE(virtualReader.platform.events().size(), size_t(3));

    // Nothing asked, nothing read.
    QCOMPARE(read_dump_at(0, exact.data(), 0), 0u);
    QCOMPARE(virtualReader.platform.events().size(), size_t(3));
}

// A dump read in pieces of any size, through a reader that may deliver less than asked for
// each time, comes out as the unbroken stream of the cartridge.
void TransportTest::piecesMakeTheWholeStream_data()
{
    QTest::addColumn<uint32_t>("piece");
    QTest::addColumn<uint32_t>("shortReadLimit"); // 0: the reader delivers what is asked
    QTest::addColumn<bool>("throughCartRead");

    for (const bool cart : {false, true}) {
        const QByteArray via = cart ? "cart_read: " : "read_dump_at: ";
        QTest::newRow(via + "100-byte pieces") << 100u << 0u << cart;
        QTest::newRow(via + "700-byte pieces") << 700u << 0u << cart;
        QTest::newRow(via + "1000-byte pieces") << 1000u << 0u << cart;
        QTest::newRow(via + "100 through a 300-byte reader") << 100u << 300u << cart;
        QTest::newRow(via + "512 through a 300-byte reader") << 512u << 300u << cart;
        QTest::newRow(via + "1024 through a 300-byte reader") << 1024u << 300u << cart;
        QTest::newRow(via + "8192 through a 300-byte reader") << 8192u << 300u << cart;
        QTest::newRow(via + "100 through a 4096-byte reader") << 100u << 4096u << cart;
        QTest::newRow(via + "3000 through a 4096-byte reader") << 3000u << 4096u << cart;
        QTest::newRow(via + "10000 through a 4096-byte reader") << 10000u << 4096u << cart;
    }
}

void TransportTest::piecesMakeTheWholeStream()
{
    QFETCH(uint32_t, piece);
    QFETCH(uint32_t, shortReadLimit);
    QFETCH(bool, throughCartRead);

    const std::vector<uint8_t> rom = smallCart();
    enginetest::VirtualReader virtualReader;
    auto reader = virtualReader.plugIn("/media/n64", rom);
    QVERIFY(find_device("c:"));
    // Faults are set only after session_start, so they affect just the reads below.
    QCOMPARE(session_start(), 512u);
    sim::ReaderFaults faults;
    faults.short_read_limit = shortReadLimit;
    reader->set_faults(faults);

    const uint32_t total = 40000; // not a multiple of any piece
    std::vector<uint8_t> dump(total, 0xEE);
    for (uint32_t done = 0; done < total;) {
        // The last piece is cut to what remains: with 700-byte pieces, 57 full ones make 39900,
        // and the last is 100.
        const uint32_t length = std::min(piece, total - done);
        // cart_read gets the address right after the previous piece. read_dump_at is always given
        // 0 and still continues where the last read stopped.
        const uint32_t got = throughCartRead
                ? cart_read(kCartRomBase + done, dump.data() + done, length)
                : read_dump_at(0, dump.data() + done, length);
        // Even when the reader delivers less per transfer, each call returns the whole piece, so
        // short deliveries are made up inside the call.
        QCOMPARE(got, length);
        done += got;
    }
    QVERIFY(std::equal(dump.begin(), dump.end(), rom.begin()));
    // No rejected blocks means every command block sent along the way was accepted by the
    // simulated reader.
    QVERIFY(reader->rejected_blocks().empty());
}

// Once the reader is gone, every read hands over what arrived before, then nothing.
void TransportTest::unplugPartWayEndsTheStream_data()
{
    QTest::addColumn<uint32_t>("piece");
    QTest::addColumn<uint32_t>("shortReadLimit");
    QTest::addColumn<int>("unplugAfter");

    QTest::newRow("small pieces") << 100u << 300u << 450;
    QTest::newRow("small pieces, whole transfers") << 100u << 0u << 2500;
    QTest::newRow("large pieces") << 8192u << 300u << 5000;
    QTest::newRow("large pieces, whole transfers") << 8192u << 0u << 20000;
    QTest::newRow("at once") << 100u << 0u << 0;
}

void TransportTest::unplugPartWayEndsTheStream()
{
    QFETCH(uint32_t, piece);
    QFETCH(uint32_t, shortReadLimit);
    QFETCH(int, unplugAfter);

    const std::vector<uint8_t> rom = smallCart();
    enginetest::VirtualReader virtualReader;
    auto reader = virtualReader.plugIn("/media/n64", rom);
    QVERIFY(find_device("c:"));
    sim::ReaderFaults faults;
    faults.short_read_limit = shortReadLimit;
    faults.unplug_after_bytes = unplugAfter;
    reader->set_faults(faults);

    std::vector<uint8_t> dump(rom.size(), 0xEE);
    uint32_t done = 0;
    for (;;) {
        // Reading goes on until one call comes back short; the rows place the unplug inside
        // pending data, part way through a transfer, or at the very start.
        const uint32_t got = read_dump_at(0, dump.data() + done, piece);
        QVERIFY(got <= piece);
        done += got;
        if (got < piece)
            break;
    }
    // Exactly the bytes that arrived before the unplug reach the caller: with 100-byte pieces,
    // 300-byte transfers and an unplug at 450, four full pieces come back, then a 50-byte one.
    QCOMPARE(done, uint32_t(unplugAfter));
    QVERIFY(std::equal(dump.begin(), dump.begin() + done, rom.begin()));
    // The first byte past the stream keeps its 0xEE fill, so nothing beyond the unplug point was
    // written.
    QCOMPARE(dump[done], uint8_t(0xEE));
    // Once a read has come back short, every later read returns zero.
    QCOMPARE(read_dump_at(0, dump.data(), piece), 0u);
}

// What a transfer left over belongs right after the read that caused it, and nowhere else.
void TransportTest::leftoverBytesGoOnlyToTheNextRead()
{
    const std::vector<uint8_t> rom = smallCart();
    enginetest::VirtualReader virtualReader;
    auto reader = virtualReader.plugIn("/media/n64", rom, std::vector<uint8_t>(32768, 0x5A));
    QVERIFY(find_device("c:"));
    QCOMPARE(session_start(), 512u);
    std::vector<uint8_t> piece(100);

    // A command in between: the bus is where the command put it.
    QCOMPARE(cart_read(kCartRomBase, piece.data(), 100), 100u);
    // The address command moves the bus, so the 924 pending bytes no longer follow on and are
    // dropped.
    QCOMPARE(cart_set_address(kCartRomBase + 0x2000), 512u);
    // This address follows the previous read, yet the data comes from 0x2000, where the command
    // put the bus.
    QCOMPARE(cart_read(kCartRomBase + 100, piece.data(), 100), 100u);
    QVERIFY(std::equal(piece.begin(), piece.end(), rom.begin() + 0x2000));

    // A read somewhere else than right after the last one takes what the reader sends next.
    QCOMPARE(cart_read(kCartRomBase + 0x8000, piece.data(), 100), 100u);
    // The previous read took 1024 bytes from 0x2000. A read at an unrelated ROM address does not
    // reposition the bus, and the 924 bytes it left are not served; the data comes from 0x2000 +
    // 1024.
    QVERIFY(std::equal(piece.begin(), piece.end(), rom.begin() + 0x2000 + 1024));

    // A read at the save base places the bus there, leftovers or not.
    QCOMPARE(cart_read(kCartSaveBase, piece.data(), 100), 100u);
    // Save memory is filled with 0x5A, so a buffer made only of that value shows the read came
    // from save memory and not from ROM leftovers.
    QVERIFY(std::all_of(piece.begin(), piece.end(), [](uint8_t b) { return b == 0x5A; }));

    // A new search forgets them as well.
    QCOMPARE(read_dump_at(0, piece.data(), 100), 100u);
    QVERIFY(find_device("c:"));
    QCOMPARE(device_session().pending_end - device_session().pending_begin, 0u);
    QVERIFY(reader->rejected_blocks().empty());
}

// A status read takes one transfer and leaves nothing behind for the reads after it.
void TransportTest::statusReadKeepsNothing()
{
    const std::vector<uint8_t> rom = smallCart();
    std::vector<uint8_t> sram(32768);
    // A varying fill so that offsets can be told apart; for example, byte 1024 is 3072 + 4, which
    // truncates to 0x04.
    for (std::size_t i = 0; i < sram.size(); ++i)
        sram[i] = static_cast<uint8_t>(i * 3 + (i >> 8));
    enginetest::VirtualReader virtualReader;
    auto reader = virtualReader.plugIn("/media/n64", rom, sram);
    QVERIFY(find_device("c:"));
    QCOMPARE(session_start(), 512u);

    // Even with bytes pending from an earlier read.
    std::vector<uint8_t> piece(100);
    // This leaves 924 bytes pending before the status read.
    QCOMPARE(cart_read(kCartRomBase, piece.data(), 100), 100u);
    virtualReader.platform.clear_events();

    std::vector<uint8_t> status(8 + 1, 0xEE);
    // Trace: a SetAddress to the save base, then one 1024-byte transfer. 8 bytes go to the caller,
    // and the other 1016 are dropped rather than kept pending.
    QCOMPARE(cart_read_status(kCartSaveBase, status.data(), 8), 8u);
    QVERIFY(std::equal(status.begin(), status.begin() + 8, sram.begin()));
    QCOMPARE(status[8], uint8_t(0xEE));
    const auto events = virtualReader.platform.events();
    QCOMPARE(events.size(), size_t(2)); // SetAddress, one transfer
    QCOMPARE(events[1].length, 1024u);
    QCOMPARE(device_session().pending_end - device_session().pending_begin, 0u);

    // The next read continues on the bus, after the whole status transfer.
    QCOMPARE(read_dump_at(0, piece.data(), 100), 100u);
    // The bus now stands at save base + 1024, so the next plain read returns sram from byte 1024.
    QVERIFY(std::equal(piece.begin(), piece.end(), sram.begin() + 1024));

    // A reader that is gone: the address cannot be placed, nothing is read.
    reader->unplug();
    // With the reader gone, the address cannot be placed, so nothing is read and 0 is returned.
    QCOMPARE(cart_read_status(kCartSaveBase, status.data(), 8), 0u);
    // read_dump_once also returns 0 here, given a null buffer.
    QCOMPARE(read_dump_once(0, nullptr, 8), 0u);
}

// A marker that ends inside the firmware area shows only the bytes it has.
void TransportTest::shortMarkerShowsOnlyWhatItHas_data()
{
    QTest::addColumn<QByteArray>("firmwareArea"); // the marker's bytes from 0x8000 on
    QTest::addColumn<bool>("found");
    QTest::addColumn<QByteArray>("firmware");

    QTest::newRow("four bytes") << QByteArray("ABCD") << true << QByteArray("ABCD");
    QTest::newRow("one byte") << QByteArray("A") << true << QByteArray("A");
    QTest::newRow("fifteen bytes") << QByteArray("ABCDEFGHIJKLMNO") << true
                                   << QByteArray("ABCDEFGHIJKLMNO");
    QTest::newRow("whole area") << QByteArray("ABCDEFGHIJKLMNOPQR") << true
                                << QByteArray("ABCDEFGHIJKLMNOP");
    QTest::newRow("ends before the area") << QByteArray() << false << QByteArray();
}

void TransportTest::shortMarkerShowsOnlyWhatItHas()
{
    QFETCH(QByteArray, firmwareArea);
    QFETCH(bool, found);
    QFETCH(QByteArray, firmware);

    {
        enginetest::VirtualReader first;
        // The first session has a full 16-character firmware; the check at the end shows none of
        // it survives into a later, shorter one.
        first.plugIn("/media/old", smallCart(), {}, "OLD", "HELLOWORLDHELLOW");
        QVERIFY(find_device("c:"));
    }

    enginetest::VirtualReader virtualReader;
    virtualReader.platform.add_volume({"/media/odd", "ODD", true, nullptr});
    // 0x8000 filler bytes come before the firmware area, so the marker's length decides how many
    // firmware bytes exist.
    std::vector<uint8_t> marker(0x8000, 0x11);
    marker.insert(marker.end(), firmwareArea.begin(), firmwareArea.end());
    virtualReader.platform.put_file("/media/odd/K-DRIVER.DMP", marker);
    // A marker that ends exactly at 0x8000 is not accepted as a reader.
    QCOMPARE(find_device("c:"), found);
    if (!found)
        return;
    char text[20];
    std::memset(text, 'x', sizeof text);
    get_device_firmware(text);
    // Bytes the marker lacks come out as zeros, for example 4 firmware bytes followed by 16 zeros;
    // no more than 16 are shown even when 18 are present.
    QCOMPARE(QByteArray(text, 20), firmware + QByteArray(20 - firmware.size(), '\0'));
}

QTEST_GUILESS_MAIN(TransportTest)
#include "transport_test.moc"
