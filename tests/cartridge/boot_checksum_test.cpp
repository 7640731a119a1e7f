/*
 * Checks the boot check values from compute_boot_checksum and check_header_checksum against a
 * second implementation written in this file. ReferenceBootSum folds each big-endian word from
 * 0x1000 through 0x100FFF into six 32-bit sums. referenceChip gives each variant its seed, the way
 * the sums are combined, and whether the table word feeds the last sum; referenceValues runs the
 * whole pass. The cases cover random images, images built so the mixer's equality branch matters,
 * cartridges from sim::make_cart, single flipped bits, and images cut just short of each size the
 * checks need.
 */
#include "cartridge/boot_checksum.h"
#include "sim/test_cart.h"

#include <QtTest>
#include <random>
#include <vector>

namespace {

// A second, deliberately plain implementation of the boot check values, sharing nothing with the
// client's code: one step per word, 64-bit arithmetic for the carry, a bit-by-bit rotate.
class ReferenceBootSum {
public:
    // first and second combine the six sums in one of three ways. Plain XORs all three, Sum6103
    // adds the third to the XOR of the first two, and Mul6106 adds the third to the product of the
    // first two, truncated to 32 bits.
    enum Mode { Plain, Sum6103, Mul6106 };

    // All six sums start at the chip's seed, so one image yields different values for each seed.
    explicit ReferenceBootSum(uint32_t seed)
        : total(seed), carries(seed), parity(seed), rotated(seed), mixer(seed), accumulator(seed)
    {
    }

    // A word equal to this takes the mixer's "not greater" branch.
    uint32_t mixerValue() const { return mixer; }

    // `tableWord` replaces the running rotation sum in the last sum when `use6105Table` is set.
    void addWord(uint32_t word, bool use6105Table, uint32_t tableWord)
    {
        // Adding in 64 bits exposes the carry: total 0xFFFFFFFF plus word 1 gives 0x100000000, so
        // carries rises by one and total wraps to 0.
        const uint64_t wide = uint64_t(total) + word;
        if (wide > 0xFFFFFFFFull)
            carries = carries + 1;
        total = uint32_t(wide);
        parity = parity ^ word;
        uint32_t turned = word;
        // Rotates left by word mod 32, one bit at a time. Word 0x21 has a count of 1 and becomes
        // 0x42, and a count of 0 leaves the word unchanged.
        for (unsigned i = 0; i < word % 32; ++i)
            turned = (turned << 1) | (turned >> 31);
        rotated = rotated + turned;
        // Compares against the mixer from before this word, but the else branch uses the total
        // that already includes it. A word equal to the mixer takes the else branch.
        if (mixer > word)
            mixer = mixer ^ turned;
        else
            mixer = mixer ^ (total ^ word);
        // Without the table, the XOR uses rotated after this word has been added, so the order of
        // these steps matters.
        accumulator = accumulator + (word ^ (use6105Table ? tableWord : rotated));
    }

    uint32_t first(Mode mode) const
    {
        if (mode == Sum6103)
            return uint32_t((total ^ carries) + parity);
        // Multiplies in 64 bits and keeps only the low 32 bits of the product plus parity.
        if (mode == Mul6106)
            return uint32_t(uint64_t(total) * carries + parity);
        return total ^ carries ^ parity;
    }

