// Looking dumps up among the DATs: which entries prove a dump, the order of the sources, the
// lookup by game code, and the cartridge table in the same form.

#include "cartridge/cartridge_table_dat.h"
#include "cartridge/dump_verification.h"
#include "cartridge/game_code.h"
#include "cartridge/dat_reader.h"
#include "cartridge/known_dumps.h"
#include "sim/test_cart.h"

#include <QtTest>

namespace {

// Binary digests, as DatRom and RomHashes hold them, not hex text.
const QByteArray kMd5 = QByteArray::fromHex("00112233445566778899aabbccddeeff");
const QByteArray kSha1 = QByteArray::fromHex("0123456789abcdef0123456789abcdef01234567");
const QByteArray kSha256 =
    QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
// A SHA-1-sized value unlike kSha1, for an entry whose SHA-1 disagrees.
const QByteArray kOther1 = QByteArray::fromHex("ffffffffffffffffffffffffffffffffffffffff");

// 8 MiB, the size both entries and dumps give unless a row changes it.
constexpr uint64_t kSize = 8388608;
constexpr uint32_t kCrc = 0xA1B2C3D4;

// Dereferences without checking, so every text passed here must be a valid game code.
uint32_t code(const char *text)
{
    return *game_code_from_text(QString::fromLatin1(text));
}

// A Good entry unless told otherwise; an empty QByteArray or nullopt stands for a value the DAT
// does not give.
DatRom entry(const QString &name, std::optional<uint64_t> size, std::optional<uint32_t> crc,
             const QByteArray &md5, const QByteArray &sha1, const QByteArray &sha256,
             DatRom::Status status = DatRom::Status::Good)
{
    DatRom rom;
    rom.gameName = name;
    rom.fileName = name + QStringLiteral(".z64");
    rom.size = size;
    rom.crc32 = crc;
    rom.md5 = md5;
    rom.sha1 = sha1;
    rom.sha256 = sha256;
    rom.status = status;
    return rom;
}

DatFile dat(const QString &name, const QString &version, const QVector<DatRom> &roms)
{
    DatFile file;
    file.name = name;
    file.version = version;
    file.roms = roms;
    // Every entry counts as a game, which holds for these test DATs.
    file.games = roms.size();
    return file;
}

// A dump of kSize bytes with every hash.
RomHashes dump()
{
    return {kSize, kCrc, kMd5, kSha1, kSha256};
}

} // namespace

// Lets these types be columns of QTest data tables.
Q_DECLARE_METATYPE(DatRom)
Q_DECLARE_METATYPE(RomHashes)

class TestKnownDumps : public QObject {
    Q_OBJECT

private slots:
    void whatProvesADump_data();
    void whatProvesADump();
    void sourcesAreSearchedInOrder();
    void gamesWithCode();
    void cartridgeTableIsOneMoreSource();
    void hashesFromTheDumpHasher();
    void madeCartridgeIsFoundInADat();
};

void TestKnownDumps::whatProvesADump_data()
{
    QTest::addColumn<DatRom>("rom");
    QTest::addColumn<RomHashes>("hashes");
    QTest::addColumn<bool>("proves");

    using S = DatRom::Status;
    const RomHashes full = dump();
    RomHashes withoutSha256 = full;
    withoutSha256.sha256.clear();

    // The rules the rows trace: every value both sides give must agree, at least one checksum must
    // be shared, and only Good entries prove a dump.
    QTest::newRow("every hash agrees") << entry("G", kSize, kCrc, kMd5, kSha1, kSha256) << full
                                       << true;
    // A CRC-32 with a matching size is enough.
    QTest::newRow("CRC-32 and size only") << entry("G", kSize, kCrc, {}, {}, {}) << full << true;
    // A missing size is no obstacle when a checksum agrees.
    QTest::newRow("no size given") << entry("G", std::nullopt, kCrc, {}, kSha1, {}) << full
                                   << true;
    // A different size disproves even when every hash agrees.
    QTest::newRow("other size") << entry("G", kSize * 2, kCrc, kMd5, kSha1, kSha256) << full
                                << false;
    // Any disagreeing hash outweighs an agreeing one.
    QTest::newRow("CRC-32 agrees, SHA-1 does not")
        << entry("G", kSize, kCrc, kMd5, kOther1, kSha256) << full << false;
    QTest::newRow("other CRC-32") << entry("G", kSize, kCrc ^ 1, kMd5, kSha1, {}) << full
                                  << false;
    // The entry's SHA-256 differs, but the dump has none to compare, so the agreeing CRC-32 and
    // SHA-1 decide.
    QTest::newRow("SHA-256 the dump did not take is not compared")
        << entry("G", kSize, kCrc, {}, kSha1, QByteArray(32, '\x55')) << withoutSha256 << true;
    // The only checksum the entry gives is one the dump lacks, so nothing is proven.
    QTest::newRow("nothing to compare")
        << entry("G", kSize, std::nullopt, {}, {}, kSha256) << withoutSha256 << false;
    // A size alone is not a checksum.
    QTest::newRow("size alone") << entry("G", kSize, std::nullopt, {}, {}, {}) << full << false;
    // Bad dumps and nodumps prove nothing even when everything agrees.
    QTest::newRow("bad dump") << entry("G", kSize, kCrc, kMd5, kSha1, kSha256, S::BadDump)
                              << full << false;
    QTest::newRow("nodump") << entry("G", kSize, kCrc, kMd5, kSha1, kSha256, S::NoDump) << full
                            << false;
}

