/*
 * Tests the conversion of cartridge save data between three file layouts: cartridge byte order,
 * word-swapped, and a fixed-size RetroArch .srm that holds every save area at once. The free
 * helpers build two byte patterns. One has words that change when reversed, so a missed or doubled
 * swap shows. The other is a prefilled .srm with no 0xff byte, so kept bytes can be told from
 * erased defaults. Each _data function feeds its test through QFETCH columns. roundTrip_data
 * builds its rows from format_holds_kind, so pairs a format refuses are checked in refusedExports
 * instead.
 */
#include "cartridge/save_file_format.h"
#include "cartridge/save_type.h"

#include <QtTest>
#include <algorithm>

// Registering both enums lets QTest store them in data columns and print them when a QCOMPARE
// fails.
Q_DECLARE_METATYPE(SaveKind)
Q_DECLARE_METATYPE(SaveFileFormat)

namespace {

// A full .srm is 0x48800 bytes: 0x800 of EEPROM, then four 0x8000 Controller Pak images ending at
// 0x20800, then 0x8000 of SRAM ending at 0x28800, then 0x20000 of FlashRAM, matching the offsets
// checked in srmArea and newSrmDefaults.
constexpr int SrmSize = 296960;

// Every 32-bit word differs from its byte-reversed self, and no two words are alike.
QByteArray savePattern(int size)
{
    QByteArray data(size, '\0');
    // The top two bits of each byte hold its place within the word, so the four bytes of a word
    // are always distinct; for i = 5 the byte is 1 * 0x40 + 1 = 0x41.
    for (int i = 0; i < size; ++i)
        data[i] = char((i & 3) * 0x40 + (i >> 2) % 0x3d);
    return data;
}

// An existing .srm whose every byte is known and differs from both the save and the defaults.
QByteArray existingSrm()
{
    QByteArray data(SrmSize, '\0');
    // Taking the value modulo 251 keeps every byte in 0..250, so no byte is 0xff and no kept byte
    // can pass for an erased area; byte 1 is 13 + 5 = 18.
    for (int i = 0; i < SrmSize; ++i)
        data[i] = char((i * 13 + 5) % 251);
    return data;
}

QByteArray hex(const char *digits)
{
    return QByteArray::fromHex(digits);
}

uint16_t big16(const QByteArray &data, int offset)
{
    // Reads a big-endian 16-bit value, the way the Controller Pak checksums are compared in
    // newSrmDefaults; bytes 0x66 and 0x25 give 0x6625.
    return uint16_t(uint8_t(data[offset]) << 8 | uint8_t(data[offset + 1]));
}

// The four bytes at `offset` in reverse order.
QByteArray reversedWord(const QByteArray &data, int offset)
{
    QByteArray word = data.mid(offset, 4);
    std::reverse(word.begin(), word.end());
    return word;
}

bool allBytes(const QByteArray &data, int offset, int size, char value)
{
    // False when fewer than size bytes remain after offset, since mid then returns a shorter
    // array.
    return data.mid(offset, size) == QByteArray(size, value);
}

} // namespace

class SaveFileFormatTest : public QObject {
    Q_OBJECT

private slots:
    void kindFromTypeAndSize_data();
    void kindFromTypeAndSize();
    void formatNames();
    void extensions_data();
    void extensions();
    void roundTrip_data();
    void roundTrip();
    void swappedLayout();
    void srmArea_data();
    void srmArea();
    void newSrmDefaults();
    void refusedImports_data();
    void refusedImports();
    void refusedExports();
};

