// Reading N64 DATs in both forms, what is kept and skipped, and the files that are refused.

#include "cartridge/dat_reader.h"
#include "cartridge/game_code.h"

#include <QtTest>

namespace {

// The same six games in both forms: a good dump with every hash (lower-case hex in the XML,
// upper-case in the text), one with a CRC-32 only, a byte-swapped image, a bad dump, a nodump
// and a file that is no ROM image.
const char kXmlDat[] = R"DAT(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE datafile PUBLIC "-//Logiqx//DTD ROM Management Datafile//EN" "http://www.logiqx.com/Dats/datafile.dtd">
<datafile>
	<header>
		<name>Nintendo - Nintendo 64 (BigEndian)</name>
		<description>Nintendo - Nintendo 64 (BigEndian)</description>
		<version>20260801-000000</version>
		<clrmamepro forcenodump="required"/>
	</header>
	<game name="Paper Mario (Europe) (En,Fr,De,Es)" id="0001">
		<description>Paper Mario (Europe) (En,Fr,De,Es)</description>
		<rom name="Paper Mario (Europe) (En,Fr,De,Es).z64" size="41943040" crc="a1b2c3d4" md5="00112233445566778899aabbccddeeff" sha1="0123456789abcdef0123456789abcdef01234567" sha256="00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff" status="verified" serial="NMQP"/>
	</game>
	<game name="Tiny &quot;Game&quot; (USA)" id="0002">
		<rom name="Tiny &quot;Game&quot; (USA).z64" size="4194304" crc="0BADF00D" serial="NUS-NTGE-USA"/>
	</game>
	<game name="Swapped (Japan)" id="0003">
		<rom name="Swapped (Japan).v64" size="8388608" crc="12345678"/>
	</game>
	<game name="Broken (USA)" id="0004" serial="NBRE">
		<rom name="Broken (USA).z64" size="8388608" crc="87654321" status="baddump"/>
	</game>
	<game name="Missing (Japan)" id="0005">
		<rom name="Missing (Japan).z64" size="16777216" status="nodump" serial="NMSJ"/>
	</game>
	<game name="Cheat Cart (Germany) (Unl)" id="0006">
		<rom name="Cheat Cart (Germany) (Unl).bin" size="262144" crc="11111111"/>
	</game>
</datafile>
)DAT";

// The same DAT in the text form, opened with a UTF-8 byte order mark that the reader has to skip.
// It differs from the XML in ways the reader must even out: upper-case hashes, 'flags' in place of
// 'status', a serial on the game rather than on the rom, a one-line game with escaped quotes, and
// a closing resource block that adds no entry and is not counted as a game.
const char kTextDat[] = "\xEF\xBB\xBF"
R"DAT(clrmamepro (
	name "Nintendo - Nintendo 64 (BigEndian)"
	description "Nintendo - Nintendo 64 (BigEndian)"
	version 20260801-000000
	homepage "No-Intro"
)

game (
	name "Paper Mario (Europe) (En,Fr,De,Es)"
	region "Europe"
	rom ( name "Paper Mario (Europe) (En,Fr,De,Es).z64" size 41943040 crc A1B2C3D4 md5 00112233445566778899AABBCCDDEEFF sha1 0123456789ABCDEF0123456789ABCDEF01234567 sha256 00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF serial "NMQP" )
)
game ( name "Tiny \"Game\" (USA)" rom ( name "Tiny \"Game\" (USA).z64" size 4194304 crc 0badf00d serial "NUS-NTGE-USA" ) )
game (
	name "Swapped (Japan)"
	rom ( name "Swapped (Japan).v64" size 8388608 crc 12345678 )
)
game (
	name "Broken (USA)"
	serial "NBRE"
	rom ( name "Broken (USA).z64" size 8388608 crc 87654321 flags baddump )
)
game (
	name "Missing (Japan)"
	rom ( name "Missing (Japan).z64" size 16777216 flags nodump serial "NMSJ" )
)
game (
	name "Cheat Cart (Germany) (Unl)"
	rom ( name "Cheat Cart (Germany) (Unl).bin" size 262144 crc 11111111 )
)
resource ( name "bios" rom ( name "bios.bin" size 1 crc 00000000 ) )
)DAT";

