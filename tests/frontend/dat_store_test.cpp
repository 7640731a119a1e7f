// The folder of added DATs: adding in both forms, a newer version in place of the older, files
// that are refused with nothing changed, removing, copies that went bad, and names from a DAT's
// header that must not lead out of the folder.

#include "cartridge/dat_reader.h"
#include "frontend/dat_store.h"
#include "tests/support/dat_fixtures.h"

#include <QTemporaryDir>
#include <QtTest>

using dattest::folderState;
using dattest::readFile;
using dattest::writeFile;

class TestDatStore : public QObject {
    Q_OBJECT

private slots:
    void init();
    void addsBothForms();
    void newerVersionTakesThePlaceOfTheOlder();
    void refusedFilesChangeNothing_data();
    void refusedFilesChangeNothing();
    void removes();
    void unreadableCopiesAreReportedAndPassedOver();
    void headerNamesStayInTheFolder();

private:
    QString source(const QString &name) const { return sources_->filePath(name); }

    std::unique_ptr<QTemporaryDir> sources_;
    std::unique_ptr<QTemporaryDir> data_;
    std::unique_ptr<DatStore> store_;
};

void TestDatStore::init()
{
    sources_ = std::make_unique<QTemporaryDir>();
    data_ = std::make_unique<QTemporaryDir>();
    QVERIFY(sources_->isValid() && data_->isValid());
    // The folder does not exist before the first DAT is added.
    store_ = std::make_unique<DatStore>(data_->filePath(QStringLiteral("n64-reader/dats")));
}

// Both DAT forms are added here, an XML one and a text one, through the same add() call. The test
// checks each summary, the byte-for-byte copy in the folder, and the listing that read() gives
// afterwards.
void TestDatStore::addsBothForms()
{
    // The folder does not exist yet, and read() still reports no DATs rather than failing.
    QVERIFY(store_->read().dats.isEmpty());
    const QByteArray xml = dattest::xmlDat("N64 XML", "20260801-000000", 3);
    QVERIFY(writeFile(source("xml.dat"), xml));
    QVERIFY(writeFile(source("text.dat"), dattest::textDat("Another N64", "2026.08.01", 2)));

    const DatAddOutcome first = store_->add(source("xml.dat"));
    QVERIFY2(first.added, qPrintable(first.error));
    // For the XML fixture the expected summary counts 3 games and one skipped byte-swapped image.
    // The text DAT's summary below has no skipped clause.
    QCOMPARE(first.summary(), QStringLiteral("Added 'N64 XML' version 20260801-000000: 3 games. "
                                             "Skipped 1 byte-swapped images (.n64, .v64)."));
    QCOMPARE(readFile(first.stored.path), xml);   // a copy, byte for byte
    // The copy sits directly in the store's folder, not in a subfolder of it.
    QCOMPARE(QFileInfo(first.stored.path).absolutePath(), store_->folder());
    const DatAddOutcome second = store_->add(source("text.dat"));
    QCOMPARE(second.summary(), QStringLiteral("Added 'Another N64' version 2026.08.01: 2 games."));

    const DatStoreContents contents = store_->read();
    QVERIFY(contents.problems.isEmpty());
    QStringList lines;
    for (const StoredDat &stored : contents.dats)
        lines << dat_list_line(stored.dat);
    // 'Another N64' comes first although it was added second, so the listing does not follow the
    // order of adding.
    QCOMPARE(lines, (QStringList{"'Another N64' version 2026.08.01: 2 games",
                                 "'N64 XML' version 20260801-000000: 3 games"}));
    QCOMPARE(contents.files().size(), 2);
}