// The kind column is compared only where known is true.
void SaveFileFormatTest::kindFromTypeAndSize_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("known");
    QTest::addColumn<SaveKind>("kind");

    // 0x8000 is 32768 bytes and 0x18000 is 98304 bytes, the sizes quoted in the refusedImports
    // messages.
    QTest::newRow("sram 32K") << int(Sram) << 0x8000 << true << SaveKind::Sram32K;
    QTest::newRow("sram 96K") << int(Sram) << 0x18000 << true << SaveKind::Sram96K;
    QTest::newRow("flash") << int(FlashRam) << 0x20000 << true << SaveKind::FlashRam;
    QTest::newRow("eeprom 4K") << int(Eep) << 0x200 << true << SaveKind::Eeprom4K;
    QTest::newRow("eeprom 16K") << int(Eep) << 0x800 << true << SaveKind::Eeprom16K;
    // A zero size, a size that belongs to another type, or an unlisted type all yield no kind, so
    // the size alone never decides the kind.
    QTest::newRow("no save") << int(Sram) << 0 << false << SaveKind::Sram32K;
    QTest::newRow("sram of flash size") << int(Sram) << 0x20000 << false << SaveKind::Sram32K;
    QTest::newRow("flash of sram size") << int(FlashRam) << 0x8000 << false << SaveKind::Sram32K;
    QTest::newRow("eeprom 32K") << int(Eep) << 0x8000 << false << SaveKind::Sram32K;
    QTest::newRow("unknown type") << 3 << 0x8000 << false << SaveKind::Sram32K;
}

void SaveFileFormatTest::kindFromTypeAndSize()
{
    QFETCH(int, type);
    QFETCH(int, size);
    QFETCH(bool, known);
    QFETCH(SaveKind, kind);

    // For known pairs, save_kind_size must give back the size that was looked up, so the two
    // functions stay inverse.
    const std::optional<SaveKind> found = save_kind(type, size);
    QCOMPARE(found.has_value(), known);
    if (known) {
        QCOMPARE(*found, kind);
        QCOMPARE(save_kind_size(kind), size);
    }
}

void SaveFileFormatTest::formatNames()
{
    // The filter strings are compared in full, so any change to their wording or to the extension
    // lists fails here.
    QCOMPARE(save_file_format_filter(SaveFileFormat::Native),
             QStringLiteral("cartridge order: ares, MiSTer, flash carts "
                            "(*.sav *.bin *.sra *.fla *.eep)"));
    QCOMPARE(save_file_format_filter(SaveFileFormat::Swapped),
             QStringLiteral("word-swapped: Project64, mupen64plus (*.sra *.fla *.eep)"));
    QCOMPARE(save_file_format_filter(SaveFileFormat::RetroArch),
             QStringLiteral("RetroArch .srm (*.srm)"));

    for (const SaveFileFormat format : AllSaveFileFormats)
        QCOMPARE(parse_save_file_format(save_file_format_cli_name(format)), format);
    // Parsing ignores letter case but not spaces, and neither the .srm extension nor an empty
    // string is accepted as a format name.
    QCOMPARE(parse_save_file_format(QStringLiteral("native")), SaveFileFormat::Native);
    QCOMPARE(parse_save_file_format(QStringLiteral("Swapped")), SaveFileFormat::Swapped);
    QCOMPARE(parse_save_file_format(QStringLiteral("RETROARCH")), SaveFileFormat::RetroArch);
    QVERIFY(!parse_save_file_format(QStringLiteral("srm")));
    QVERIFY(!parse_save_file_format(QStringLiteral(" native")));
    QVERIFY(!parse_save_file_format(QString()));
}

void SaveFileFormatTest::extensions_data()
{
    QTest::addColumn<SaveKind>("kind");
    QTest::addColumn<SaveFileFormat>("format");
    QTest::addColumn<QString>("extension");

    // Native files take .sav whatever the kind, swapped files take an extension per kind with both
    // SRAM sizes sharing .sra, and RetroArch always gives .srm.
    QTest::newRow("sram native") << SaveKind::Sram32K << SaveFileFormat::Native << ".sav";
    QTest::newRow("flash native") << SaveKind::FlashRam << SaveFileFormat::Native << ".sav";
    QTest::newRow("sram swapped") << SaveKind::Sram32K << SaveFileFormat::Swapped << ".sra";
    QTest::newRow("sram 96K swapped") << SaveKind::Sram96K << SaveFileFormat::Swapped << ".sra";
    QTest::newRow("flash swapped") << SaveKind::FlashRam << SaveFileFormat::Swapped << ".fla";
    QTest::newRow("eeprom swapped") << SaveKind::Eeprom4K << SaveFileFormat::Swapped << ".eep";
    QTest::newRow("sram retroarch") << SaveKind::Sram32K << SaveFileFormat::RetroArch << ".srm";
    QTest::newRow("flash retroarch") << SaveKind::FlashRam << SaveFileFormat::RetroArch
                                     << ".srm";
}