// Gives describe() the text of a status; a value outside the three listed yields an empty string.
QString statusText(DatRom::Status status)
{
    switch (status) {
    case DatRom::Status::Good:
        return QStringLiteral("good");
    case DatRom::Status::BadDump:
        return QStringLiteral("baddump");
    case DatRom::Status::NoDump:
        return QStringLiteral("nodump");
    }
    return QString();
}

// One line per entry, so that a difference shows where it is.
QStringList describe(const DatFile &dat)
{
    // The first line sums up the header and the three counts. Each entry line shows a missing size
    // or CRC as '-' and an absent hash as an empty field. The CRC is printed as lower-case hex
    // without leading zeros, so 0x0BADF00D reads 'badf00d'.
    QStringList lines{QStringLiteral("%1|%2|%3 games|%4 other order|%5 other")
                          .arg(dat.name, dat.version)
                          .arg(dat.games)
                          .arg(dat.otherByteOrders)
                          .arg(dat.otherFiles)};
    for (const DatRom &rom : dat.roms) {
        QStringList codes;
        for (const uint32_t code : rom.gameCodes)
            codes << game_code_text(code);
        lines << QStringList{rom.gameName,
                             rom.fileName,
                             rom.size ? QString::number(*rom.size) : QStringLiteral("-"),
                             rom.crc32 ? QString::number(*rom.crc32, 16) : QStringLiteral("-"),
                             QString::fromLatin1(rom.md5.toHex()),
                             QString::fromLatin1(rom.sha1.toHex()),
                             QString::fromLatin1(rom.sha256.toHex()),
                             codes.join(QLatin1Char(',')),
                             statusText(rom.status)}
                     .join(QLatin1Char('|'));
    }
    return lines;
}

const QStringList kExpected{
    "Nintendo - Nintendo 64 (BigEndian)|20260801-000000|4 games|1 other order|1 other",
    "Paper Mario (Europe) (En,Fr,De,Es)|Paper Mario (Europe) (En,Fr,De,Es).z64|41943040|a1b2c3d4|"
    "00112233445566778899aabbccddeeff|0123456789abcdef0123456789abcdef01234567|"
    "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff|NMQP|good",
    "Tiny \"Game\" (USA)|Tiny \"Game\" (USA).z64|4194304|badf00d||||NTGE|good",
    "Broken (USA)|Broken (USA).z64|8388608|87654321||||NBRE|baddump",
    "Missing (Japan)|Missing (Japan).z64|16777216|-||||NMSJ|nodump",
};

QByteArray xmlWithRom(const QByteArray &rom)
{
    return "<datafile><header><name>N64</name></header>\n<game name=\"G\">\n" + rom
        + "\n</game></datafile>\n";
}

QByteArray textWithRom(const QByteArray &rom)
{
    return "clrmamepro ( name \"N64\" )\ngame ( name \"G\"\n rom ( " + rom + " )\n)\n";
}

} // namespace

// Data-driven tests of read_dat and game_codes_in_serial; each slot reads its rows from the _data
// slot of the same name.
class TestDatReader : public QObject {
    Q_OBJECT

private slots:
    void bothFormsReadAlike_data();
    void bothFormsReadAlike();
    void refusedFiles_data();
    void refusedFiles();
    void gameCodesInSerials_data();
    void gameCodesInSerials();
};

void TestDatReader::bothFormsReadAlike_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("XML") << QByteArray(kXmlDat);
    QTest::newRow("text") << QByteArray(kTextDat);
    // The same text with every line ending turned into CR LF, which must change neither the values
    // read nor the result.
    QTest::newRow("text, CRLF line ends") << QByteArray(kTextDat).replace("\n", "\r\n");
}

void TestDatReader::bothFormsReadAlike()
{
    QFETCH(QByteArray, contents);
    const DatReadResult result = read_dat(contents);
    // On failure the test message names the problem the reader reported.
    QVERIFY2(result.dat, qPrintable(result.problem.text()));
    QCOMPARE(describe(*result.dat), kExpected);
    QCOMPARE(result.dat->description, QStringLiteral("Nintendo - Nintendo 64 (BigEndian)"));
    // roms keeps file order with the skipped images taken out, so index 2 is Broken and index 3 is
    // Missing.
    QVERIFY(result.dat->roms[0].canVerify());
    QVERIFY(!result.dat->roms[2].canVerify());   // bad dump
    QVERIFY(!result.dat->roms[3].canVerify());   // nodump
}

