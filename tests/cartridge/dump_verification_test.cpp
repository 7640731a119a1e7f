#include "cartridge/cartridge_database.h"
#include "cartridge/cartridge_table_dat.h"
#include "cartridge/dump_verification.h"
#include "sim/test_cart.h"

#include <QtTest>
#include <vector>

namespace {

using Kind = VerificationLine::Kind;
using Image = std::vector<uint8_t>;

constexpr std::size_t ImageSize = 0x180000;   // past the checked area, small enough to be quick
constexpr const char *OtherSha1 = "1111111111111111111111111111111111111111";
constexpr uint32_t OtherGameCode = 0x4E544550;   // "NTEP"

// A cartridge from the test-cartridge maker: native order, game code "NTEE", 6102 boot code and
// check values.
Image makeImage()
{
    sim::CartSpec cartSpec;
    cartSpec.size = uint32_t(ImageSize);
    cartSpec.game_code = "NTEE";
    cartSpec.cic = 6102;
    return sim::make_cart(cartSpec);
}

QByteArray sha1Hex(const Image &image)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(reinterpret_cast<const char *>(image.data()), int(image.size()));
    return hash.result().toHex().toUpper();
}

DatRom rom(const char *name, uint32_t gameCode, const QByteArray &sha1Hex,
           uint64_t size = ImageSize)
{
    DatRom entry;
    entry.gameName = QString::fromLatin1(name);
    entry.size = size;
    entry.sha1 = QByteArray::fromHex(sha1Hex);
    entry.gameCodes = {gameCode};
    return entry;
}

KnownDumps dat(const QVector<DatRom> &roms)
{
    DatFile file;
    file.name = QStringLiteral("Test DAT");
    file.version = QStringLiteral("1");
    file.roms = roms;
    return KnownDumps({file});
}

DumpVerification verifyAgainst(const Image &image, const KnownDumps &known)
{
    DumpHasher hashes;
    hashes.addData(image.data(), image.size());
    return verify_dump(hashes, image.data(), image.size(), known);
}

QVector<Kind> kinds(const DumpVerification &result)
{
    QVector<Kind> out;
    for (const VerificationLine &line : result.lines)
        out.append(line.kind);
    return out;
}

QString hex32(uint32_t value)
{
    return QString::number(value, 16).rightJustified(8, QLatin1Char('0')).toUpper();
}

} // namespace

class TestDumpVerification : public QObject {
    Q_OBJECT

private slots:
    void hasherKnownValues();
    void hasherInPieces();
    void goodImageWithoutRow();
    void alteredContent_data();
    void alteredContent();
    void rowChoice();
    void builtInRowWithOtherContent();
    void foreignByteOrder_data();
    void foreignByteOrder();
    void shortDumps_data();
    void shortDumps();
};