void SaveFileFormatTest::extensions()
{
    QFETCH(SaveKind, kind);
    QFETCH(SaveFileFormat, format);
    QFETCH(QString, extension);

    QCOMPARE(save_file_extension(format, kind), extension);
}

void SaveFileFormatTest::roundTrip_data()
{
    QTest::addColumn<SaveKind>("kind");
    QTest::addColumn<SaveFileFormat>("format");
    QTest::addColumn<int>("fileSize");

    const struct {
        SaveKind kind;
        const char *name;
    } kinds[] = {{SaveKind::Sram32K, "sram 32K"},     {SaveKind::Sram96K, "sram 96K"},
                 {SaveKind::FlashRam, "flash"},       {SaveKind::Eeprom4K, "eeprom 4K"},
                 {SaveKind::Eeprom16K, "eeprom 16K"}};
    for (const auto &kind : kinds) {
        for (const SaveFileFormat format : AllSaveFileFormats) {
            // Pairs a format cannot hold, such as 96 KiB SRAM in a .srm, get no row here.
            if (!format_holds_kind(format, kind.kind))
                continue;
            // A .srm export is always the full 296960-byte file whatever the kind, while the other
            // formats are exactly the save's size.
            const int fileSize =
                format == SaveFileFormat::RetroArch ? SrmSize : save_kind_size(kind.kind);
            const QByteArray name =
                QByteArray(kind.name) + ' ' + save_file_format_cli_name(format).toLatin1();
            QTest::newRow(name.constData()) << kind.kind << format << fileSize;
        }
    }
}

void SaveFileFormatTest::roundTrip()
{
    QFETCH(SaveKind, kind);
    QFETCH(SaveFileFormat, format);
    QFETCH(int, fileSize);

    // No existing file is passed to export_save, so a .srm export builds a new file, and importing
    // it must still recover exactly the save bytes.
    const QByteArray save = savePattern(save_kind_size(kind));
    const SaveConversion file = export_save(kind, format, save);
    QVERIFY2(file.ok, qPrintable(file.error));
    QCOMPARE(file.bytes.size(), fileSize);

    const SaveConversion back = import_save(kind, format, file.bytes);
    QVERIFY2(back.ok, qPrintable(back.error));
    // A successful import must leave the error empty as well as set ok.
    QVERIFY(back.error.isEmpty());
    QCOMPARE(back.bytes, save);
}

void SaveFileFormatTest::swappedLayout()
{
    // Each 4-byte word is reversed, so 00 11 22 33 becomes 33 22 11 00 and 44 55 66 77 becomes 77
    // 66 55 44, while a native export returns the input unchanged.
    const QByteArray sram = hex("0011223344556677") + QByteArray(0x8000 - 8, '\x5a');
    QCOMPARE(export_save(SaveKind::Sram32K, SaveFileFormat::Swapped, sram).bytes.left(8),
             hex("3322110077665544"));
    QCOMPARE(export_save(SaveKind::Sram32K, SaveFileFormat::Native, sram).bytes, sram);

    QByteArray flash = savePattern(0x20000);
    // The last word of the 128 KiB FlashRAM sits at 0x1fffc, so this checks that the swap reaches
    // the final word of the file.
    flash.replace(0x1fffc, 4, hex("8037aa55"));
    const QByteArray flashFile =
        export_save(SaveKind::FlashRam, SaveFileFormat::Swapped, flash).bytes;
    QCOMPARE(flashFile.right(4), hex("55aa3780"));
    // A word-swapped file read as one in cartridge order is not the save: the formats differ.
    QVERIFY(import_save(SaveKind::FlashRam, SaveFileFormat::Native, flashFile).bytes != flash);

    // 0x18000 bytes are three 0x8000 banks, and the third bank starts at 0x10000.
    const QByteArray sram96 = savePattern(0x18000);
    const QByteArray sram96File =
        export_save(SaveKind::Sram96K, SaveFileFormat::Swapped, sram96).bytes;
    // The third bank is swapped like the first.
    QCOMPARE(sram96File.mid(0x10000, 4), reversedWord(sram96, 0x10000));

    // EEPROM stays in the cartridge's order in the emulators' files.
    const QByteArray eeprom = savePattern(0x200);
    QCOMPARE(export_save(SaveKind::Eeprom4K, SaveFileFormat::Swapped, eeprom).bytes, eeprom);
}