    uint32_t second(Mode mode) const
    {
        if (mode == Sum6103)
            return uint32_t((rotated ^ mixer) + accumulator);
        if (mode == Mul6106)
            return uint32_t(uint64_t(rotated) * mixer + accumulator);
        return rotated ^ mixer ^ accumulator;
    }

private:
    // total is the wrapping sum, carries counts its overflows, parity XORs every word, and rotated
    // sums the rotated words. mixer and accumulator are built from those.
    uint32_t total, carries, parity, rotated, mixer, accumulator;
};

// The per-variant parameters that referenceValues feeds into ReferenceBootSum.
struct ReferenceChip {
    uint32_t seed;
    ReferenceBootSum::Mode mode;
    bool uses6105Table;
};

ReferenceChip referenceChip(CicVariant variant)
{
    switch (variant) {
    case CicVariant::Cic6103: return {0xA3886759, ReferenceBootSum::Sum6103, false};
    case CicVariant::Cic6105: return {0xDF26F436, ReferenceBootSum::Plain, true};
    case CicVariant::Cic6106: return {0x1FEA617A, ReferenceBootSum::Mul6106, false};
    // Every variant not listed above, including 6101, 6102 and 7102 in the test rows, shares this
    // seed and the plain combination.
    default: return {0xF8CA4DDC, ReferenceBootSum::Plain, false};
    }
}

// Reads four bytes big-endian. at() throws on an index past the end instead of reading beyond the
// image.
uint32_t wordAt(const std::vector<uint8_t> &image, std::size_t offset)
{
    uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i)
        word = (word << 8) | image.at(offset + i);
    return word;
}

void putWord(std::vector<uint8_t> &image, std::size_t offset, uint32_t word)
{
    for (std::size_t i = 0; i < 4; ++i)
        image.at(offset + i) = uint8_t(word >> (24 - 8 * i));
}

// 0x40000 words of 4 bytes each make 0x100000 bytes, so a pass starting at 0x1000 ends at byte
// 0x100FFF.
constexpr std::size_t WordCount = 0x40000;   // 0x1000..0x100FFF

uint32_t tableWord(const std::vector<uint8_t> &image, std::size_t index)
{
    // Cycles through 64 words at 0x750..0x84F, so step 64 reads the same word as step 0. The
    // changedBytes row at 0x760 hits word 4 of this table.
    return wordAt(image, 0x750 + 4 * (index % 64));
}

BootCheckValues referenceValues(const std::vector<uint8_t> &image, CicVariant variant)
{
    const ReferenceChip chip = referenceChip(variant);
    ReferenceBootSum sum(chip.seed);
    for (std::size_t index = 0; index < WordCount; ++index) {
        sum.addWord(wordAt(image, 0x1000 + 4 * index), chip.uses6105Table,
                    tableWord(image, index));
    }
    return {sum.first(chip.mode), sum.second(chip.mode)};
}

std::vector<uint8_t> randomImage(uint32_t seed)
{
    // A fixed seed makes each image the same on every run. Each byte keeps the low 8 bits of one
    // generator output.
    std::mt19937 random(seed);
    std::vector<uint8_t> image(BootChecksumEnd);
    for (uint8_t &byte : image)
        byte = uint8_t(random());
    return image;
}

// Random data where every third word equals the mixer value at its step, so the branch taken on
// equality decides the result.
std::vector<uint8_t> equalWordImage(CicVariant variant)
{
    std::vector<uint8_t> image = randomImage(7);
    const ReferenceChip chip = referenceChip(variant);
    ReferenceBootSum sum(chip.seed);
    for (std::size_t index = 0; index < WordCount; ++index) {
        const std::size_t offset = 0x1000 + 4 * index;
        // The word is written before addWord because the mixer changes after every step. Indices
        // 0, 3, 6 and so on each equal the mixer value of that moment.
        if (index % 3 == 0)
            putWord(image, offset, sum.mixerValue());
        sum.addWord(wordAt(image, offset), chip.uses6105Table, tableWord(image, index));
    }
    return image;
}

} // namespace

// Lets CicVariant be used as a QTest data column.
Q_DECLARE_METATYPE(CicVariant)

class TestBootChecksum : public QObject {
    Q_OBJECT

private slots:
    void checkValuesMatchReference_data();
    void checkValuesMatchReference();
    void madeCartridges_data();
    void madeCartridges();
    void changedBytes_data();
    void changedBytes();
    void shortImagesAreNotRead();
};

