/*
 * Tests hashing a dump and judging it. DumpHasher takes data in any number of pieces and reports
 * CRC-32, MD5, SHA-1, SHA-256 and the size. verify_dump turns a dump into lines of Info, Passed or
 * Warning kind, plus a header checksum result and a database verdict. Images come from
 * sim::make_cart and are then changed byte by byte, cut short or reordered in words. The
 * two-argument verify_dump uses the built-in table, while verifyAgainst and check_against_database
 * take rows built here, so a test controls which rows a dump meets.
 */
#include "cartridge/cartridge_database.h"
#include "cartridge/dump_verification.h"
#include "sim/test_cart.h"

#include <QtTest>
#include <vector>

namespace {

using Kind = VerificationLine::Kind;
using Image = std::vector<uint8_t>;

// 0x180000 is 1572864 bytes, the figure rowChoice's size message quotes; the checked area ends at
// 0x101000.
constexpr std::size_t ImageSize = 0x180000;   // past the checked area, small enough to be quick
// The SHA-1 given to rows that must not match a dump by content.
constexpr const char *OtherSha1 = "1111111111111111111111111111111111111111";

// A cartridge from the test-cartridge maker: native order, game code "NTEE", 6102 boot code and
// check values.
Image makeImage()
{
    sim::CartSpec cartSpec;
    // The size must be a multiple of 4 so that foreignByteOrder can reverse whole words; 0x180000
    // is.
    cartSpec.size = uint32_t(ImageSize);
    cartSpec.game_code = "NTEE";
    cartSpec.cic = 6102;
    return sim::make_cart(cartSpec);
}

QByteArray sha1Hex(const Image &image)
{
    // Upper-case hex, the form the hash line prints; rowChoice shows that a lower-case copy
    // matches a row as well.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(reinterpret_cast<const char *>(image.data()), int(image.size()));
    return hash.result().toHex().toUpper();
}

CartridgeRecord record(const char *title, uint32_t crc1, uint32_t crc2, uint32_t gameCode,
                       const char *sha1, int32_t romSize = int32_t(ImageSize))
{
    // The aggregate order of CartridgeRecord puts the size, the two header values, a zero, the
    // game code and the title first; everything else is zero or empty apart from the SHA-1 in
    // fourteenth place.
    return {romSize, crc1, crc2, 0, gameCode, title, 0, 0, "", "", "", "", "", sha1, ""};
}

DumpVerification verifyAgainst(const Image &image, const std::vector<CartridgeRecord> &rows)
{
    // Hashes the whole image in one call, then judges it against the given rows instead of the
    // built-in table.
    DumpHasher hashes;
    hashes.addData(image.data(), image.size());
    return verify_dump(hashes, image.data(), image.size(), rows.data(), rows.size());
}

QVector<Kind> kinds(const DumpVerification &result)
{
    // Only the kinds, so a test can check the shape of the result apart from the wording.
    QVector<Kind> out;
    for (const VerificationLine &line : result.lines)
        out.append(line.kind);
    return out;
}

QString hex32(uint32_t value)
{
    // Zero-padded to 8 upper-case digits, as the lines print CRCs: 0xBADF00D gives 0BADF00D.
    return QString::number(value, 16).rightJustified(8, QLatin1Char('0')).toUpper();
}

} // namespace