void SaveFileFormatTest::srmArea_data()
{
    QTest::addColumn<SaveKind>("kind");
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("wordSwapped");

    // Each row gives where a kind's area starts in the .srm: both EEPROM sizes start at 0 and are
    // stored as they are, while SRAM at 0x20800 and FlashRAM at 0x28800 are word-swapped.
    QTest::newRow("eeprom 4K") << SaveKind::Eeprom4K << 0x0 << false;
    QTest::newRow("eeprom 16K") << SaveKind::Eeprom16K << 0x0 << false;
    QTest::newRow("sram 32K") << SaveKind::Sram32K << 0x20800 << true;
    QTest::newRow("flash") << SaveKind::FlashRam << 0x28800 << true;
}

void SaveFileFormatTest::srmArea()
{
    QFETCH(SaveKind, kind);
    QFETCH(int, offset);
    QFETCH(bool, wordSwapped);

    const int size = save_kind_size(kind);
    const QByteArray save = savePattern(size);
    // Passing an existing .srm makes export_save update that file rather than build defaults, and
    // its pattern shows which bytes were kept.
    const QByteArray before = existingSrm();
    const SaveConversion file = export_save(kind, SaveFileFormat::RetroArch, save, before);
    QVERIFY2(file.ok, qPrintable(file.error));
    QCOMPARE(file.bytes.size(), SrmSize);

    // This kind's area holds the save, the first word as the core keeps it.
    QCOMPARE(file.bytes.mid(offset, 4), wordSwapped ? reversedWord(save, 0) : save.left(4));
    // A swapped area must match the Swapped-format export byte for byte, so both paths apply the
    // same swap.
    QCOMPARE(file.bytes.mid(offset, size),
             wordSwapped ? export_save(kind, SaveFileFormat::Swapped, save).bytes : save);

    // Every other byte of the existing file is kept.
    QCOMPARE(file.bytes.left(offset), before.left(offset));
    // For 32 KiB SRAM this tail runs from 0x28800 to the end, the whole FlashRAM area, which must
    // come through untouched.
    QCOMPARE(file.bytes.mid(offset + size), before.mid(offset + size));

    // Import reads back only this kind's area and undoes its swap.
    const SaveConversion back = import_save(kind, SaveFileFormat::RetroArch, file.bytes);
    QVERIFY2(back.ok, qPrintable(back.error));
    QCOMPARE(back.bytes, save);
}