void TestDumpVerification::hasherKnownValues()
{
    DumpHasher hashes;
    const QByteArray abc("abc");
    hashes.addData(reinterpret_cast<const uint8_t *>(abc.constData()), 3);
    QCOMPARE(hashes.sha1Hex(), QByteArray("A9993E364706816ABA3E25717850C26C9CD0D89D"));
    QCOMPARE(hashes.md5Hex(), QByteArray("900150983CD24FB0D6963F7D28E17F72"));
    QCOMPARE(hashes.sha256Hex(),
             QByteArray("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
    QCOMPARE(hashes.crc32(), uint32_t(0x352441C2));
    QCOMPARE(hashes.size(), uint64_t(3));
    // Asking does not end the hashing: more data continues the same digests.
    hashes.addData(reinterpret_cast<const uint8_t *>(abc.constData()), 3);
    QCOMPARE(hashes.sha1Hex(), QByteArray("F8C1D87006FBF7E5CC4B026C3138BC046883DC71"));

    const DumpHasher empty;
    QCOMPARE(empty.sha1Hex(), QByteArray("DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"));
    QCOMPARE(empty.crc32(), uint32_t(0));
}

void TestDumpVerification::hasherInPieces()
{
    const Image image = makeImage();
    DumpHasher whole;
    whole.addData(image.data(), image.size());
    DumpHasher pieces;
    std::size_t offset = 0;
    for (const std::size_t piece : {std::size_t(1), std::size_t(4095), std::size_t(0x10000)}) {
        pieces.addData(image.data() + offset, piece);
        offset += piece;
    }
    pieces.addData(image.data() + offset, image.size() - offset);
    QCOMPARE(pieces.sha1Hex(), sha1Hex(image));
    QCOMPARE(pieces.sha1Hex(), whole.sha1Hex());
    QCOMPARE(pieces.crc32(), whole.crc32());
    QCOMPARE(pieces.size(), uint64_t(image.size()));
}

void TestDumpVerification::goodImageWithoutRow()
{
    const Image image = makeImage();
    const DumpVerification result = verify_dump(image.data(), image.size());
    QCOMPARE(kinds(result), (QVector<Kind>{Kind::Hashes, Kind::Passed, Kind::Info}));
    const uint32_t crc = sim::crc32(image.data(), image.size());
    QCOMPARE(result.lines[0].text,
             QStringLiteral("CRC32: %1, SHA-1: %2")
                 .arg(hex32(crc), QString::fromLatin1(sha1Hex(image))));
    QCOMPARE(result.lines[1].text,
             QStringLiteral("Header checksum: OK (CIC-6102)"));
    QCOMPARE(result.lines[2].text,
             QStringLiteral("No known good dump of this cartridge in the cartridge table."));
    QCOMPARE(result.known.kind, KnownDumpVerdict::Kind::Unknown);
    QVERIFY(!result.hasWarnings());
}

// The table holds the good image; a changed byte inside the checked area breaks both the header
// check and the table match, one past it only the table match.
void TestDumpVerification::alteredContent_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("headerOk");
    QTest::addColumn<bool>("verified");
    QTest::newRow("unchanged") << -1 << true << true;
    QTest::newRow("first checked byte") << 0x1000 << false << false;
    QTest::newRow("last checked byte") << 0x100FFF << false << false;
    QTest::newRow("first byte past the checked area") << 0x101000 << true << false;
    QTest::newRow("last byte") << int(ImageSize - 1) << true << false;
}

void TestDumpVerification::alteredContent()
{
    QFETCH(int, offset);
    QFETCH(bool, headerOk);
    QFETCH(bool, verified);
    const Image good = makeImage();
    const std::optional<CartridgeKeys> keys = cartridge_keys(good.data(), good.size());
    const QByteArray goodSha1 = sha1Hex(good);
    const KnownDumps known = dat({rom("Other Cart (Europe)", OtherGameCode, OtherSha1),
                                  rom("Test Cart (USA)", keys->gameCode, goodSha1)});

    Image dump = good;
    if (offset >= 0)
        dump[std::size_t(offset)] ^= 0x01;
    const DumpVerification result = verifyAgainst(dump, known);

    const VerificationLine &header = result.lines[1];
    if (headerOk) {
        QCOMPARE(header.kind, Kind::Passed);
    } else {
        const BootCheckValues computed =
            *compute_boot_checksum(dump.data(), dump.size(), CicVariant::Cic6102);
        QCOMPARE(header.kind, Kind::Warning);
        QCOMPARE(header.text,
                 QStringLiteral("Header checksum: MISMATCH (CIC-6102): computed %1 %2, in the "
                                "header %3 %4")
                     .arg(hex32(computed.first), hex32(computed.second), hex32(keys->crc1),
                          hex32(keys->crc2)));
    }

    const VerificationLine &database = result.lines[2];
    if (verified) {
        QCOMPARE(result.known.kind, KnownDumpVerdict::Kind::Verified);
        QCOMPARE(result.known.proof->rom.gameName, QStringLiteral("Test Cart (USA)"));
        QCOMPARE(database.kind, Kind::Passed);
        QCOMPARE(database.text,
                 QStringLiteral("Verified: matches the known good dump of 'Test Cart (USA)' "
                                "(Test DAT 1)."));
    } else {
        QCOMPARE(result.known.kind, KnownDumpVerdict::Kind::Differs);
        QCOMPARE(database.kind, Kind::Warning);
        QCOMPARE(database.text,
                 QStringLiteral("Warning: the dump differs from the known good dump of 'Test "
                                "Cart (USA)' (Test DAT 1) (a bad dump, a different revision or "
                                "a ROM size set wrong)."));
        QCOMPARE(result.lines[3].text,
                 QStringLiteral("Expected for 'Test Cart (USA)' (Test DAT 1): SHA-1 %1")
                     .arg(QString::fromLatin1(goodSha1)));
    }
    QCOMPARE(result.hasWarnings(), !verified);
}

// What a dump is measured against: its hashes in any entry first, then every good dump of its
// game code; bad dumps never count.
void TestDumpVerification::rowChoice()
{
    const Image image = makeImage();
    const CartridgeKeys keys = *cartridge_keys(image.data(), image.size());
    const QByteArray sha1 = sha1Hex(image);

    KnownDumpVerdict verdict = check_against_known_dumps(
        rom_hashes([&] { DumpHasher h; h.addData(image.data(), image.size()); return h; }()),
        keys.gameCode,
        dat({rom("Keys (USA)", keys.gameCode, OtherSha1),
             rom("Content (Europe)", OtherGameCode, sha1.toLower())}));
    QCOMPARE(verdict.kind, KnownDumpVerdict::Kind::Verified);
    QCOMPARE(verdict.proof->rom.gameName, QStringLiteral("Content (Europe)"));

    DatRom bad = rom("Bad (USA)", keys.gameCode, OtherSha1);
    bad.status = DatRom::Status::BadDump;
    DatRom badWithTheHash = rom("Bad copy (USA)", keys.gameCode, sha1);
    badWithTheHash.status = DatRom::Status::BadDump;
    const KnownDumps pair = dat({rom("Pair (Japan)", OtherGameCode, OtherSha1), bad,
                                 badWithTheHash, rom("Pair (USA)", keys.gameCode, OtherSha1),
                                 rom("Pair (USA) (Rev 1)", keys.gameCode, OtherSha1)});
    const DumpVerification differs = verifyAgainst(image, pair);
    QCOMPARE(differs.known.kind, KnownDumpVerdict::Kind::Differs);
    QCOMPARE(differs.known.expected.size(), 2);
    QCOMPARE(differs.known.expected[0].rom.gameName, QStringLiteral("Pair (USA)"));
    QCOMPARE(differs.known.expected[1].rom.gameName, QStringLiteral("Pair (USA) (Rev 1)"));
    QVERIFY(differs.lines[2].text.startsWith(
        QStringLiteral("Warning: the dump differs from each known good dump of 'Pair (USA)' (Test "
                       "DAT 1), 'Pair (USA) (Rev 1)' (Test DAT 1) (")));

    verdict = check_against_known_dumps(rom_hashes(DumpHasher()), std::nullopt, pair);
    QCOMPARE(verdict.kind, KnownDumpVerdict::Kind::Unknown);

    // A size that differs from the known good dump is named: the usual cause is a wrong setting.
    const DumpVerification result =
        verifyAgainst(image, dat({rom("Big (USA)", keys.gameCode, OtherSha1, 0x1000000)}));
    QVERIFY(result.lines[2].text.endsWith(
        QStringLiteral("The known good dump has 16777216 bytes, this dump 1572864.")));
}

// A cartridge whose header names a row of the built-in table but whose content is not that
// row's known good dump.
void TestDumpVerification::builtInRowWithOtherContent()
{
    QVERIFY(CartridgeDatabase::rowCount() > 0);
    const CartridgeRecord &row = CartridgeDatabase::rows()[0];
    sim::CartSpec cartSpec;
    cartSpec.size = uint32_t(ImageSize);
    cartSpec.crc1 = row.headerCrc1;
    cartSpec.crc2 = row.headerCrc2;
    cartSpec.game_code.clear();
    for (int shift = 24; shift >= 0; shift -= 8)
        cartSpec.game_code += char(row.gameCode >> shift);
    const Image image = sim::make_cart(cartSpec);

    const DumpVerification result = verify_dump(image.data(), image.size());
    QCOMPARE(result.known.kind, KnownDumpVerdict::Kind::Differs);
    const QString name = cartridge_rows_dat(&row, 1).roms.first().gameName;
    QCOMPARE(result.known.expected.first().rom.gameName, name);
    QVERIFY(result.known.expected.first().builtIn);
    QCOMPARE(result.lines[2].kind, Kind::Warning);
    QVERIFY(result.lines[2].text.contains(QStringLiteral("'%1' (Built-in cartridge table)").arg(name)));
}

void TestDumpVerification::foreignByteOrder_data()
{
    QTest::addColumn<int>("wordSize");
    QTest::addColumn<QString>("start");
    QTest::newRow("16-bit swapped") << 2 << QStringLiteral("37 80");
    QTest::newRow("32-bit little-endian") << 4 << QStringLiteral("40 12");
}

// Verified as delivered, with a warning in front of the checks that will likely fail.
void TestDumpVerification::foreignByteOrder()
{
    QFETCH(int, wordSize);
    QFETCH(QString, start);
    Image image = makeImage();
    for (std::size_t offset = 0; offset < image.size(); offset += std::size_t(wordSize))
        std::reverse(image.begin() + long(offset), image.begin() + long(offset) + wordSize);

    const DumpVerification result = verify_dump(image.data(), image.size());
    QCOMPARE(result.lines.size(), 4);
    QCOMPARE(result.lines[1].kind, Kind::Warning);
    QCOMPARE(result.lines[1].text,
             QStringLiteral("Warning: the dump starts with %1, not in the native byte order "
                            "(80 37); the checks below may fail.")
                 .arg(start));
    QCOMPARE(result.lines[2].kind, Kind::Warning);
    QVERIFY(result.lines[2].text.startsWith(QStringLiteral("Header checksum: MISMATCH")));
}

void TestDumpVerification::shortDumps_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("nothing") << 0;
    QTest::newRow("header only") << 0x40;
    QTest::newRow("one byte short of the checked area") << 0x100FFF;
}

// Exactly sized copies, so that AddressSanitizer sees any read past the data.
void TestDumpVerification::shortDumps()
{
    QFETCH(int, size);
    const Image good = makeImage();
    const Image image(good.begin(), good.begin() + size);
    const DumpVerification result = verify_dump(image.data(), image.size());
    QCOMPARE(kinds(result), (QVector<Kind>{Kind::Hashes, Kind::Info, Kind::Info}));
    QCOMPARE(result.header.status, HeaderChecksumResult::Status::TooShort);
    QCOMPARE(result.lines[1].text,
             QStringLiteral("Header checksum: not checked, the dump is shorter than 0x101000 "
                            "bytes."));
    QCOMPARE(result.known.kind, KnownDumpVerdict::Kind::Unknown);
}

QTEST_APPLESS_MAIN(TestDumpVerification)
#include "dump_verification_test.moc"
