// The name a dump or save read gets without a FILE: the first usable of the cartridge's names,
// cleaned for a file name, and never one that is taken.

#include <QTemporaryDir>
#include <QtTest>

#include "frontend/default_file_name.h"

class TestDefaultFileName : public QObject {
    Q_OBJECT

private slots:
    void baseName_data();
    void baseName();
    void headerName_data();
    void headerName();
    void freeName();
};

// The rows set the order of preference: the No-Intro name, then the title, then the header name.
// When all three are empty, the base name is "cartridge".
void TestDefaultFileName::baseName_data()
{
    QTest::addColumn<QString>("noIntro");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("name");

    QTest::newRow("No-Intro name first") << "GoldenEye 007 (USA)" << "GoldenEye 007" << "GOLDENEYE"
                                         << "GoldenEye 007 (USA)";
    QTest::newRow("then the title") << "" << "The New Tetris (USA)" << "NEWTETRIS"
                                    << "The New Tetris (USA)";
    QTest::newRow("then the header") << "" << "" << "ZELDA MAJORA'S MASK" << "ZELDA MAJORA'S MASK";
    QTest::newRow("nothing") << "" << "" << "" << "cartridge";
    // Cleaning drops the leading dots and the control byte, turns the slash into a dash and trims
    // the trailing spaces. As a result, "..A/B\x01 C  " becomes "A-B C".
    QTest::newRow("cleaned") << "" << "..A/B\x01 C  " << "" << "A-B C";
    // A title made only of dots cleans to nothing, so the header name is used instead of an empty
    // name.
    QTest::newRow("dots only") << "" << "..." << "HEADER" << "HEADER";
}

void TestDefaultFileName::baseName()
{
    QFETCH(QString, noIntro);
    QFETCH(QString, title);
    QFETCH(QString, header);
    QFETCH(QString, name);
    QCOMPARE(default_file_base_name({noIntro, title, header}), name);
}

void TestDefaultFileName::headerName_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("name");

    // The header is 0x40 bytes long, with a 20-byte space-padded name field at offset 0x20 after
    // the first four bytes.
    QByteArray native(0x40, '\0');
    native.replace(0, 4, QByteArray::fromHex("80371240"));
    native.replace(0x20, 20, QByteArray("SUPER MARIO 64      "));
    QByteArray swapped = native;
    // Swapping each byte pair makes the 16-bit swapped form of the whole header, name field
    // included.
    for (int i = 0; i + 1 < swapped.size(); i += 2)
        std::swap(swapped.data()[i], swapped.data()[i + 1]);
    QByteArray control = native;
    // The bytes outside the printable range are dropped, the printable bytes between them stay,
    // and the padding is trimmed. That leaves "[31mRED".
    control.replace(0x20, 20, QByteArray("\x1b[31mRED\x7f\xff").leftJustified(20, ' '));
    QByteArray unknownOrder = native;
    // Changing only the first byte is enough for the byte order to go unrecognized, and the name
    // then comes back empty.
    unknownOrder[0] = 0x12;

    QTest::newRow("native") << native << "SUPER MARIO 64";
    QTest::newRow("16-bit swapped") << swapped << "SUPER MARIO 64";
    QTest::newRow("control bytes dropped") << control << "[31mRED";
    QTest::newRow("unknown byte order") << unknownOrder << "";
    // A header one byte short of 0x40 yields an empty name rather than a partial read.
    QTest::newRow("short") << native.left(0x3F) << "";
}

void TestDefaultFileName::headerName()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, name);
    QCOMPARE(header_internal_name(reinterpret_cast<const uint8_t *>(header.constData()),
                                  std::size_t(header.size())),
             name);
}

// Files and links, dangling ones too, are never replaced.
void TestDefaultFileName::freeName()
{
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // In an empty folder the plain name is free, with no number added.
    QCOMPARE(unused_file_path(dir.path(), "Game (USA)", ".z64"), dir.filePath("Game (USA).z64"));
    QFile file(dir.filePath("Game (USA).z64"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The dangling link takes "(2)", and the plain name is taken by the file. The next free name
    // is therefore "(3)", and no "(1)" is ever tried.
    QVERIFY(QFile::link(dir.filePath("nowhere"), dir.filePath("Game (USA) (2).z64")));
    QCOMPARE(unused_file_path(dir.path(), "Game (USA)", ".z64"),
             dir.filePath("Game (USA) (3).z64"));
    // Another extension is another name.
    QCOMPARE(unused_file_path(dir.path(), "Game (USA)", ".sav"), dir.filePath("Game (USA).sav"));
}

QTEST_GUILESS_MAIN(TestDefaultFileName)
#include "default_file_name_test.moc"
