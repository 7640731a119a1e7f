// What the worker does to make dumps and save writes trustworthy, against the in-process
// virtual reader: the checks logged after a dump, the save backup taken before a save write,
// and the read-back after it.

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QtTest>

#include "cartridge/cartridge_database.h"
#include "cartridge/cartridge_table_dat.h"
#include "engine/dump_hash_thread.h"
#include "tests/support/virtual_reader_fixture.h"

using namespace enginetest;

namespace {

constexpr uint32_t kRomSize = 0x180000;   // holds the area the boot check values cover
constexpr int32_t kSaveSize = 32768;
// The script writes an SRAM save in pieces of this size, one command write each.
constexpr int32_t kWritePiece = 16384;
constexpr uint8_t kWriteMemory = 0x04;

QString hex32(uint32_t value)
{
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
}

QByteArray sha1Of(const std::vector<uint8_t> &bytes)
{
    return QCryptographicHash::hash(toBytes(bytes), QCryptographicHash::Sha1).toHex().toUpper();
}

uint32_t bigEndian32(const std::vector<uint8_t> &bytes, std::size_t at)
{
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16
        | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

std::vector<uint8_t> makeCart(int cic, std::optional<uint32_t> crc1 = {},
                              std::optional<uint32_t> crc2 = {},
                              const std::string &gameCode = "NTSE")
{
    sim::CartSpec cartSpec;
    cartSpec.size = kRomSize;
    cartSpec.cic = cic;
    cartSpec.crc1 = crc1;
    cartSpec.crc2 = crc2;
    cartSpec.game_code = gameCode;
    return sim::make_cart(cartSpec);
}

QString hashLine(const std::vector<uint8_t> &rom)
{
    return QStringLiteral("CRC32: %1, SHA-1: %2")
        .arg(hex32(sim::crc32(rom.data(), rom.size())), QString::fromLatin1(sha1Of(rom)));
}

// The mismatch line for a 6102 image whose header holds other values than its content gives.
QString headerMismatchLine(const std::vector<uint8_t> &rom)
{
    const sim::CheckValues computed = sim::boot_check_values(rom, 6102);
    return QStringLiteral("Header checksum: MISMATCH (CIC-6102): computed %1 %2, in the header %3 %4")
        .arg(hex32(computed.crc1), hex32(computed.crc2), hex32(bigEndian32(rom, 0x10)),
             hex32(bigEndian32(rom, 0x14)));
}

QStringList backupFiles(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

bool anyWriteMemory(const sim::ReaderModel &reader)
{
    for (const sim::ReaderCommand &command : reader.accepted_commands())
        if (command.command == kWriteMemory)
            return true;
    return false;
}

} // namespace

class TestWorkerChecks : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void hashThreadFollowsThePublishedCount_data();
    void hashThreadFollowsThePublishedCount();
    void abandonedHashThreadEnds();

    void dumpIsVerified_data();
    void dumpIsVerified();

    void backupHoldsTheSaveBeforeTheWrite_data();
    void backupHoldsTheSaveBeforeTheWrite();
    void backupNeverReplacesABackup();
    void backupTitleIsSafeAsAFileName_data();
    void backupTitleIsSafeAsAFileName();
    void failedBackupWritesNothing_data();
    void failedBackupWritesNothing();

    void verifyAfterWrite_data();
    void verifyAfterWrite();

private:
    void attachReader(const std::vector<uint8_t> &rom);
    void configure(OperationMode mode, const QString &file);
    QString out(const QString &name) const { return dir_->filePath(name); }

    std::unique_ptr<TestDataHome> home_;
    std::vector<uint8_t> sram_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<VirtualReader> reader_;
    std::unique_ptr<FamicomThread> worker_;
    OperationRequest request_;
};

void TestWorkerChecks::initTestCase()
{
    home_ = std::make_unique<TestDataHome>();
    QVERIFY(home_->isValid());
    QVERIFY(home_->backups().startsWith(QString::fromLocal8Bit(qgetenv("HOME"))));
}

void TestWorkerChecks::init()
{
    QFile::remove(home_->backups());   // a case puts a file in the folder's place
    QVERIFY(QDir(home_->backups()).removeRecursively());
    sram_ = pattern(kSaveSize, 0x5A);
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    reader_ = std::make_unique<VirtualReader>();
    worker_ = std::make_unique<FamicomThread>();
}

void TestWorkerChecks::cleanup()
{
    worker_.reset();
    reader_.reset();
    dir_.reset();
}

void TestWorkerChecks::attachReader(const std::vector<uint8_t> &rom)
{
    reader_->plugIn(kReaderRoot, rom, sram_);
}

void TestWorkerChecks::configure(OperationMode mode, const QString &file)
{
    request_ = OperationRequest();
    request_.mode = mode;
    request_.fileName = file;
    request_.scriptPath = shippedScript();
    request_.romSize = int32_t(kRomSize);
    request_.saveSize = kSaveSize;
    request_.backupFolder = home_->backups();
    worker_->setRequest(request_);
    worker_->cancelRequested = 0;
}

// However the count is published, the hashes cover exactly the published bytes.
void TestWorkerChecks::hashThreadFollowsThePublishedCount_data()
{
    QTest::addColumn<int>("steps");   // 0: nothing published before finish()
    QTest::newRow("nothing published") << 0;
    QTest::newRow("one step") << 1;
    QTest::newRow("many uneven steps") << 97;
}

void TestWorkerChecks::hashThreadFollowsThePublishedCount()
{
    QFETCH(int, steps);
    const std::vector<uint8_t> data = pattern(3 * 1024 * 1024 + 17, 0x11);
    DumpHasher expected;
    expected.addData(data.data(), data.size());

    DumpHashThread hashes(data.data());
    for (int step = 1; step <= steps; ++step)
        hashes.publish(data.size() * std::size_t(step) / std::size_t(steps) - std::size_t(step % 3));
    hashes.publish(100);   // an older count changes nothing
    const DumpHasher &result = hashes.finish(data.size());

    QCOMPARE(result.size(), uint64_t(data.size()));
    QCOMPARE(result.crc32(), expected.crc32());
    QCOMPARE(result.sha1Hex(), expected.sha1Hex());
}

// A failed or cancelled dump lets the hash thread go with work outstanding; it must end.
void TestWorkerChecks::abandonedHashThreadEnds()
{
    const std::vector<uint8_t> data = pattern(64 * 1024 * 1024, 0x22);
    for (const std::size_t published : {std::size_t(0), data.size() / 2, data.size()}) {
        DumpHashThread hashes(data.data());
        hashes.publish(published);
    }
}

// The lines after a dump, for a known good dump, altered content, a table row's keys over other
// content, and good cartridges the table does not know: all but the proven dump are read twice,
// and the last line sums up.
void TestWorkerChecks::dumpIsVerified_data()
{
    QTest::addColumn<QByteArray>("rom");
    QTest::addColumn<QByteArray>("knownGood");   // the table's image; empty: built-in table
    QTest::addColumn<QStringList>("lines");

    const QStringList readTwice{"Reading the dump a second time to check it...",
                                "Stable over two reads."};
    const std::vector<uint8_t> good = makeCart(6102);
    const QString title = QStringLiteral("Test Cartridge (USA)");
    QTest::newRow("known good dump")
        << toBytes(good) << toBytes(good)
        << QStringList{hashLine(good), "Header checksum: OK (CIC-6102)",
                       "Verified: matches the known good dump of '" + title
                           + "' (Built-in cartridge table).",
                       "VERIFIED: Built-in cartridge table, '" + title + "'; read once."};

    std::vector<uint8_t> altered = good;
    altered[0x2345] ^= 0x40;
    QTest::newRow("altered content")
        << toBytes(altered) << toBytes(good)
        << readTwice + QStringList{hashLine(altered), headerMismatchLine(altered),
                       "Warning: the dump differs from the known good dump of '" + title
                           + "' (Built-in cartridge table) (a bad dump, a different revision or "
                             "a ROM size set wrong).",
                       "Expected for '" + title + "' (Built-in cartridge table): SHA-1 "
                           + QString::fromLatin1(sha1Of(good)),
                       "UNVERIFIED: complete, not verified: differs from '" + title
                           + "' (Built-in cartridge table); header checksum not confirmed; "
                             "stable over two reads."};

    // The header names a cartridge of 12 MiB: a dump of less is TRUNCATED, though its file is
    // kept.
    const std::vector<uint8_t> forced = makeCart(6102, 0x2153143F, 0x992D6351, "NRIE");
    QTest::newRow("a table row's keys over other content")
        << toBytes(forced) << QByteArray()
        << readTwice + QStringList{hashLine(forced), headerMismatchLine(forced),
                       "Warning: the dump differs from the known good dump of 'New Tetris, The "
                       "(USA)' (Built-in cartridge table) (a bad dump, a different revision or a "
                       "ROM size set wrong). The known good dump has 12582912 bytes, this dump "
                       "1572864.",
                       "Expected for 'New Tetris, The (USA)' (Built-in cartridge table): CRC32 "
                       "528A07FA, SHA-1 83FFF25E82181A6993F28C91B9EEB8430396838B",
                       "TRUNCATED: 1536 KiB read of the table's 12 MiB; the file is kept; header "
                       "checksum not confirmed; stable over two reads."};

    for (const int cic : {6102, 6105}) {
        const std::vector<uint8_t> unknown = makeCart(cic);
        QTest::addRow("valid checksum, no row, CIC %d", cic)
            << toBytes(unknown) << QByteArray()
            << readTwice + QStringList{hashLine(unknown), QStringLiteral("Header checksum: OK (CIC-%1)").arg(cic),
                           "No known good dump of this cartridge in the cartridge table.",
                           "UNVERIFIED: complete, not verified: no known good dump in the cartridge "
                           "table; stable over two reads."};
    }
}

void TestWorkerChecks::dumpIsVerified()
{
    QFETCH(QByteArray, rom);
    QFETCH(QByteArray, knownGood);
    QFETCH(QStringList, lines);
    const std::vector<uint8_t> image(rom.begin(), rom.end());
    attachReader(image);
    configure(DumpRom, out("game.n64"));

    // A table of one row: the known good image's keys and SHA-1.
    const std::vector<uint8_t> good(knownGood.begin(), knownGood.end());
    const QByteArray goodSha1 = good.empty() ? QByteArray() : sha1Of(good);
    std::vector<CartridgeRecord> rows;
    if (!good.empty()) {
        rows.push_back({int32_t(good.size()), bigEndian32(good, 0x10), bigEndian32(good, 0x14), 0,
                        bigEndian32(good, 0x3B), "Test Cartridge (USA)", 0, 0, "", "", "", "",
                        "", goodSha1.constData(), ""});
        request_.knownDumps = KnownDumps({cartridge_rows_dat(rows.data(), rows.size())});
        worker_->setRequest(request_);
    }

    const RunRecord run = runWorker(*worker_);

    // A finding is a warning: the transport's result stands and the file is kept; a dump shorter
    // than its table size keeps its file but fails.
    QCOMPARE(run.error, lines.last().startsWith("TRUNCATED") ? 0 : 1);
    // "Dump rom finish." closes the reads, the second one included.
    const QStringList readTwice{"Reading the dump a second time to check it...",
                                "Stable over two reads."};
    const bool twice = lines.mid(0, 2) == readTwice;
    QCOMPARE(run.log, QStringList{"Start dump rom..."} + lines.mid(0, twice ? 2 : 0)
                          + QStringList{"Dump rom finish."} + lines.mid(twice ? 2 : 0));
    QCOMPARE(fileBytes(out("game.n64")), rom);
    QCOMPARE(dirEntries(dir_->path()), (QStringList{"game.n64", "game.n64.txt"}));
}

// The file in the backups folder holds the save as it was before the write, under the time and
// the title.
void TestWorkerChecks::backupHoldsTheSaveBeforeTheWrite_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("nameEnd");
    QTest::newRow("identified") << "GoldenEye (USA)" << " - GoldenEye (USA).sav";
    QTest::newRow("not identified") << "" << "_[0-9]{3}\\.sav";
    QTest::newRow("non-ASCII title") << QString::fromUtf8("Pokémon Stadium 金銀") << QString::fromUtf8(" - Pokémon Stadium 金銀.sav");
}