void TestBootChecksum::checkValuesMatchReference_data()
{
    QTest::addColumn<CicVariant>("variant");
    QTest::addColumn<bool>("equalWords");
    const std::pair<const char *, CicVariant> chips[] = {
        {"6101", CicVariant::Cic6101}, {"6102", CicVariant::Cic6102},
        {"7102", CicVariant::Cic7102}, {"6103", CicVariant::Cic6103},
        {"6105", CicVariant::Cic6105}, {"6106", CicVariant::Cic6106},
    };
    // Two rows per chip, twelve in all.
    for (const auto &[name, variant] : chips) {
        QTest::addRow("%s random", name) << variant << false;
        QTest::addRow("%s words equal to the mixer", name) << variant << true;
    }
}

void TestBootChecksum::checkValuesMatchReference()
{
    QFETCH(CicVariant, variant);
    QFETCH(bool, equalWords);
    // The mixer-equal image depends on the variant because each seed gives a different mixer path.
    const std::vector<uint8_t> image = equalWords ? equalWordImage(variant) : randomImage(1);
    const std::optional<BootCheckValues> computed =
        compute_boot_checksum(image.data(), image.size(), variant);
    QVERIFY(computed.has_value());
    const BootCheckValues expected = referenceValues(image, variant);
    QCOMPARE(computed->first, expected.first);
    QCOMPARE(computed->second, expected.second);
}

void TestBootChecksum::madeCartridges_data()
{
    QTest::addColumn<int>("cic");
    QTest::addColumn<CicVariant>("variant");
    QTest::addColumn<QString>("name");
    const std::tuple<int, CicVariant, const char *> chips[] = {
        {6101, CicVariant::Cic6101, "CIC-6101"}, {6102, CicVariant::Cic6102, "CIC-6102"},
        {7101, CicVariant::Cic6102, "CIC-6102"}, {7102, CicVariant::Cic7102, "CIC-7102"},
        {6103, CicVariant::Cic6103, "CIC-6103"}, {7103, CicVariant::Cic6103, "CIC-6103"},
        {6105, CicVariant::Cic6105, "CIC-6105"}, {7105, CicVariant::Cic6105, "CIC-6105"},
        {6106, CicVariant::Cic6106, "CIC-6106"}, {7106, CicVariant::Cic6106, "CIC-6106"},
    };
    for (const auto &[cic, variant, name] : chips)
        QTest::addRow("%d", cic) << cic << variant << QString::fromLatin1(name);
}

// Cartridges from the test-cartridge maker, whose check values it computes itself: the chip is
// told from the boot code and the values agree with the header and with the plain version.
void TestBootChecksum::madeCartridges()
{
    QFETCH(int, cic);
    QFETCH(CicVariant, variant);
    QFETCH(QString, name);
    sim::CartSpec cartSpec;
    // The image is exactly as long as the checked range. Seeding with the chip number makes each
    // cartridge's data differ.
    cartSpec.size = uint32_t(BootChecksumEnd);
    cartSpec.cic = cic;
    cartSpec.seed = uint32_t(cic);
    const std::vector<uint8_t> image = sim::make_cart(cartSpec);

    const HeaderChecksumResult result = check_header_checksum(image.data(), image.size());
    // The 71xx numbers other than 7102 are expected to be detected as their 61xx variant and named
    // that way.
    QVERIFY(result.cic.recognised);
    QCOMPARE(result.cic.variant, variant);
    QCOMPARE(cic_name(result.cic.variant), name);
    // Ok means the stored values equal the computed ones. The reference check then confirms that
    // both are right, not merely equal.
    QCOMPARE(result.status, HeaderChecksumResult::Status::Ok);
    const BootCheckValues expected = referenceValues(image, variant);
    QCOMPARE(result.computed.first, expected.first);
    QCOMPARE(result.computed.second, expected.second);
    QCOMPARE(result.stored.first, expected.first);
    QCOMPARE(result.stored.second, expected.second);
}