// Both DATs carry the header name "N64" and differ in form and version. The second add is reported
// as a replacement, not as a second DAT.
void TestDatStore::newerVersionTakesThePlaceOfTheOlder()
{
    QVERIFY(writeFile(source("old.dat"), dattest::xmlDat("N64", "2025.01.01", 2)));
    QVERIFY(writeFile(source("new.dat"), dattest::textDat("N64", "2026.08.01", 4)));
    const DatAddOutcome old = store_->add(source("old.dat"));
    QVERIFY(old.added);
    const DatAddOutcome added = store_->add(source("new.dat"));
    QVERIFY(added.added);
    QCOMPARE(added.summary(),
             QStringLiteral("Replaced 'N64' version 2025.01.01 with version 2026.08.01: 4 games."));
    // The new version is written to the old one's path, so the stored name depends neither on the
    // source file's name nor on the version.
    QCOMPARE(added.stored.path, old.stored.path);
    const DatStoreContents contents = store_->read();
    QCOMPARE(contents.dats.size(), 1);
    QCOMPARE(contents.dats.first().dat.version, QStringLiteral("2026.08.01"));
    // Exactly one file is left in the folder, so the older copy does not linger beside the newer
    // one.
    QCOMPARE(dattest::folderState(store_->folder()).size(), 1);
}

// Each row is a file that add() must refuse. `contents` is written to the source only when it is
// not empty; the other rows are built by the test slot according to `name`.
void TestDatStore::refusedFilesChangeNothing_data()
{
    QTest::addColumn<QByteArray>("contents");   // empty: see `name`
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");

    const QByteArray newer = dattest::xmlDat("N64", "2026.08.01", 3);
    QTest::newRow("newer version cut short")
        << newer.left(newer.size() - 30) << "cut.dat" << "line 17: Premature end of document.";
    QTest::newRow("another system's DAT")
        << dattest::foreignDat() << "snes.dat"
        << "line 2: the DAT lists no N64 ROM images (.z64), only files such as 'Mario (USA).sfc': "
           "is it the DAT of another system?";
    // The length 9 is given explicitly because the bytes include NULs, which would otherwise end
    // the literal early.
    QTest::newRow("binary junk") << QByteArray("\x7f" "ELF\x02\x01\x01\x00\x00", 9) << "a.out"
                                 << "line 1: binary data (a NUL byte): this is not a DAT file";
    QTest::newRow("missing file") << QByteArray() << "missing.dat" << "No such file or directory";
    QTest::newRow("folder") << QByteArray() << "folder" << "it is a folder";
    // This name starts with '/', so the slot uses it as it stands instead of placing it in the
    // sources folder.
    QTest::newRow("device") << QByteArray() << "/dev/null" << "it is not a regular file";
    QTest::newRow("huge file") << QByteArray() << "huge.dat"
                               << "the file is larger than a DAT file can be (32 MiB)";
}

// A valid DAT is added first, so that a refused add has something it could disturb. The folder
// listing and the stored version are then compared before and after.
void TestDatStore::refusedFilesChangeNothing()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QVERIFY(writeFile(source("n64.dat"), dattest::xmlDat("N64", "2025.01.01", 2)));
    QVERIFY(store_->add(source("n64.dat")).added);
    const QStringList before = folderState(store_->folder());

    // Only the device row gives an absolute path; every other name lands in the sources folder,
    // including "missing.dat", which is never written.
    const QString path = name.startsWith(QLatin1Char('/')) ? name : source(name);
    if (!contents.isEmpty())
        QVERIFY(writeFile(path, contents));
    if (name == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    if (name == QLatin1String("huge.dat")) {
        QFile huge(path);   // sparse: takes no room
        // One byte past kMaxDatFileSize is enough for the size check to refuse the file.
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(kMaxDatFileSize + 1));
    }

    const DatAddOutcome outcome = store_->add(path);
    QVERIFY(!outcome.added);
    // Every refusal shares one format: the path, then " was not added: ", then the row's reason.
    QCOMPARE(outcome.summary(), path + QStringLiteral(" was not added: ") + reason);
    QCOMPARE(folderState(store_->folder()), before);
    // The version is still 2025.01.01, which shows that the cut-short 2026 DAT did not replace the
    // stored one.
    QCOMPARE(store_->read().dats.first().dat.version, QStringLiteral("2025.01.01"));
}

