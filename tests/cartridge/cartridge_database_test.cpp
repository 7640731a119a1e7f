/*
 * Tests the generated cartridge table through CartridgeDatabase::rows and rowCount, find_cartridge
 * and identify_cartridge. The cases check the table's totals, lookup by the two header check
 * values with an optional game-code tie-break, and UTF-8 text. They also run identify_cartridge on
 * 256-byte headers from makeHeader, in native and 16-bit-swapped order. Headers that are not
 * recognised must leave both the CartridgeInfo and the buffer unchanged.
 */
#include "cartridge/cartridge_database.h"
#include "cartridge/cartridge_info.h"
#include "cartridge/save_type.h"

#include <QtTest>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <utility>

namespace {

constexpr uint32_t code(const char (&text)[5])
{
    // Packs four characters big-endian, so "NGEE" becomes 0x4E474545, the value goldenEyeUsaRow
    // expects.
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16
        | uint32_t(uint8_t(text[2])) << 8 | uint32_t(uint8_t(text[3]));
}

const QString kOcarinaUsaRevB = QStringLiteral("The Legend of Zelda - Ocarina of Time (USA, Rev. B)");
const QString kOcarinaJpnRevB = QStringLiteral("Zelda no Densetsu - Toki no Ocarina (Jpn, Rev. B)");

// A 256-byte native-order header carrying the two check values and a game code.
std::array<uint8_t, 256> makeHeader(uint32_t crc1, uint32_t crc2, uint32_t gameCode)
{
    // Zero-initialised, so any byte that put and the filler loop do not write stays 0.
    std::array<uint8_t, 256> header{};
    // Writes each value most significant byte first.
    const auto put = [&header](std::size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            header[at + i] = uint8_t(value >> (24 - 8 * i));
    };
    put(0x00, 0x80371240);
    put(0x10, crc1);
    put(0x14, crc2);
    // The game code spans 0x3B..0x3E, an odd start. In a swapped header its bytes pair with their
    // neighbours, so it can only be read after the order is restored.
    put(0x3B, gameCode);
    for (std::size_t i = 0x40; i < header.size(); ++i)
        header[i] = uint8_t(i * 7);
    return header;
}

std::array<uint8_t, 256> swap16(std::array<uint8_t, 256> header)
{
    // Swapping each adjacent pair twice gives back the original array.
    for (std::size_t i = 0; i < header.size(); i += 2)
        std::swap(header[i], header[i + 1]);
    return header;
}

// Every field holds a value a hit would overwrite, so verifyUntouched can detect any write.
CartridgeInfo sentinelInfo()
{
    CartridgeInfo info;
    info.title = QStringLiteral("untouched");
    info.year = QStringLiteral("y");
    info.publisher = QStringLiteral("p");
    info.altName = QStringLiteral("a");
    info.serial = QStringLiteral("s");
    info.romSize = 1;
    info.saveSize = 2;
    info.saveType = 3;
    return info;
}

void verifyUntouched(const CartridgeInfo &info)
{
    const CartridgeInfo sentinel = sentinelInfo();
    QCOMPARE(info.title, sentinel.title);
    QCOMPARE(info.year, sentinel.year);
    QCOMPARE(info.publisher, sentinel.publisher);
    QCOMPARE(info.altName, sentinel.altName);
    QCOMPARE(info.serial, sentinel.serial);
    QCOMPARE(info.romSize, sentinel.romSize);
    QCOMPARE(info.saveSize, sentinel.saveSize);
    QCOMPARE(info.saveType, sentinel.saveType);
}

} // namespace

class CartridgeDatabaseTest : public QObject {
    Q_OBJECT

private slots:
    void tableMatchesItsDataFile();
    void lookupByKeyPair_data();
    void lookupByKeyPair();
    void goldenEyeUsaRow();
    void gameCodeTieBreak_data();
    void gameCodeTieBreak();
    void textsAreUtf8();
    void identifyNativeAndSwappedHeaders();
    void identifyPrefersTheHeadersGameCode_data();
    void identifyPrefersTheHeadersGameCode();
    void identifyMissLeavesInfoUntouched_data();
    void identifyMissLeavesInfoUntouched();
};