void SaveFileFormatTest::newSrmDefaults()
{
    const QByteArray save = savePattern(0x8000);
    // With no existing file, the export fills every area other than SRAM with the defaults checked
    // below.
    const QByteArray srm = export_save(SaveKind::Sram32K, SaveFileFormat::RetroArch, save).bytes;
    QCOMPARE(srm.size(), SrmSize);

    // EEPROM and FlashRAM as the core initialises them: erased.
    QVERIFY(allBytes(srm, 0x0, 0x800, '\xff'));
    QVERIFY(allBytes(srm, 0x28800, 0x20000, '\xff'));

    // Four formatted Controller Paks.
    for (int pak = 0; pak < 4; ++pak) {
        // Pak n covers 0x800 + n * 0x8000, so pak 3 runs from 0x18800 up to 0x20800, where SRAM
        // begins.
        const QByteArray p = srm.mid(0x800 + pak * 0x8000, 0x8000);
        QCOMPARE(p.left(4), hex("81010203"));
        QCOMPARE(p.at(0x1f), '\x1f');
        // ID block and its three backups (blocks 1, 3, 4, 6 of page 0), with a valid checksum.
        const QByteArray id = p.mid(0x20, 0x20);
        QCOMPARE(id.left(8), hex("ffffffff051a5f13"));
        // The checksum is the wrapping 16-bit sum of the 14 big-endian words in bytes 0..0x1b and
        // is stored at 0x1c; the word at 0x1e is 0xfff2 minus that sum, and the fixed value 0x6625
        // pins the whole block.
        uint16_t sum = 0;
        for (int i = 0; i < 0x1c; i += 2)
            sum = uint16_t(sum + big16(id, i));
        QCOMPARE(big16(id, 0x1c), sum);
        QCOMPARE(big16(id, 0x1e), uint16_t(0xfff2 - sum));
        QCOMPARE(big16(id, 0x1c), uint16_t(0x6625));
        // The copies sit at 0x20, 0x60, 0x80 and 0xc0, each 0x20 bytes long, with zero-filled
        // blocks at 0x40, 0xa0 and 0xe0 between them.
        QCOMPARE(p.mid(0x60, 0x20), id);
        QCOMPARE(p.mid(0x80, 0x20), id);
        QCOMPARE(p.mid(0xc0, 0x20), id);
        QVERIFY(allBytes(p, 0x40, 0x20, '\0'));
        QVERIFY(allBytes(p, 0xa0, 0x20, '\0'));
        QVERIFY(allBytes(p, 0xe0, 0x20, '\0'));
        // Index table: pages 0..4 reserved, 5..127 free (0x0003), checksum byte 0x71; backup.
        QCOMPARE(p.mid(0x100, 12), hex("007100000000000000000003"));
        QCOMPARE(p.mid(0x1fe, 2), hex("0003"));
        // The page at 0x200 repeats the whole 0x100-byte table at 0x100, and everything from 0x300
        // to the end of the pak is zero.
        QCOMPARE(p.mid(0x200, 0x100), p.mid(0x100, 0x100));
        QVERIFY(allBytes(p, 0x300, 0x8000 - 0x300, '\0'));
    }

    // A new file for FlashRAM leaves the SRAM area erased.
    const QByteArray flashSrm =
        export_save(SaveKind::FlashRam, SaveFileFormat::RetroArch, savePattern(0x20000)).bytes;
    QVERIFY(allBytes(flashSrm, 0x20800, 0x8000, '\xff'));
    // The first 0x20800 bytes, covering EEPROM and the four paks, are the same whichever kind
    // created the new file.
    QCOMPARE(flashSrm.left(0x28800), srm.left(0x20800) + QByteArray(0x8000, '\xff'));

    // A 4 Kbit EEPROM fills the first 512 bytes of the EEPROM area; the rest stays erased.
    const QByteArray eepSrm =
        export_save(SaveKind::Eeprom4K, SaveFileFormat::RetroArch, savePattern(0x200)).bytes;
    QCOMPARE(eepSrm.left(0x200), savePattern(0x200));
    // 0x200 bytes of save plus 0x600 erased bytes cover the whole 0x800-byte EEPROM area.
    QVERIFY(allBytes(eepSrm, 0x200, 0x600, '\xff'));
}