void TestWorkerChecks::backupHoldsTheSaveBeforeTheWrite()
{
    QFETCH(QString, title);
    QFETCH(QString, nameEnd);
    attachReader(makeRom(64 * 1024));
    const std::vector<uint8_t> save = pattern(kSaveSize, 0x99);
    QVERIFY(writeFile(out("new.sav"), toBytes(save)));
    configure(WriteSave, out("new.sav"));
    request_.cartridgeTitle = title;
    worker_->setRequest(request_);

    const RunRecord run = runWorker(*worker_);

    QCOMPARE(run.error, 1);
    const QStringList files = backupFiles(home_->backups());
    QCOMPARE(files.size(), 1);
    const QString backup = QDir(home_->backups()).filePath(files.first());
    QCOMPARE(fileBytes(backup), toBytes(sram_));
    QVERIFY2(QRegularExpression("^[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{6}_[0-9]{3}")
                 .match(files.first()).hasMatch(), qPrintable(files.first()));
    if (title.isEmpty())
        QVERIFY2(QRegularExpression(nameEnd + "$").match(files.first()).hasMatch(),
                 qPrintable(files.first()));
    else
        QVERIFY2(files.first().endsWith(nameEnd), qPrintable(files.first()));
    // Backed up and named in the log before anything is written.
    QCOMPARE(run.log.mid(2, 3), (QStringList{"Backing up the save on the cartridge...",
                                            "Save backup written: " + backup,
                                            "Start write save..."}));
    QCOMPARE(reader_->model->sram(), save);
    QVERIFY(reader_->model->rejected_blocks().empty());
}