// The counts the data file's README gives; a generator that drops, merges or misreads rows
// changes at least one of them.
void CartridgeDatabaseTest::tableMatchesItsDataFile()
{
    const CartridgeRecord *const rows = CartridgeDatabase::rows();
    const std::size_t count = CartridgeDatabase::rowCount();
    // Both groupings below must add up to this count: the save kinds give 502+76+1+202+53+57 =
    // 891, and so do the ROM sizes.
    QCOMPARE(count, std::size_t(891));

    std::map<std::pair<int, int>, int> saveKinds;
    std::map<int, int> romSizes;
    std::map<std::pair<uint32_t, uint32_t>, int> keyPairs;
    for (std::size_t i = 0; i < count; ++i) {
        const CartridgeRecord &row = rows[i];
        ++saveKinds[{row.saveType, row.saveSize}];
        ++romSizes[row.romSize];
        ++keyPairs[{row.headerCrc1, row.headerCrc2}];
        // Text fields must be non-null pointers even when the text is empty.
        QVERIFY(row.title && row.note && row.year && row.publisher && row.altName && row.serial);
        QVERIFY(row.noIntroName && qstrlen(row.noIntroName) > 0);
        QCOMPARE(qstrlen(row.sha1), 40u);
        QVERIFY(qstrlen(row.title) > 0);
    }

    const std::map<std::pair<int, int>, int> expectedSaveKinds = {
        {{Sram, 0}, 502},       {{Sram, 32768}, 76},    {{Sram, 98304}, 1},
        {{Eep, 512}, 202},      {{Eep, 2048}, 53},      {{FlashRam, 131072}, 57},
    };
    QCOMPARE(saveKinds, expectedSaveKinds);

    const std::map<int, int> expectedRomSizes = {
        {4194304, 22},   {8388608, 191},  {12582912, 255}, {16777216, 257},
        {33554432, 147}, {41943040, 5},   {50331648, 1},   {67108864, 13},
    };
    QCOMPARE(romSizes, expectedRomSizes);

    // Eight pairs are shared by 18 rows, so the 891 rows have 891 - 18 + 8 = 881 distinct key
    // pairs.
    int sharedPairs = 0;
    int rowsInSharedPairs = 0;
    for (const auto &pair : keyPairs) {
        if (pair.second > 1) {
            ++sharedPairs;
            rowsInSharedPairs += pair.second;
        }
    }
    QCOMPARE(sharedPairs, 8);
    QCOMPARE(rowsInSharedPairs, 18);
}

void CartridgeDatabaseTest::lookupByKeyPair_data()
{
    QTest::addColumn<uint>("crc1");
    QTest::addColumn<uint>("crc2");
    QTest::addColumn<QString>("title"); // empty: no row
    QTest::addColumn<int>("romSize");

    QTest::newRow("GoldenEye USA") << 0xDCBC50D1u << 0x09FD1AA3u
                                   << QStringLiteral("007 - GoldenEye (USA)") << 12582912;
    // With no game code, the first of the rows sharing the pair is returned.
    QTest::newRow("shared pair: first row wins") << 0xD43DA81Fu << 0x021E1E19u << kOcarinaUsaRevB
                                                 << 33554432;
    QTest::newRow("shared by four rows") << 0x2F700DCDu << 0x176CC5C9u
                                         << QStringLiteral("Turok - Dinosaur Hunter (USA, Rev. B)")
                                         << 8388608;
    QTest::newRow("Duck Dodgers as dumped") << 0xFBB9F1FAu << 0x6BF88689u
                                            << QStringLiteral("Duck Dodgers Starring Daffy Duck (USA)")
                                            << 16777216;
    // The two values form an ordered key, so swapping them finds nothing.
    QTest::newRow("swapped pair") << 0x09FD1AA3u << 0xDCBC50D1u << QString() << 0;
    QTest::newRow("first value only") << 0xDCBC50D1u << 0x09FD1AA4u << QString() << 0;
    QTest::newRow("second value only") << 0xDCBC50D0u << 0x09FD1AA3u << QString() << 0;
    QTest::newRow("zero pair") << 0u << 0u << QString() << 0;
}

void CartridgeDatabaseTest::lookupByKeyPair()
{
    QFETCH(uint, crc1);
    QFETCH(uint, crc2);
    QFETCH(QString, title);
    QFETCH(int, romSize);

    const CartridgeRecord *const row = find_cartridge(crc1, crc2);
    if (title.isEmpty()) {
        QVERIFY(!row);
        // An explicit game code of 0 still misses when the keys are unknown.
        QVERIFY(!find_cartridge(crc1, crc2, 0));
        return;
    }
    QVERIFY(row);
    QCOMPARE(QString::fromUtf8(row->title), title);
    QCOMPARE(row->romSize, romSize);
}