// Tests of DumpHasher, verify_dump and check_against_database; each _data slot feeds the slot of
// the same name.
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
    // Digests of 'abc' that any correct implementation gives, so the hasher is not checked only
    // against itself.
    QCOMPARE(hashes.sha1Hex(), QByteArray("A9993E364706816ABA3E25717850C26C9CD0D89D"));
    QCOMPARE(hashes.md5Hex(), QByteArray("900150983CD24FB0D6963F7D28E17F72"));
    QCOMPARE(hashes.sha256Hex(),
             QByteArray("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
    QCOMPARE(hashes.crc32(), uint32_t(0x352441C2));
    QCOMPARE(hashes.size(), uint64_t(3));
    // Asking does not end the hashing: more data continues the same digests.
    hashes.addData(reinterpret_cast<const uint8_t *>(abc.constData()), 3);
    QCOMPARE(hashes.sha1Hex(), QByteArray("F8C1D87006FBF7E5CC4B026C3138BC046883DC71"));

    // A hasher that got no data still answers: the SHA-1 of nothing and a CRC-32 of 0.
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
    // Pieces of 1 and 4095 bytes split the 64-byte blocks of SHA-1 and MD5 in the middle, and the
    // 65536-byte piece then starts at offset 4096; the remaining 1503232 bytes come in one call.
    for (const std::size_t piece : {std::size_t(1), std::size_t(4095), std::size_t(0x10000)}) {
        pieces.addData(image.data() + offset, piece);
        offset += piece;
    }
    pieces.addData(image.data() + offset, image.size() - offset);
    // Compared with both QCryptographicHash and a one-call hasher, so a fault shared by both
    // hasher paths would still show.
    QCOMPARE(pieces.sha1Hex(), sha1Hex(image));
    QCOMPARE(pieces.sha1Hex(), whole.sha1Hex());
    QCOMPARE(pieces.crc32(), whole.crc32());
    QCOMPARE(pieces.size(), uint64_t(image.size()));
}

void TestDumpVerification::goodImageWithoutRow()
{
    const Image image = makeImage();
    // The one-argument form looks the dump up in the built-in table, which has no row for this
    // made cartridge.
    const DumpVerification result = verify_dump(image.data(), image.size());
    QCOMPARE(kinds(result), (QVector<Kind>{Kind::Info, Kind::Passed, Kind::Info}));
    const uint32_t crc = sim::crc32(image.data(), image.size());
    // The first line gives the CRC-32 in 8 digits and the SHA-1 in upper case.
    QCOMPARE(result.lines[0].text,
             QStringLiteral("CRC32: %1, SHA-1: %2")
                 .arg(hex32(crc), QString::fromLatin1(sha1Hex(image))));
    QCOMPARE(result.lines[1].text,
             QStringLiteral("Header checksum: OK (CIC-6102)"));
    QCOMPARE(result.lines[2].text,
             QStringLiteral("This cartridge has no known good dump in the database."));
    QCOMPARE(result.database.kind, DatabaseVerdict::Kind::Unknown);
    // Info lines are not warnings, so a cartridge merely missing from the table raises none.
    QVERIFY(!result.hasWarnings());
}

// The table holds the good image; a changed byte inside the checked area breaks both the header
// check and the table match, one past it only the table match.
void TestDumpVerification::alteredContent_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("headerOk");
    QTest::addColumn<bool>("verified");
    // -1 leaves the image as made.
    QTest::newRow("unchanged") << -1 << true << true;
    // The checked area runs from 0x1000 to 0x100FFF, 1 MiB, and these rows probe both of its ends
    // exactly.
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
    // Keys are read from the unchanged image; every flipped byte lies at 0x1000 or later, so the
    // dump's keys stay the same and still point at the second row.
    const std::optional<CartridgeKeys> keys = cartridge_keys(good.data(), good.size());
    const QByteArray goodSha1 = sha1Hex(good);
    // The first row shares the game code but neither header value, so it must never be chosen.
    const std::vector<CartridgeRecord> rows = {
        record("Other Cart (USA)", 1, 2, keys->gameCode, OtherSha1),
        record("Test Cart (USA)", keys->crc1, keys->crc2, keys->gameCode, goodSha1.constData()),
    };

    Image dump = good;
    if (offset >= 0)
        dump[std::size_t(offset)] ^= 0x01;
    const DumpVerification result = verifyAgainst(dump, rows);

    const VerificationLine &header = result.lines[1];
    if (headerOk) {
        QCOMPARE(header.kind, Kind::Passed);
    } else {
        // The expected text pairs the checksum of the changed dump with the values the header
        // still holds.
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
    // The row is chosen by the header values and the game code even when the content no longer
    // matches, so the warning can name it.
    QCOMPARE(result.database.row, &rows[1]);
    if (verified) {
        QCOMPARE(database.kind, Kind::Passed);
        QCOMPARE(database.text,
                 QStringLiteral("Verified: matches the known good dump of Test Cart (USA)"));
    } else {
        QCOMPARE(database.kind, Kind::Warning);
        QCOMPARE(database.text,
                 QStringLiteral("Warning: the dump differs from the known good dump of Test Cart "
                                "(USA) (a bad dump, a different revision or a ROM size set "
                                "wrong)."));
    }
    // In every row a header warning comes with a table warning, so warnings are expected exactly
    // when the dump is not verified.
    QCOMPARE(result.hasWarnings(), !verified);
}

// Which row a dump is measured against: SHA-1 first, then the key pair with the game code.
void TestDumpVerification::rowChoice()
{
    const Image image = makeImage();
    const CartridgeKeys keys = *cartridge_keys(image.data(), image.size());
    const QByteArray sha1 = sha1Hex(image);
    const QByteArray lowerSha1 = sha1.toLower();

    // Row 0 matches the keys but not the content; row 1 matches the content in lower-case hex
    // under other keys and another game code. The SHA-1 match wins, whatever the case of the hex.
    const std::vector<CartridgeRecord> byKeysThenSha1 = {
        record("Keys (USA)", keys.crc1, keys.crc2, keys.gameCode, OtherSha1),
        record("Content (Euro)", 5, 6, 0x4E544550, lowerSha1.constData()),
    };
    DatabaseVerdict verdict = check_against_database(sha1, keys, byKeysThenSha1.data(), 2);
    QCOMPARE(verdict.kind, DatabaseVerdict::Kind::Verified);
    QCOMPARE(verdict.row, &byKeysThenSha1[1]);

    // Both rows share the header values and differ only in game code; neither has the dump's
    // SHA-1, so the verdict is Differs against the row the game code picks.
    const std::vector<CartridgeRecord> sharedPair = {
        record("Pair (Jpn)", keys.crc1, keys.crc2, 0x4E54454A, OtherSha1),
        record("Pair (USA)", keys.crc1, keys.crc2, keys.gameCode, OtherSha1),
    };
    verdict = check_against_database(sha1, keys, sharedPair.data(), 2);
    QCOMPARE(verdict.kind, DatabaseVerdict::Kind::Differs);
    QCOMPARE(verdict.row, &sharedPair[1]);
    // A game code that matches neither row falls back to the first row with the pair.
    verdict = check_against_database(sha1, CartridgeKeys{keys.crc1, keys.crc2, 0x4E544550},
                                     sharedPair.data(), 2);
    QCOMPARE(verdict.row, &sharedPair[0]);

    // Without keys and without a SHA-1 match there is no row to name.
    verdict = check_against_database(sha1, std::nullopt, sharedPair.data(), 2);
    QCOMPARE(verdict.kind, DatabaseVerdict::Kind::Unknown);
    QVERIFY(verdict.row == nullptr);

    // A size that differs from the known good dump is named: the usual cause is a wrong setting.
    const std::vector<CartridgeRecord> larger = {
        record("Big (USA)", keys.crc1, keys.crc2, keys.gameCode, OtherSha1, 0x1000000),
    };
    // A row of 0x1000000 bytes against a dump of 0x180000 shows as 16777216 and 1572864.
    const DumpVerification result = verifyAgainst(image, larger);
    QVERIFY(result.lines.last().text.endsWith(
        QStringLiteral("The known good dump has 16777216 bytes, this dump 1572864.")));
}

// A cartridge whose header names a row of the built-in table but whose content is not that
// row's known good dump.
void TestDumpVerification::builtInRowWithOtherContent()
{
    // The test needs at least one row in the built-in table.
    QVERIFY(CartridgeDatabase::rowCount() > 0);
    const CartridgeRecord &row = CartridgeDatabase::rows()[0];
    sim::CartSpec cartSpec;
    cartSpec.size = uint32_t(ImageSize);
    cartSpec.crc1 = row.headerCrc1;
    cartSpec.crc2 = row.headerCrc2;
    // Clears the default code before writing the row's four characters.
    cartSpec.game_code.clear();
    // Most significant byte first, so the code's first character comes from bits 24 to 31.
    for (int shift = 24; shift >= 0; shift -= 8)
        cartSpec.game_code += char(row.gameCode >> shift);
    const Image image = sim::make_cart(cartSpec);

    // The header names the row but the content is made here, so the verdict is Differs against
    // that row.
    const DumpVerification result = verify_dump(image.data(), image.size());
    QCOMPARE(result.database.kind, DatabaseVerdict::Kind::Differs);
    QCOMPARE(result.database.row, &row);
    QCOMPARE(result.lines.last().kind, Kind::Warning);
    QVERIFY(result.lines.last().text.startsWith(
        QStringLiteral("Warning: the dump differs from the known good dump of ")
        + QString::fromUtf8(row.title) + QStringLiteral(" (")));
}

void TestDumpVerification::foreignByteOrder_data()
{
    QTest::addColumn<int>("wordSize");
    QTest::addColumn<QString>("start");
    // Swapping each byte pair turns the native start 80 37 into 37 80.
    QTest::newRow("16-bit swapped") << 2 << QStringLiteral("37 80");
    // Reversing each 4-byte word brings its fourth and third bytes to the front, 40 12.
    QTest::newRow("32-bit little-endian") << 4 << QStringLiteral("40 12");
}

// Verified as delivered, with a warning in front of the checks that will likely fail.
void TestDumpVerification::foreignByteOrder()
{
    QFETCH(int, wordSize);
    QFETCH(QString, start);
    Image image = makeImage();
    // Reverses each group of wordSize bytes in place; 0x180000 is a multiple of both 2 and 4, so
    // no group runs past the end.
    for (std::size_t offset = 0; offset < image.size(); offset += std::size_t(wordSize))
        std::reverse(image.begin() + long(offset), image.begin() + long(offset) + wordSize);

    // The dump is judged as delivered, not put back into native order first.
    const DumpVerification result = verify_dump(image.data(), image.size());
    // The byte-order warning is the extra line at index 1, which moves the header check to index
    // 2.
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
    // 0x100FFF is one byte short of 0x101000, the length the header check needs.
    QTest::newRow("one byte short of the checked area") << 0x100FFF;
}

// Exactly sized copies, so that AddressSanitizer sees any read past the data.
void TestDumpVerification::shortDumps()
{
    QFETCH(int, size);
    const Image good = makeImage();
    // Copies just the first size bytes of the made image.
    const Image image(good.begin(), good.begin() + size);
    const DumpVerification result = verify_dump(image.data(), image.size());
    // A dump too short to check gives three Info lines: nothing fails, it is only not checked.
    QCOMPARE(kinds(result), (QVector<Kind>{Kind::Info, Kind::Info, Kind::Info}));
    QCOMPARE(result.header.status, HeaderChecksumResult::Status::TooShort);
    QCOMPARE(result.lines[1].text,
             QStringLiteral("Header checksum: not checked, the dump is shorter than 0x101000 "
                            "bytes."));
    QCOMPARE(result.database.kind, DatabaseVerdict::Kind::Unknown);
}

QTEST_APPLESS_MAIN(TestDumpVerification)
#include "dump_verification_test.moc"