void TestWorkerChecks::backupNeverReplacesABackup()
{
    const QDateTime when(QDate(2026, 12, 16), QTime(1, 30, 0, 7));
    const QString folder = home_->backups();
    const QByteArray first("first"), second("second"), third("third");
    const auto write = [&](const QByteArray &bytes) {
        return write_save_backup(folder, when, "GoldenEye (USA)",
                                 reinterpret_cast<const uint8_t *>(bytes.constData()),
                                 uint32_t(bytes.size()));
    };
    // A dangling link in the way is not followed.
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::link(out("nowhere"), folder + "/2026-12-16_013000_007 - GoldenEye (USA) (2).sav"));

    QCOMPARE(write(first), folder + "/2026-12-16_013000_007 - GoldenEye (USA).sav");
    QCOMPARE(write(second), folder + "/2026-12-16_013000_007 - GoldenEye (USA) (3).sav");
    QCOMPARE(write(third), folder + "/2026-12-16_013000_007 - GoldenEye (USA) (4).sav");
    QCOMPARE(fileBytes(folder + "/2026-12-16_013000_007 - GoldenEye (USA).sav"), first);
    QCOMPARE(fileBytes(folder + "/2026-12-16_013000_007 - GoldenEye (USA) (3).sav"), second);
    QVERIFY(!QFileInfo::exists(out("nowhere")));
}