void TestDatReader::refusedFiles_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("problem");   // DatProblem::text()

    const QByteArray xml(kXmlDat);
    const QByteArray text(kTextDat);
    QTest::newRow("XML cut short") << xml.left(xml.indexOf("<game name=\"Broken"))
                                   << "line 20: Premature end of document.";
    QTest::newRow("text cut short") << text.left(text.indexOf("game (\n\tname \"Broken") + 30)
                                    << "line 20: the file ends inside 'game (' of line 18";
    // The explicit length keeps the bytes after the NUL, where the constructor from a C string
    // would stop at it.
    QTest::newRow("binary junk")
        << QByteArray("clrmamepro (\n\x01\x02\x00\xff\xfe", 17)
        << "line 2: binary data (a NUL byte): this is not a DAT file";
    // The byte after N is not valid UTF-8 at this point, and the message names the line it is on.
    QTest::newRow("not UTF-8") << QByteArray("clrmamepro (\n name \"N\xe9s\" )\n")
                               << "line 2: the file is not UTF-8 text";
    // Whitespace alone, tabs and newlines included, counts as empty.
    QTest::newRow("empty") << QByteArray(" \n\t\n") << "the file is empty";
    // One byte over the limit and made of spaces, so the size must be checked before emptiness, or
    // this row would report an empty file.
    QTest::newRow("too large") << QByteArray(int(kMaxDatFileSize) + 1, ' ')
                               << "the file is larger than a DAT file can be (32 MiB)";
    // Without a DAT header, the first word is taken as a key, and a key of a block must be
    // followed by '('.
    QTest::newRow("prose")
        << QByteArray("These are my notes.\n")
        << "line 1: expected '(' after 'These': this is not a DAT file in the clrmamepro or "
           "XML form";
    // Well-formed XML is still refused when its root element is not datafile; the line given is
    // that of the root.
    QTest::newRow("other XML")
        << QByteArray("<?xml version=\"1.0\"?>\n<html><body/></html>")
        << "line 2: the document is <html>, not a DAT file (<datafile>)";
    QTest::newRow("XML entities")
        << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE datafile [\n<!ENTITY a \"aaaa\">\n"
                      "<!ENTITY b \"&a;&a;&a;&a;\">\n]>\n<datafile/>")
        << "line 5: the document declares entities, which a DAT file does not";
    QTest::newRow("unclosed quote")
        << QByteArray("clrmamepro ( name \"N64 )\ngame ( name \"G\" )\n")
        << "line 1: a quoted text is not closed on its line";
    QTest::newRow("quoted key") << QByteArray("clrmamepro ( \"name\" N64 )\n")
                                << "line 1: expected a name in 'clrmamepro (' of line 1, found "
                                   "'\"name\"'";
    // A key followed directly by the closing parenthesis has no value.
    QTest::newRow("key without value") << QByteArray("clrmamepro (\n name )\n")
                                       << "line 2: 'name' has no value";
    // game plus the nine blocks a to i make ten levels of nesting, two more than the limit of 8.
    QTest::newRow("nested too deep")
        << QByteArray("game ( a ( b ( c ( d ( e ( f ( g ( h ( i ( ) ) ) ) ) ) ) ) ) )\n")
        << "line 1: blocks are nested more than 8 deep";
    // A DAT that reads well but lists only files of another extension is refused, quoting the
    // first such file and pointing to the line of its rom.
    QTest::newRow("another system's DAT")
        << QByteArray("clrmamepro ( name \"Nintendo - Super Nintendo Entertainment System\" )\n"
                      "game ( name \"Mario (USA)\"\n rom ( name \"Mario (USA).sfc\" size 524288 "
                      "crc 12345678 ) )\n")
        << "line 3: the DAT lists no N64 ROM images (.z64), only files such as 'Mario (USA).sfc': "
           "is it the DAT of another system?";
    // A DAT whose only image is a .v64 is refused as a whole, with a pointer to the big-endian
    // DAT, although such images are merely counted and skipped in a DAT that also lists .z64
    // files.
    QTest::newRow("byte-swapped DAT")
        << xmlWithRom("<rom name=\"G.v64\" size=\"4194304\"/>")
        << "line 3: the DAT lists only byte-swapped images (.n64, .v64), such as 'G.v64'; dumps "
           "are checked against the big-endian (.z64) DAT";
    QTest::newRow("no games") << QByteArray("<datafile>\n<header><name>N64</name></header>\n</datafile>")
                              << "line 2: the DAT lists no games";
    // Games alone do not make a DAT: the header must name it, and the problem is placed on the
    // header's line.
    QTest::newRow("XML without a name")
        << QByteArray("<datafile>\n<header><version>1</version></header>\n<game name=\"G\">"
                      "<rom name=\"G.z64\" size=\"4\"/></game></datafile>")
        << "line 2: the header gives no name";
    // With no header block at all there is no line to name, so the message gives none.
    QTest::newRow("text without a header")
        << QByteArray("game ( name \"G\" rom ( name \"G.z64\" size 4 ) )\n")
        << "the file has no header with the DAT's name";
    // Numbers must be whole: trailing letters are not ignored.
    QTest::newRow("size not a number") << textWithRom("name \"G.z64\" size 12a")
                                       << "line 3: size '12a' is not a number of bytes";
    // A sign is refused as well, in XML attribute values too.
    QTest::newRow("negative size") << xmlWithRom("<rom name=\"G.z64\" size=\"-4\"/>")
                                   << "line 3: size '-4' is not a number of bytes";
    // The seventh character is the letter O, not a zero, so the value is not hex.
    QTest::newRow("CRC not hex") << textWithRom("name \"G.z64\" crc 0BADF0OD")
                                 << "line 3: crc '0BADF0OD' is not 8 hex digits";
    // Seven digits are refused: a CRC must be written with all 8 digits, leading zeros included,
    // although describe() prints it without them.
    QTest::newRow("CRC too short") << xmlWithRom("<rom name=\"G.z64\" crc=\"BADF00D\"/>")
                                   << "line 3: crc 'BADF00D' is not 8 hex digits";
    // 41 digits, one more than a SHA-1 has.
    QTest::newRow("SHA-1 too long")
        << xmlWithRom("<rom name=\"G.z64\" sha1=\"0123456789abcdef0123456789abcdef012345678\"/>")
        << "line 3: sha1 '0123456789abcdef0123456789abcdef012345678' is not 40 hex digits";
    // A quoted value may hold a blank, but the hash keeps it, fails the length check and is quoted
    // unchanged in the message.
    QTest::newRow("MD5 with a blank")
        << textWithRom("name \"G.z64\" md5 \"0011223344556677 8899aabbccddeef\"")
        << "line 3: md5 '0011223344556677 8899aabbccddeef' is not 32 hex digits";
}