void CartridgeDatabaseTest::goldenEyeUsaRow()
{
    const CartridgeRecord *const row = find_cartridge(0xDCBC50D1, 0x09FD1AA3);
    QVERIFY(row);
    QCOMPARE(row->romSize, 12582912);
    QCOMPARE(row->extraCheck, 0xB6330846u);
    QCOMPARE(row->gameCode, 0x4E474545u);
    QCOMPARE(row->saveType, int32_t(Eep));
    QCOMPARE(row->saveSize, 512);
    QCOMPARE(row->note, "");
    QCOMPARE(row->year, "1997");
    QCOMPARE(row->publisher, "Nintendo");
    QCOMPARE(row->altName, "");
    QCOMPARE(row->serial, "NUS-NGEE-USA");
    QCOMPARE(row->sha1, "ABE01E4AEB033B6C0836819F549C791B26CFDE83");

    const CartridgeRecord *const flash = find_cartridge(0xD666593B, 0xD7A25C07);
    QVERIFY(flash);
    QCOMPARE(flash->note, "F2 (FLASH 1Mbit MN63F81)");
    QCOMPARE(flash->serial, "NUS-NRHJ-JPN");
}

void CartridgeDatabaseTest::gameCodeTieBreak_data()
{
    QTest::addColumn<uint>("crc1");
    QTest::addColumn<uint>("crc2");
    QTest::addColumn<uint>("gameCode");
    QTest::addColumn<QString>("title");

    // Among rows that share a key pair, the game code picks the row. An unknown or zero code gets
    // the first row.
    QTest::newRow("Jpn code picks the Jpn row")
        << 0xD43DA81Fu << 0x021E1E19u << code("CZLJ") << kOcarinaJpnRevB;
    QTest::newRow("USA code picks the USA row")
        << 0xD43DA81Fu << 0x021E1E19u << code("CZLE") << kOcarinaUsaRevB;
    QTest::newRow("no row with the code: first row")
        << 0xD43DA81Fu << 0x021E1E19u << code("CZLP") << kOcarinaUsaRevB;
    QTest::newRow("zero code: first row") << 0xD43DA81Fu << 0x021E1E19u << 0u << kOcarinaUsaRevB;
    QTest::newRow("first of the rows with the code")
        << 0x2F700DCDu << 0x176CC5C9u << code("NTUP")
        << QStringLiteral("Turok - Dinosaur Hunter (Euro, Rev. B)");
    // A game code that belongs to another row does not replace the row matched by unique keys.
    QTest::newRow("code never overrides the keys")
        << 0xDCBC50D1u << 0x09FD1AA3u << code("NGEJ") << QStringLiteral("007 - GoldenEye (USA)");
    // A known game code does not rescue unknown keys.
    QTest::newRow("unknown keys with a known code") << 0x09FD1AA3u << 0xDCBC50D1u << code("NGEE")
                                                    << QString();
}

void CartridgeDatabaseTest::gameCodeTieBreak()
{
    QFETCH(uint, crc1);
    QFETCH(uint, crc2);
    QFETCH(uint, gameCode);
    QFETCH(QString, title);

    const CartridgeRecord *const row = find_cartridge(crc1, crc2, gameCode);
    if (title.isEmpty()) {
        QVERIFY(!row);
        return;
    }
    QVERIFY(row);
    QCOMPARE(QString::fromUtf8(row->title), title);
    QCOMPARE(row->headerCrc1, crc1);
    QCOMPARE(row->headerCrc2, crc2);
}

void CartridgeDatabaseTest::textsAreUtf8()
{
    const CartridgeRecord *const snowboarding = find_cartridge(0x58FD3F25, 0xD92EAA8D);
    QVERIFY(snowboarding);
    // The degree sign must decode from the stored UTF-8 bytes into one character.
    QCOMPARE(QString::fromUtf8(snowboarding->title),
             QString(QStringLiteral("1080") + QChar(0x00B0) + QStringLiteral(" Snowboarding (Euro)")));
    QCOMPARE(snowboarding->saveSize, 32768);

    const CartridgeRecord *const goldenEyeJpn = find_cartridge(0xA24F4CF1, 0xA82327BA);
    QVERIFY(goldenEyeJpn);
    const QChar kana[] = {QChar(0x30B4), QChar(0x30FC), QChar(0x30EB), QChar(0x30C7),
                          QChar(0x30F3), QChar(0x30A2), QChar(0x30A4)};
    // The alternative name is seven kana followed by " 007".
    QCOMPARE(QString::fromUtf8(goldenEyeJpn->altName),
             QString(kana, 7) + QStringLiteral(" 007"));
}