void SaveFileFormatTest::refusedImports_data()
{
    QTest::addColumn<SaveKind>("kind");
    QTest::addColumn<SaveFileFormat>("format");
    QTest::addColumn<int>("fileSize");
    QTest::addColumn<QString>("message");

    // The 32 KiB SRAM message names both valid sizes whatever format was chosen, with %1 set to
    // the file's size.
    const QString sram32 = QStringLiteral(
        "The file holds %1 bytes; a 32 KiB SRAM save is 32768 bytes (cartridge order or "
        "word-swapped) or 296960 bytes (RetroArch .srm).");
    QTest::newRow("sram odd size native") << SaveKind::Sram32K << SaveFileFormat::Native << 1000
                                          << sram32.arg(1000);
    QTest::newRow("sram odd size swapped")
        << SaveKind::Sram32K << SaveFileFormat::Swapped << 1000 << sram32.arg(1000);
    QTest::newRow("sram odd size retroarch")
        << SaveKind::Sram32K << SaveFileFormat::RetroArch << 1000 << sram32.arg(1000);
    QTest::newRow("empty file") << SaveKind::Sram32K << SaveFileFormat::Native << 0
                                << sram32.arg(0);
    // A full .srm read as native and a 32 KiB file read as .srm are both refused on size alone,
    // since import never switches formats by itself.
    QTest::newRow("srm read as native")
        << SaveKind::Sram32K << SaveFileFormat::Native << SrmSize << sram32.arg(SrmSize);
    QTest::newRow("sra read as srm")
        << SaveKind::Sram32K << SaveFileFormat::RetroArch << 0x8000 << sram32.arg(0x8000);
    QTest::newRow("sram file for flash")
        << SaveKind::FlashRam << SaveFileFormat::Swapped << 0x8000
        << QStringLiteral("The file holds 32768 bytes; a 128 KiB FlashRAM save is 131072 bytes "
                          "(cartridge order or word-swapped) or 296960 bytes (RetroArch .srm).");
    // For 96 KiB SRAM the message leaves out the .srm size, and a .srm import is refused with its
    // own message even when the size fits.
    QTest::newRow("sram 96K one bank")
        << SaveKind::Sram96K << SaveFileFormat::Native << 0x8000
        << QStringLiteral("The file holds 32768 bytes; a 96 KiB SRAM save is 98304 bytes "
                          "(cartridge order or word-swapped).");
    QTest::newRow("sram 96K from srm")
        << SaveKind::Sram96K << SaveFileFormat::RetroArch << SrmSize
        << QStringLiteral("A 96 KiB SRAM save has no place in a RetroArch .srm; choose the "
                          "cartridge order or word-swapped.");
}

void SaveFileFormatTest::refusedImports()
{
    QFETCH(SaveKind, kind);
    QFETCH(SaveFileFormat, format);
    QFETCH(int, fileSize);
    QFETCH(QString, message);

    // Every byte is 0x11, so only the size decides the refusal, and a failed import returns no
    // bytes.
    const SaveConversion result = import_save(kind, format, QByteArray(fileSize, '\x11'));
    QVERIFY(!result.ok);
    QVERIFY(result.bytes.isEmpty());
    QCOMPARE(result.error, message);
}

void SaveFileFormatTest::refusedExports()
{
    // format_holds_kind and export_save must agree that 96 KiB SRAM has no place in a .srm.
    QVERIFY(!format_holds_kind(SaveFileFormat::RetroArch, SaveKind::Sram96K));
    const SaveConversion sram96 =
        export_save(SaveKind::Sram96K, SaveFileFormat::RetroArch, savePattern(0x18000));
    QVERIFY(!sram96.ok);
    QVERIFY(sram96.bytes.isEmpty());
    QCOMPARE(sram96.error, QStringLiteral("A 96 KiB SRAM save has no place in a RetroArch .srm; "
                                          "choose the cartridge order or word-swapped."));

    // An existing .srm of another size is never overwritten with a guess.
    for (const int size : {1000, SrmSize - 1, SrmSize + 1, 0x8000}) {
        // Sizes one byte either side of 296960, and a plain 32 KiB file, are all refused with the
        // existing file's size in the message.
        const SaveConversion result = export_save(SaveKind::Sram32K, SaveFileFormat::RetroArch,
                                                  savePattern(0x8000), QByteArray(size, '\0'));
        QVERIFY(!result.ok);
        QVERIFY(result.bytes.isEmpty());
        QCOMPARE(result.error, QStringLiteral("The existing file holds %1 bytes; a RetroArch "
                                              ".srm is 296960 bytes.")
                                   .arg(size));
    }

    // Cartridge data of the wrong size is not padded or cut.
    for (const SaveFileFormat format : AllSaveFileFormats) {
        // 0x8000 bytes given for a 0x20000-byte FlashRAM save fail in every format, with one
        // message that names the save's size rather than the format.
        const SaveConversion result =
            export_save(SaveKind::FlashRam, format, savePattern(0x8000));
        QVERIFY(!result.ok);
        QCOMPARE(result.error, QStringLiteral("The save holds 32768 bytes; a 128 KiB FlashRAM "
                                              "save is 131072 bytes."));
    }
}

// QTEST_APPLESS_MAIN runs the tests without a QApplication, so no test here may create widgets.
QTEST_APPLESS_MAIN(SaveFileFormatTest)
#include "save_file_format_test.moc"