// Each refused file yields no DatFile, and its problem text must match the row exactly.
void TestDatReader::refusedFiles()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, problem);
    const DatReadResult result = read_dat(contents);
    QVERIFY(!result.dat);
    QCOMPARE(result.problem.text(), problem);
}

// Serials as DATs give them: a bare code, catalogue numbers whose middle part is the code,
// trailing regions or a board in parentheses, and comma lists with or without spaces; the codes
// come out in the order they appear.
void TestDatReader::gameCodesInSerials_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QStringList>("codes");
    QTest::newRow("code") << "NGEE" << QStringList{"NGEE"};
    QTest::newRow("catalogue number") << "NUS-NGEE-USA" << QStringList{"NGEE"};
    QTest::newRow("with regions") << "NUS-NTEP-(EUR,AUS)" << QStringList{"NTEP"};
    QTest::newRow("with a board") << "NUS-ND3J-JPN (RZ008-J1)" << QStringList{"ND3J"};
    QTest::newRow("several") << "NSME, NUS-NSMJ-JPN,NSMP" << QStringList{"NSME", "NSMJ", "NSMP"};
    // Letters are not upper-cased.
    QTest::newRow("lower-case letter kept") << "NNiE" << QStringList{"NNiE"};
    QTest::newRow("none") << "!none!" << QStringList{};
    // Five characters are not a code, and no code is cut out of them.
    QTest::newRow("too long") << "NGEEX" << QStringList{};
    QTest::newRow("empty") << "" << QStringList{};
}

void TestDatReader::gameCodesInSerials()
{
    QFETCH(QString, serial);
    QFETCH(QStringList, codes);
    QStringList found;
    for (const uint32_t code : game_codes_in_serial(serial))
        found << game_code_text(code);
    QCOMPARE(found, codes);
    // The text of the first code must also convert back to the same number the serial gave.
    if (!codes.isEmpty())
        QCOMPARE(game_code_from_text(codes.first()), game_codes_in_serial(serial).first());
}

QTEST_APPLESS_MAIN(TestDatReader)
#include "dat_reader_test.moc"