void TestDatStore::removes()
{
    QVERIFY(writeFile(source("a.dat"), dattest::xmlDat("A", "1", 1)));
    QVERIFY(writeFile(source("b.dat"), dattest::textDat("B", "2", 1)));
    QVERIFY(store_->add(source("a.dat")).added && store_->add(source("b.dat")).added);

    // Removal goes by the header name, and the match is case-sensitive. So 'a' finds nothing even
    // though a file named a.dat was added, while 'A' below succeeds.
    const DatRemoveOutcome unknown = store_->remove(QStringLiteral("a"));
    QVERIFY(!unknown.removed);
    QCOMPARE(unknown.summary(), QStringLiteral("no DAT named 'a' has been added"));
    const DatRemoveOutcome removed = store_->remove(QStringLiteral("A"));
    QVERIFY(removed.removed);
    QCOMPARE(removed.summary(), QStringLiteral("Removed 'A' version 1."));
    const DatStoreContents contents = store_->read();
    QCOMPARE(contents.dats.size(), 1);
    QCOMPARE(contents.dats.first().dat.name, QStringLiteral("B"));
    // Removing deletes the stored file too, leaving only B's copy in the folder.
    QCOMPARE(folderState(store_->folder()).size(), 1);
}

void TestDatStore::unreadableCopiesAreReportedAndPassedOver()
{
    QVERIFY(writeFile(source("a.dat"), dattest::xmlDat("A", "1", 1)));
    QVERIFY(store_->add(source("a.dat")).added);
    const QString broken = store_->folder() + QStringLiteral("/broken.dat");
    // This text DAT opens a block and never closes it, so the reader cannot finish it.
    QVERIFY(writeFile(broken, "clrmamepro ( name \"X\"\n"));
    // No entry in `problems` comes from this file, so read() passes over it without a report.
    QVERIFY(writeFile(store_->folder() + QStringLiteral("/notes.txt"), "not a DAT"));

    const DatStoreContents contents = store_->read();
    QCOMPARE(contents.dats.size(), 1);
    // A problem line is the stored path, ": ", the reader's message, and then "; it is not used".
    QCOMPARE(contents.problems,
             QStringList{broken + ": line 2: the file ends inside 'clrmamepro (' of line 1; it is "
                                  "not used"});
    // Adding goes on working beside it.
    QVERIFY(writeFile(source("b.dat"), dattest::xmlDat("B", "1", 1)));
    QVERIFY(store_->add(source("b.dat")).added);
}

// The header names here contain parent references, a separator, a leading dot and a lone slash.
// Each must still be stored inside the folder, under a file name that does not start with a dot.
void TestDatStore::headerNamesStayInTheFolder()
{
    const QList<QByteArray> names{"../../../escape", "a/b", "a-b", ".hidden", "/"};
    for (int i = 0; i < names.size(); ++i) {
        const QString file = source(QStringLiteral("%1.dat").arg(i));
        QVERIFY(writeFile(file, dattest::xmlDat(names[i], "1", 1)));
        const DatAddOutcome outcome = store_->add(file);
        QVERIFY2(outcome.added, qPrintable(outcome.error));
        QCOMPARE(QFileInfo(outcome.stored.path).absolutePath(), store_->folder());
        QVERIFY(!QFileInfo(outcome.stored.path).fileName().startsWith(QLatin1Char('.')));
    }
    // All five DATs are listed, so none replaced another; for example, 'a/b' and 'a-b' stay two
    // entries.
    QCOMPARE(store_->read().dats.size(), names.size());
    // The "../../../escape" name produced no file two levels above the store's folder, in data_'s
    // root.
    QVERIFY(!QFileInfo::exists(data_->filePath(QStringLiteral("escape.dat"))));
    // Each is removed by its own name.
    QVERIFY(store_->remove(QStringLiteral("a/b")).removed);
    // Only that one DAT went away, even though its file name had to differ from its header name.
    QCOMPARE(store_->read().dats.size(), names.size() - 1);
}

QTEST_GUILESS_MAIN(TestDatStore)
#include "dat_store_test.moc"