// The title comes from outside: it must not reach another folder, hide the file or carry
// control characters, and it stays readable.
void TestWorkerChecks::backupTitleIsSafeAsAFileName_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "GoldenEye (USA)" << "GoldenEye (USA)";
    QTest::newRow("slashes") << "../../etc/passwd" << "-..-etc-passwd";
    QTest::newRow("leading dots and spaces") << " ..hidden" << "hidden";
    QTest::newRow("control characters") << QString("Zelda\n\t\x01\x7F Ocarina") << "Zelda Ocarina";
    QTest::newRow("format characters") << QString::fromUtf8("Mario\u202Evas.exe") << "Mariovas.exe";
    QTest::newRow("nothing left") << " ./" << "-";
    QTest::newRow("only dots") << "..." << "";
    QTest::newRow("UTF-8 kept") << QString::fromUtf8("ポケモンスタジアム金銀 (Japan)")
                                << QString::fromUtf8("ポケモンスタジアム金銀 (Japan)");
}

void TestWorkerChecks::backupTitleIsSafeAsAFileName()
{
    QFETCH(QString, title);
    QFETCH(QString, shown);
    QCOMPARE(file_name_title(title), shown);
    const QString name = save_backup_file_name(QDateTime::currentDateTime(), title);
    QVERIFY(!name.contains('/'));
    QVERIFY(!name.startsWith('.'));
}

// A backup that cannot be taken stops the write before its first byte.
void TestWorkerChecks::failedBackupWritesNothing_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QStringList>("tail");   // the last lines of the log

    const QString readFailed = "Save backup failed: the save on the cartridge could not be read. "
                               "Nothing was written to the cartridge.";
    QTest::newRow("short read") << "short read"
                                << QStringList{"Incomplete read: 4096 of 32768 bytes arrived.",
                                               readFailed};
    QTest::newRow("script without save_dump") << "no save_dump" << QStringList{readFailed};
    QTest::newRow("cancelled")
        << "cancelled"
        << QStringList{readFailed,
                       "Save write cancelled before anything was written to the cartridge."};
    QTest::newRow("backups folder not writable")
        << "folder taken"
        << QStringList{"Save backup failed: can not write the backup file in %backups. Nothing "
                       "was written to the cartridge."};
}