void TestBootChecksum::changedBytes_data()
{
    QTest::addColumn<int>("cic");
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("recognised");
    QTest::addColumn<bool>("headerOk");
    // 0x1000 and 0x100FFF are the ends of the checked range, so flipping either changes the
    // computed values and yields Mismatch.
    QTest::newRow("first checked byte") << 6102 << 0x1000 << true << false;
    QTest::newRow("last checked byte") << 6106 << 0x100FFF << true << false;
    QTest::newRow("past the checked area") << 6103 << 0x101000 << true << true;
    QTest::newRow("header title") << 6102 << 0x20 << true << true;
    // 0x17 lies in the stored check values, so stored and computed no longer agree.
    QTest::newRow("check value") << 6101 << 0x17 << true << false;
    // Changed boot code is no longer recognised and falls back to the 6102 algorithm. For a 6102
    // cartridge that still gives Ok.
    QTest::newRow("boot code of 6102") << 6102 << 0xF00 << false << true;
    // The flipped byte lies in the 6105 table, so detection fails and the 6102 fallback disagrees
    // with the 6105 values.
    QTest::newRow("6105 table in the boot code") << 6105 << 0x760 << false << false;
}

// Unknown boot code is checked with 6102's algorithm, which still passes a 6102 cartridge.
void TestBootChecksum::changedBytes()
{
    QFETCH(int, cic);
    QFETCH(int, offset);
    QFETCH(bool, recognised);
    QFETCH(bool, headerOk);
    sim::CartSpec cartSpec;
    // The image reaches 0x102000 so that the row at 0x101000, just past the checked range, has a
    // byte to flip.
    cartSpec.size = 0x102000;
    cartSpec.cic = cic;
    std::vector<uint8_t> image = sim::make_cart(cartSpec);
    // Flips only the top bit of one byte.
    image.at(std::size_t(offset)) ^= 0x80;

    const HeaderChecksumResult result = check_header_checksum(image.data(), image.size());
    QCOMPARE(result.cic.recognised, recognised);
    if (!recognised)
        QCOMPARE(result.cic.variant, CicVariant::Cic6102);
    QCOMPARE(result.status, headerOk ? HeaderChecksumResult::Status::Ok
                                     : HeaderChecksumResult::Status::Mismatch);
}

// Each image is allocated at its exact size so that AddressSanitizer catches any read past it.
void TestBootChecksum::shortImagesAreNotRead()
{
    const std::vector<uint8_t> full = randomImage(3);

    // One byte short of the checked range: the optional must be empty and the status must be
    // TooShort.
    const std::vector<uint8_t> oneShort(full.begin(), full.end() - 1);
    QVERIFY(!compute_boot_checksum(oneShort.data(), oneShort.size(), CicVariant::Cic6105));
    const HeaderChecksumResult result = check_header_checksum(oneShort.data(), oneShort.size());
    QCOMPARE(result.status, HeaderChecksumResult::Status::TooShort);

    // 0xFFF bytes stop one short of 0x1000, so even CIC detection has too little data.
    const std::vector<uint8_t> bootOnly(full.begin(), full.begin() + 0xFFF);
    QVERIFY(!detect_cic(bootOnly.data(), bootOnly.size()).recognised);
    QCOMPARE(check_header_checksum(bootOnly.data(), bootOnly.size()).status,
             HeaderChecksumResult::Status::TooShort);

    // 0x17 bytes end before the stored check values are complete, so header_check_values has
    // nothing to return.
    const std::vector<uint8_t> tiny(full.begin(), full.begin() + 0x17);
    QVERIFY(!header_check_values(tiny.data(), tiny.size()));
    QCOMPARE(check_header_checksum(tiny.data(), tiny.size()).status,
             HeaderChecksumResult::Status::TooShort);
    // A null pointer with size 0 takes the same TooShort path.
    QCOMPARE(check_header_checksum(nullptr, 0).status, HeaderChecksumResult::Status::TooShort);
}

QTEST_APPLESS_MAIN(TestBootChecksum)
#include "boot_checksum_test.moc"