void TestKnownDumps::whatProvesADump()
{
    QFETCH(DatRom, rom);
    QFETCH(RomHashes, hashes);
    QFETCH(bool, proves);
    // proves_dump and a lookup in a single DAT must give the same answer.
    QCOMPARE(proves_dump(rom, hashes), proves);
    const KnownDumps known({dat("N64", "1", {rom})});
    QCOMPARE(known.findDump(hashes).has_value(), proves);
}

void TestKnownDumps::sourcesAreSearchedInOrder()
{
    // The first DAT holds a bad dump that matches everything and an entry with another CRC-32, and
    // neither proves. The third would prove as well, but the second comes first.
    const DatRom bad = entry("Bad", kSize, kCrc, kMd5, kSha1, {}, DatRom::Status::BadDump);
    const DatRom other = entry("Other", kSize, kCrc ^ 1, {}, {}, {});
    const KnownDumps known({dat("First", "2026.01.01", {bad, other}),
                            dat("Second", "2026.08.01", {entry("Good (Europe)", kSize, kCrc, {}, kSha1, {})}),
                            dat("Third", "", {entry("Later", kSize, kCrc, {}, {}, {})})});
    const std::optional<KnownDump> found = known.findDump(dump());
    QVERIFY(found);
    QCOMPARE(found->sourceName, QStringLiteral("Second"));
    QCOMPARE(found->sourceVersion, QStringLiteral("2026.08.01"));
    QCOMPARE(found->rom.gameName, QStringLiteral("Good (Europe)"));
    QVERIFY(!found->builtIn);
    // An empty set of sources finds nothing.
    QVERIFY(!KnownDumps().findDump(dump()));
}

void TestKnownDumps::gamesWithCode()
{
    DatRom usa = entry("Game (USA)", kSize, kCrc, {}, kSha1, {});
    usa.gameCodes = {code("NGEE")};
    DatRom usaRev = entry("Game (USA) (Rev 1)", kSize, kCrc ^ 1, {}, {}, {});
    usaRev.gameCodes = {code("NGEE")};
    DatRom europe = entry("Game (Europe)", kSize, kCrc ^ 2, {}, {}, {});
    europe.gameCodes = {code("NGEP")};
    DatRom bad = entry("Game (USA) (Beta)", kSize, kCrc ^ 3, {}, {}, {}, DatRom::Status::BadDump);
    bad.gameCodes = {code("NGEE"), code("NGEJ")};
    // Sources in the order given, then entries in file order: NGEE lists A's USA entry, then B's
    // bad dump ahead of B's revision because B lists it first. Unlike findDump, this lookup keeps
    // bad dumps.
    const KnownDumps known({dat("A", "1", {usa, europe}), dat("B", "2", {bad, usaRev})});

    QStringList names;
    for (const KnownDump &game : known.gamesWithCode(code("NGEE")))
        names << game.sourceName + QLatin1Char(':') + game.rom.gameName;
    QCOMPARE(names, (QStringList{"A:Game (USA)", "B:Game (USA) (Beta)", "B:Game (USA) (Rev 1)"}));
    QCOMPARE(known.gamesWithCode(code("NGEJ")).size(), 1);
    QVERIFY(known.gamesWithCode(code("NGEF")).isEmpty());
    QCOMPARE(known.gamesWithCode(code("NGEE")).at(0).rom.sha1, kSha1);   // the expected hashes
}