void TestWorkerChecks::failedBackupWritesNothing()
{
    QFETCH(QString, situation);
    QFETCH(QStringList, tail);
    attachReader(makeRom(64 * 1024));
    QVERIFY(writeFile(out("new.sav"), toBytes(pattern(kSaveSize, 0x99))));
    configure(WriteSave, out("new.sav"));

    if (situation == "short read") {
        sim::ReaderFaults faults;
        // Short transfers are continued; the reader then stops delivering altogether.
        faults.short_read_limit = 4096;
        // After the look at the save memory bus (two windows of 1 KiB).
        faults.unplug_after_bytes = 2 * 1024 + 4096;
        reader_->model->set_faults(faults);
    } else if (situation == "no save_dump") {
        QVERIFY(writeFile(out("write-only.nut"),
                          "function save_write(d, size, n) { cpu_write(d, 0x08000000, size); }"));
        worker_->scriptPath = out("write-only.nut");
    } else if (situation == "cancelled") {
        worker_->canceled();
    } else if (situation == "folder taken") {
        // A file where the folder should be.
        QVERIFY(QDir().mkpath(QFileInfo(home_->backups()).path()));
        QVERIFY(writeFile(home_->backups(), "not a folder"));
    }

    const RunRecord run = runWorker(*worker_);

    tail.replaceInStrings("%backups", home_->backups());
    QCOMPARE(run.error, 0);
    QCOMPARE(run.log.mid(0, 3), (QStringList{"Read file :" + out("new.sav"), "Read 32768 Bytes",
                                            "Backing up the save on the cartridge..."}));
    QVERIFY2(run.log.join('\n').endsWith(tail.join('\n')), qPrintable(run.log.join('\n')));
    QVERIFY(!run.log.contains("Start write save..."));
    if (situation == "cancelled")
        QCOMPARE(worker_->lastOutcome().result, OperationOutcome::Result::Cancelled);
    QVERIFY(!anyWriteMemory(*reader_->model));
    QCOMPARE(reader_->model->sram(), sram_);
    if (situation != "folder taken")
        QCOMPARE(backupFiles(home_->backups()), QStringList());
    QVERIFY(reader_->model->rejected_blocks().empty());
}

// Read back after writing: equal, or the first differing offset and the count.
void TestWorkerChecks::verifyAfterWrite_data()
{
    QTest::addColumn<bool>("verify");
    QTest::addColumn<uint>("offset");   // of the corruption
    QTest::addColumn<uint>("length");   // 0: none
    QTest::addColumn<int>("error");
    QTest::addColumn<QStringList>("tail");

    const QString reading = "Reading the save back to verify it...";
    QTest::newRow("equal") << true << 0u << 0u << 1 << QStringList{reading, "Verify OK."};
    QTest::newRow("corrupted across a block boundary")
        << true << 0x1F0u << 20u << 0
        << QStringList{reading, "Verify failed: 20 of 32768 bytes differ from the file, the first "
                                "at offset 0x1F0. %restore"};
    QTest::newRow("last byte corrupted")
        << true << uint(kSaveSize - 1) << 1u << 0
        << QStringList{reading, "Verify failed: 1 of 32768 bytes differ from the file, the first "
                                "at offset 0x7FFF. %restore"};
    // Without the box, the same fault goes unnoticed: the write's result stands.
    QTest::newRow("corrupted, not verified")
        << false << 0x1F0u << 20u << 1 << QStringList{"Write save finish."};
}

void TestWorkerChecks::verifyAfterWrite()
{
    QFETCH(bool, verify);
    QFETCH(uint, offset);
    QFETCH(uint, length);
    QFETCH(int, error);
    QFETCH(QStringList, tail);
    attachReader(makeRom(64 * 1024));
    const std::vector<uint8_t> save = pattern(kSaveSize, 0x99);
    QVERIFY(writeFile(out("new.sav"), toBytes(save)));
    sim::ReaderFaults faults;
    faults.corrupt_save = {offset, length, 0x10};
    reader_->model->set_faults(faults);
    configure(WriteSave, out("new.sav"));
    request_.verifyAfterWrite = verify;
    worker_->setRequest(request_);

    const RunRecord run = runWorker(*worker_);

    QCOMPARE(run.error, error);
    // A failed compare names the backup that restores the save.
    tail.replaceInStrings("%restore", "The backup " + worker_->lastOutcome().backupFile
                                          + " holds the save as it was; writing that file back "
                                            "(Write RAM, or n64-reader write-save) restores it.");
    QCOMPARE(run.log.mid(run.log.size() - tail.size()), tail);
    QCOMPARE(run.log.at(run.log.size() - tail.size() - (verify ? 1 : 0)), "Write save finish.");
    // The read-back moves no progress: the write's reports, then the closing one.
    QCOMPARE(run.progress.size(), std::size_t(kSaveSize / kWritePiece + 1));
    std::vector<uint8_t> expected = save;
    for (uint i = offset; i < offset + length; ++i)
        expected[i] ^= 0x10;
    QCOMPARE(reader_->model->sram(), expected);
}

QTEST_GUILESS_MAIN(TestWorkerChecks)
#include "famicom_thread_checks_test.moc"