void CartridgeDatabaseTest::identifyNativeAndSwappedHeaders()
{
    const auto native = makeHeader(0xDCBC50D1, 0x09FD1AA3, code("NGEE"));
    for (const bool swapped : {false, true}) {
        auto header = swapped ? swap16(native) : native;
        CartridgeInfo info;
        // A hit returns the ROM size; every miss below returns 0.
        QCOMPARE(identify_cartridge(header.data(), info), 12582912);
        QCOMPARE(info.title, QStringLiteral("007 - GoldenEye (USA)"));
        QCOMPARE(info.year, QStringLiteral("1997"));
        QCOMPARE(info.publisher, QStringLiteral("Nintendo"));
        QCOMPARE(info.altName, QString());
        QCOMPARE(info.serial, QStringLiteral("NUS-NGEE-USA"));
        QCOMPARE(info.romSize, 12582912);
        QCOMPARE(info.saveType, int32_t(Eep));
        QCOMPARE(info.saveSize, 512);
        // A swapped header is put into native order in place, all 256 bytes of it.
        QVERIFY(header == native);
    }

    // Only the first 256 bytes are turned around; the data after them stay as read.
    QByteArray buffer(512, '\0');
    // The 512-byte buffer holds a swapped header, then a 256-byte tail that must survive the call
    // unchanged.
    const auto swapped = swap16(native);
    std::copy(swapped.begin(), swapped.end(), buffer.begin());
    for (int i = 256; i < buffer.size(); ++i)
        buffer[i] = char(i);
    const QByteArray tail = buffer.mid(256);
    CartridgeInfo info;
    // The swapped header must still be recognised when more data follows it.
    QCOMPARE(identify_cartridge(reinterpret_cast<uint8_t *>(buffer.data()), info), 12582912);
    QCOMPARE(buffer.mid(256), tail);
}

void CartridgeDatabaseTest::identifyPrefersTheHeadersGameCode_data()
{
    QTest::addColumn<uint>("gameCode");
    QTest::addColumn<bool>("swapped");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("serial");

    QTest::newRow("Jpn header") << code("CZLJ") << false << kOcarinaJpnRevB
                                << QStringLiteral("NUS-CZLJ-JPN");
    QTest::newRow("Jpn header, 16-bit swapped") << code("CZLJ") << true << kOcarinaJpnRevB
                                                << QStringLiteral("NUS-CZLJ-JPN");
    QTest::newRow("USA header") << code("CZLE") << false << kOcarinaUsaRevB
                                << QStringLiteral("NUS-CZLE-USA");
    QTest::newRow("unknown code") << code("ABCD") << false << kOcarinaUsaRevB
                                  << QStringLiteral("NUS-CZLE-USA");
}

void CartridgeDatabaseTest::identifyPrefersTheHeadersGameCode()
{
    QFETCH(uint, gameCode);
    QFETCH(bool, swapped);
    QFETCH(QString, title);
    QFETCH(QString, serial);

    const auto native = makeHeader(0xD43DA81F, 0x021E1E19, gameCode);
    auto header = swapped ? swap16(native) : native;
    CartridgeInfo info;
    // All four rows share the same key pair, so size and save data agree; only the title and
    // serial depend on the code.
    QCOMPARE(identify_cartridge(header.data(), info), 33554432);
    QCOMPARE(info.title, title);
    QCOMPARE(info.serial, serial);
    QCOMPARE(info.saveType, int32_t(Sram));
    QCOMPARE(info.saveSize, 32768);
}

void CartridgeDatabaseTest::identifyMissLeavesInfoUntouched_data()
{
    QTest::addColumn<QByteArray>("header");

    const auto goldenEye = makeHeader(0xDCBC50D1, 0x09FD1AA3, code("NGEE"));
    // 32-bit little-endian order: not recognised, so the keys come from unconverted bytes.
    auto wordSwapped = goldenEye;
    // Reversing every four bytes gives 32-bit little-endian order, which identify_cartridge does
    // not convert.
    for (std::size_t i = 0; i < wordSwapped.size(); i += 4)
        std::reverse(wordSwapped.begin() + i, wordSwapped.begin() + i + 4);
    QTest::newRow("32-bit swapped") << QByteArray(reinterpret_cast<const char *>(wordSwapped.data()),
                                                  int(wordSwapped.size()));
    const auto unknown = makeHeader(0x12345678, 0x9ABCDEF0, code("NGEE"));
    QTest::newRow("unknown keys") << QByteArray(reinterpret_cast<const char *>(unknown.data()),
                                                int(unknown.size()));
    QTest::newRow("blank") << QByteArray(256, '\0');
}

void CartridgeDatabaseTest::identifyMissLeavesInfoUntouched()
{
    QFETCH(QByteArray, header);

    const QByteArray before = header;
    CartridgeInfo info = sentinelInfo();
    // The call must return 0 and write nothing into info.
    QCOMPARE(identify_cartridge(reinterpret_cast<uint8_t *>(header.data()), info), 0);
    verifyUntouched(info);
    // A header that is not recognised is not rewritten in place.
    QCOMPARE(header, before);
}

QTEST_APPLESS_MAIN(CartridgeDatabaseTest)
#include "cartridge_database_test.moc"