void TestKnownDumps::cartridgeTableIsOneMoreSource()
{
    // The built-in cartridge table, read into the same form as a DAT and marked builtIn.
    const DatFile table = cartridge_table_dat();
    QVERIFY(table.builtIn);
    QCOMPARE(table.games, 891);
    const KnownDumps known({table});

    // 007 - GoldenEye (USA): 12 MiB, CRC-32 B6330846.
    RomHashes goldenEye{12582912, 0xB6330846u, {},
                        QByteArray::fromHex("ABE01E4AEB033B6C0836819F549C791B26CFDE83"), {}};
    const std::optional<KnownDump> found = known.findDump(goldenEye);
    QVERIFY(found);
    QVERIFY(found->builtIn);
    QCOMPARE(found->rom.gameName, QStringLiteral("GoldenEye 007 (USA)"));
    // Zeroing the first SHA-1 byte makes it disagree, which outweighs the matching size and
    // CRC-32.
    goldenEye.sha1[0] = '\0';
    QVERIFY(!known.findDump(goldenEye));

    const QVector<KnownDump> paperMario = known.gamesWithCode(code("NMQP"));
    QCOMPARE(paperMario.size(), 1);
    QCOMPARE(paperMario.at(0).rom.gameName, QStringLiteral("Paper Mario (Europe) (En,Fr,De,Es)"));
    // The size comes from the built-in table, not from a DAT read in this test.
    QCOMPARE(paperMario.at(0).rom.size, std::optional<uint64_t>(50331648));
}

void TestKnownDumps::hashesFromTheDumpHasher()
{
    const QByteArray data(4096, '\x5A');
    DumpHasher hasher;
    hasher.addData(reinterpret_cast<const uint8_t *>(data.constData()), data.size());
    // rom_hashes carries raw digests, so they are compared with QCryptographicHash output rather
    // than with the hasher's hex.
    const RomHashes hashes = rom_hashes(hasher);
    QCOMPARE(hashes.size, uint64_t(4096));
    QCOMPARE(hashes.crc32, std::optional<uint32_t>(hasher.crc32()));
    QCOMPARE(hashes.sha1, QCryptographicHash::hash(data, QCryptographicHash::Sha1));
    QCOMPARE(hashes.md5, QCryptographicHash::hash(data, QCryptographicHash::Md5));
    QCOMPARE(hashes.sha256, QCryptographicHash::hash(data, QCryptographicHash::Sha256));
}

// A dump of a made cartridge, hashed as a dump is, against a DAT in each form made for it.
void TestKnownDumps::madeCartridgeIsFoundInADat()
{
    sim::CartSpec made;
    made.size = 0x200000;
    made.game_code = "NTEE";
    std::vector<uint8_t> image = sim::make_cart(made);
    DumpHasher hasher;
    hasher.addData(image.data(), image.size());
    // 8 lower-case digits with leading zeros, because the reader refuses a CRC with fewer.
    const QByteArray crc = QByteArray::number(hasher.crc32(), 16).rightJustified(8, '0');
    const QByteArray sha1 = hasher.sha1Hex().toLower();

    // The XML entry carries a catalogue serial and the MD5 in the hasher's upper case; the text
    // entry below has no MD5, an upper-case CRC and a bare code.
    const QByteArray xml = "<datafile><header><name>Made</name><version>1</version></header>"
                           "<game name=\"Made Game (USA)\"><rom name=\"Made Game (USA).z64\" "
                           "size=\"2097152\" crc=\"" + crc + "\" md5=\"" + hasher.md5Hex()
        + "\" sha1=\"" + sha1 + "\" serial=\"NUS-NTEE-USA\"/></game></datafile>";
    const QByteArray text = "clrmamepro ( name \"Made text\" )\ngame ( name \"Made Game (USA)\" "
                            "rom ( name \"Made Game (USA).z64\" size 2097152 crc " + crc.toUpper()
        + " sha1 " + sha1 + " serial \"NTEE\" ) )\n";
    // Each form is read and searched on its own, so each must prove the dump by itself.
    for (const QByteArray &contents : {xml, text}) {
        const DatReadResult read = read_dat(contents);
        QVERIFY2(read.dat, qPrintable(read.problem.text()));
        const KnownDumps known({*read.dat});
        const std::optional<KnownDump> found = known.findDump(rom_hashes(hasher));
        QVERIFY(found);
        QCOMPARE(found->rom.gameName, QStringLiteral("Made Game (USA)"));
        // The source is named by the DAT header, Made or Made text.
        QCOMPARE(found->sourceName, read.dat->name);

        // One byte off: not proven, but the game is still found by its code, with its hashes.
        image[0x1000] ^= 1;
        DumpHasher changed;
        changed.addData(image.data(), image.size());
        // The flip is undone at once; otherwise the second pass would flip the bit back, hash the
        // made image, and findDump would succeed.
        image[0x1000] ^= 1;
        QVERIFY(!known.findDump(rom_hashes(changed)));
        const QVector<KnownDump> games = known.gamesWithCode(code("NTEE"));
        QCOMPARE(games.size(), 1);
        // The entry's SHA-1 comes back as the binary form of the hex written into the DAT.
        QCOMPARE(games.first().rom.sha1, QByteArray::fromHex(sha1));
    }
}

QTEST_APPLESS_MAIN(TestKnownDumps)
#include "known_dumps_test.moc"
