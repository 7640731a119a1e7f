// The script host and its natives, run directly on a transfer with small scripts as fixtures and
// a recording cartridge as the transfer's routines.

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <vector>

#include "device/cart_bus.h"
#include "engine/operation_events.h"
#include "engine/script_host.h"
#include "engine/transfer.h"

#include <sqstdio.h>

namespace {

// Stands in for the cartridge behind CartIoRoutines: reads deliver consecutive bytes of a
// pattern, writes are recorded.
struct RecordingCart {
    // One recorded write call: the target address and a copy of the bytes the caller passed.
    struct Write {
        uint32_t address;
        QByteArray data;
    };
    // The length stored is what was requested, not what was delivered; tests work out the
    // delivered amount as min(length, deliverAtMost).
    std::vector<std::pair<uint32_t, uint32_t>> reads; // address, length asked for
    std::vector<Write> writes;
    // Index into the pattern, advanced by every delivered byte across all reads, so a later read
    // continues the pattern where the previous delivery stopped.
    uint32_t position = 0;
    // Caps each read's delivery; UINT32_MAX delivers every requested byte, and 0 makes every read
    // deliver nothing.
    uint32_t deliverAtMost = UINT32_MAX;
    // When set, recordingWrite still records the write but reports 0 bytes done.
    bool failWrites = false;

    // Byte i of the pattern is (i * 7 + i / 256) truncated to 8 bits, so the sequence does not
    // simply repeat every 256 bytes; for example, i = 300 gives 2100 + 1 = 2101, which truncates
    // to 53.
    static uint8_t patternAt(uint32_t i) { return static_cast<uint8_t>(i * 7 + (i >> 8)); }
};

// The routines take no context argument, so they reach the current cart through this pointer; init
// points it at the fixture's cart and cleanup clears it.
RecordingCart *g_cart = nullptr;

// Records the request, then fills min(length, deliverAtMost) bytes from the pattern at the shared
// position and returns that count. With deliverAtMost 1000 and a request of 2048, 1000 bytes
// arrive, position advances by 1000, and the reads entry still says 2048.
uint32_t recordingRead(uint32_t address, uint8_t *buffer, uint32_t length)
{
    g_cart->reads.emplace_back(address, length);
    const uint32_t delivered = std::min(length, g_cart->deliverAtMost);
    for (uint32_t i = 0; i < delivered; ++i)
        buffer[i] = RecordingCart::patternAt(g_cart->position++);
    return delivered;
}

// Every write is recorded, including one about to be reported as failed; the result is 512 or 0
// regardless of the length asked.
uint32_t recordingWrite(uint32_t address, const uint8_t *data, int32_t length)
{
    g_cart->writes.push_back({address, QByteArray(reinterpret_cast<const char *>(data), length)});
    return g_cart->failWrites ? 0 : 512;
}

// Accepts any address and always reports 512.
uint32_t recordingSetAddress(uint32_t)
{
    return 512;
}

// Collects the text argument of each logged signal, in emission order.
QStringList logLines(const QSignalSpy &spy)
{
    QStringList lines;
    for (const QList<QVariant> &args : spy)
        lines << args.at(0).toString();
    return lines;
}

// One script run on a transfer of its own; its reports arrive as signals for QSignalSpy.
class ScriptRun : public QObject, public OperationEvents {
    Q_OBJECT

public:
    // Member initialisation follows declaration order, so call and cancel_ exist before transfer_
    // is built; transfer_ takes a reference to cancel_ and this object as its event sink.
    ScriptRun(OperationMode mode, int32_t size, const QString &script)
        : call{script, mode, true, std::nullopt},
          transfer_(static_cast<std::size_t>(size), *this, cancel_,
                    CartIoRoutines{recordingSetAddress, recordingRead, recordingWrite})
    {
    }
    // The line kind is dropped; tests only see the text.
    void line(LineKind, const QString &text) override { emit logged(text); }
    // Forwarded as a signal so QSignalSpy can count progress reports and tests can connect
    // cancel() to it.
    void progress(int32_t done, int32_t total) override { emit progressed(done, total); }
    // Runs the script synchronously on this thread, so every signal is delivered directly during
    // the call, and a slot connected to progressed can set the cancel token mid-run.
    bool run() { return run_script(call, transfer_); }
    Transfer &transfer() { return transfer_; }

    // Public so a test can change the mode after construction but before run().
    ScriptCall call;

signals:
    void logged(const QString &text);
    void progressed(int done, int total);

public slots:
    // Setting the token to 1 requests cancellation; the cancel tests wire this to progressed, so
    // it fires right after the first progress report.
    void cancel() { cancel_ = 1; }

private:
    // Must stay declared before transfer_, which holds a reference to it from construction on.
    CancelToken cancel_{0};
    Transfer transfer_;
};

} // namespace

// Each test builds a script fixture, runs it through a fresh ScriptRun against the recording cart,
// and checks the console lines, progress reports, cart traffic and transfer position.
class TestScriptHost : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void failureTable_data();
    void failureTable();
    void mainBodyOutputComesBeforeStartText();
    void unknownModeCreatesNoMachine();
    void nativeArgumentErrors_data();
    void nativeArgumentErrors();
    void readIsCutToTwelveMebibytes();
    void shortDeliveryAdvancesByWhatArrived();
    void rangeIsReadInTheHostsLengths_data();
    void rangeIsReadInTheHostsLengths();
    void rangeReadStopsAtCancel();
    void writeSendsBufferInOrderWithProgress();
    void failedSaveWriteStopsTheScript();
    void cancelStopsAtNextNativeCall_data();
    void cancelStopsAtNextNativeCall();
    void longPrintIsCut();
    void onlyBaseIoAndTheNativeAreGlobal();
    void noGlobalSurvivesIntoNextRun();
    void shippedScriptHasEveryEntryFunction_data();
    void shippedScriptHasEveryEntryFunction();

private:
    // Writes a fixture body to a new numbered file and returns its path.
    QString writeScript(const QByteArray &body);
    // Replaces the current worker with one for the given mode, buffer size and script path.
    void prepare(OperationMode mode, int32_t size, const QString &script);

    // Shared by all test functions; fixture names come from scriptCount_, so every written script
    // gets a fresh file name.
    QTemporaryDir dir_;
    int scriptCount_ = 0;
    // Reset before each test; g_cart points here while a test runs.
    RecordingCart cart_;
    // Destroyed in cleanup before g_cart is cleared, so no routine can run against a null cart.
    std::unique_ptr<ScriptRun> worker_;
};

QString TestScriptHost::writeScript(const QByteArray &body)
{
    // Pre-incrementing makes the first fixture script1.nut and never reuses a name within the
    // directory.
    const QString path = dir_.filePath(QStringLiteral("script%1.nut").arg(++scriptCount_));
    QFile file(path);
    // A fixture that cannot be written makes any result meaningless, so qFatal stops the whole
    // test binary instead of failing one check.
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size())
        qFatal("cannot write the script fixture");
    return path;
}

void TestScriptHost::prepare(OperationMode mode, int32_t size, const QString &script)
{
    // Any previous worker, together with its transfer, is destroyed here.
    worker_ = std::make_unique<ScriptRun>(mode, size, script);
}

void TestScriptHost::init()
{
    // init runs before every test function and every data row, so each starts with a zeroed cart:
    // no recorded traffic, position 0, full deliveries and succeeding writes.
    QVERIFY(dir_.isValid());
    cart_ = RecordingCart();
    g_cart = &cart_;
}

void TestScriptHost::cleanup()
{
    // The worker goes first while g_cart is still valid; the order matters if destroying the
    // transfer touches the routines.
    worker_.reset();
    g_cart = nullptr;
}

// What reaches the console for each way a script can fail, and the result.
void TestScriptHost::failureTable_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("script");
    // Both start and end lists may overlap the same lines when the log is short.
    QTest::addColumn<QStringList>("expectedStart"); // first lines, in order
    QTest::addColumn<QStringList>("expectedEnd");   // last lines, in order
    QTest::addColumn<QString>("reportContains");    // text somewhere in between ("" = no report)
    QTest::addColumn<bool>("result");

    // Carries a trailing newline, unlike the other expected lines.
    const QString coreError = QStringLiteral("dump core script error\n");
    // A null script column means no file is written and the path points to a file that does not
    // exist.
    QTest::newRow("missing script") << int(DumpRom) << QByteArray() << QStringList{coreError}
                                    << QStringList{coreError} << QString() << false;
    // The script fails to compile, so nothing is printed before the core error line.
    QTest::newRow("syntax error")
            << int(DumpRom) << QByteArray("function cpu_dump(d, a, b) { local x = ; }\n")
            << QStringList() << QStringList{coreError} << QStringLiteral("error") << false;
    QTest::newRow("error in main body")
            << int(DumpRom) << QByteArray("throw \"body failed\";\n") << QStringList()
            << QStringList{coreError} << QStringLiteral("body failed") << false;
    // In ReadSave mode the entry is save_dump, which this script lacks; no core error line closes
    // the log in this case.
    QTest::newRow("entry missing")
            << int(ReadSave) << QByteArray("function cpu_dump(d, a, b) {}\n") << QStringList()
            << QStringList() << QStringLiteral("has no function save_dump(), which this operation calls")
            << false;
    // The entry is found, so the start text appears, and then the call itself fails.
    QTest::newRow("entry with wrong parameters")
            << int(DumpRom) << QByteArray("function cpu_dump(d) {}\n")
            << QStringList{QStringLiteral("Start dump rom...")} << QStringList()
            << QStringLiteral("wrong number") << false;
    QTest::newRow("entry raises")
            << int(WriteSave) << QByteArray("function save_write(d, a, b) { throw \"nope\"; }\n")
            << QStringList{QStringLiteral("Start write save...")} << QStringList()
            << QStringLiteral("nope") << false;
    // A root slot created with <- that holds an integer counts as a missing function.
    QTest::newRow("entry not a function")
            << int(DumpRom) << QByteArray("cpu_dump <- 5;\n") << QStringList() << QStringList()
            << QStringLiteral("has no function cpu_dump()") << false;
    // The entry receives the transfer size twice; the final line is the script's own print,
    // showing the host adds no finish line for a dump.
    QTest::newRow("everything ran")
            << int(DumpRom)
            << QByteArray("function cpu_dump(d, size, again) { print(\"sizes \" + size + \" \" + "
                          "again); cpu_read(d, 0x10000000, size); }\n")
            << QStringList{QStringLiteral("Start dump rom..."), QStringLiteral("sizes 4096 4096")}
            << QStringList{QStringLiteral("sizes 4096 4096")} << QString() << true;
}

void TestScriptHost::failureTable()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, script);
    QFETCH(QStringList, expectedStart);
    QFETCH(QStringList, expectedEnd);
    QFETCH(QString, reportContains);
    QFETCH(bool, result);

    // absent.nut is never written in this directory.
    const QString path = script.isNull() ? dir_.filePath(QStringLiteral("absent.nut"))
                                         : writeScript(script);
    prepare(static_cast<OperationMode>(mode), 4096, path);
    QSignalSpy logSpy(worker_.get(), &ScriptRun::logged);

    QCOMPARE(worker_->run(), result);

    const QStringList lines = logLines(logSpy);
    // Ensures the slices below fit the log; on failure all lines are shown joined by '|'.
    QVERIFY2(lines.size() >= expectedStart.size() && lines.size() >= expectedEnd.size(),
             qPrintable(lines.join('|')));
    QCOMPARE(lines.mid(0, expectedStart.size()), expectedStart);
    QCOMPARE(lines.mid(lines.size() - expectedEnd.size()), expectedEnd);
    // When start and end overlap, the length goes negative and mid reads it as "to the end". For
    // the missing-script row, one line gives mid(1, -1), which is empty; for "everything ran", two
    // lines give mid(2, -1), also empty.
    const QString middle = lines.mid(expectedStart.size(),
                                     lines.size() - expectedStart.size() - expectedEnd.size())
                                   .join('\n');
    // Without an expected report, no runtime error text may appear between the fixed lines.
    if (reportContains.isEmpty())
        QVERIFY2(!middle.contains(QLatin1String("ERROR")), qPrintable(middle));
    else
        QVERIFY2(middle.contains(reportContains), qPrintable(lines.join('|')));
    // A script that does not reach its entry function says so before any start text.
    if (expectedStart.isEmpty() || expectedStart.first() == QLatin1String("dump core script error\n"))
        QVERIFY(!lines.join('\n').contains(QLatin1String("Start ")));
}

// Top-level code runs while the file loads, before the host calls the entry and prints its start
// text.
void TestScriptHost::mainBodyOutputComesBeforeStartText()
{
    prepare(DumpRom, 4096, writeScript("print(\"loaded\");\n"
                                       "function cpu_dump(d, a, b) { cpu_read(d, 0x10000000, a); }\n"));
    QSignalSpy logSpy(worker_.get(), &ScriptRun::logged);
    QVERIFY(worker_->run());
    // A dump's finish line comes from the dump, once all of it was read.
    QCOMPARE(logLines(logSpy), (QStringList{QStringLiteral("loaded"), QStringLiteral("Start dump rom...")}));
}

void TestScriptHost::unknownModeCreatesNoMachine()
{
    prepare(DumpRom, 4096, writeScript("print(\"ran\");\n"));
    // The mode is replaced with a value the host does not accept; the only logged line shows the
    // script's own print never ran.
    worker_->call.mode = static_cast<OperationMode>(1);
    QSignalSpy logSpy(worker_.get(), &ScriptRun::logged);
    QVERIFY(!worker_->run());
    QCOMPARE(logLines(logSpy), QStringList{QStringLiteral("Unknow operate!")});
}

// Every refused call raises its text inside the runtime report and moves nothing.
void TestScriptHost::nativeArgumentErrors_data()
{
    // Each row's call becomes the whole body of the mode's entry function; see
    // nativeArgumentErrors.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("call");
    QTest::addColumn<QString>("text");

    QTest::newRow("read: too few arguments")
            << int(DumpRom) << QByteArray("cpu_read(d, 0x10000000)") << "argument number error";
    QTest::newRow("read: float length")
            << int(DumpRom) << QByteArray("cpu_read(d, 0x10000000, 512.0)") << "argument type error";
    QTest::newRow("read: float address")
            << int(DumpRom) << QByteArray("cpu_read(d, 268435456.0, 512)") << "argument type error";
    QTest::newRow("read: handle not a userpointer")
            << int(DumpRom) << QByteArray("cpu_read(0, 0x10000000, 512)")
            << "1st argument must be d (userpointer)";
    // Both the handle and the address are wrong, and the type error is the one reported, so
    // argument types are checked before the handle.
    QTest::newRow("read: type error wins over handle")
            << int(DumpRom) << QByteArray("cpu_read(0, 268435456.0, 512)") << "argument type error";
    QTest::newRow("read: negative length")
            << int(DumpRom) << QByteArray("cpu_read(d, 0x10000000, -1)") << "must not be negative";
    QTest::newRow("read: past the end")
            << int(DumpRom) << QByteArray("cpu_read(d, 0x10000000, 4097)")
            << "length 4097 passes the end of the buffer (4096 of 4096 bytes left)";
    // The only row with two cpu_ calls: the first read consumes all 4096 bytes, leaving 0 for the
    // second.
    QTest::newRow("read: past the end after a first read")
            << int(DumpRom)
            << QByteArray("cpu_read(d, 0x10000000, 4096); cpu_read(d, 0x10001000, 512)")
            << "length 512 passes the end of the buffer (0 of 4096 bytes left)";
    QTest::newRow("write: too few arguments")
            << int(WriteSave) << QByteArray("cpu_write(d, 0x08000000)") << "argument number error";
    QTest::newRow("write: float length")
            << int(WriteSave) << QByteArray("cpu_write(d, 0x08000000, 512.0)") << "argument type error";
    QTest::newRow("write: handle not a userpointer")
            << int(WriteSave) << QByteArray("cpu_write(\"d\", 0x08000000, 512)")
            << "1st argument must be d (userpointer)";
    QTest::newRow("write: negative length")
            << int(WriteSave) << QByteArray("cpu_write(d, 0x08000000, -512)") << "must not be negative";
    // 0x100000000 is reported in full as 4294967296, so the length is checked before any narrowing
    // to 32 bits.
    QTest::newRow("write: past the end")
            << int(WriteSave) << QByteArray("cpu_write(d, 0x08000000, 0x100000000)")
            << "length 4294967296 passes the end of the buffer";
    // Writes and bus moves stay in the save memory, 0x08000000..0x0FFFFFFF.
    const QString outside = "is outside the save memory (0x08000000..0x0FFFFFFF)";
    // -1 appears as a 64-bit value, so the address is checked as the script integer it is.
    QTest::newRow("write: address -1") << int(WriteSave) << QByteArray("cpu_write(d, -1, 512)")
                                       << "address 0xFFFFFFFFFFFFFFFF (length 512) " + outside;
    QTest::newRow("write: ROM address")
            << int(WriteSave) << QByteArray("cpu_write(d, 0x10000000, 512)") << outside;
    QTest::newRow("write: below the save memory")
            << int(WriteSave) << QByteArray("cpu_write(d, 0x07FFFFFF, 1)") << outside;
    // 0x0FFFFF00 + 512 = 0x10000100, which ends past 0x0FFFFFFF even though the start is inside.
    QTest::newRow("write: runs past its end")
            << int(WriteSave) << QByteArray("cpu_write(d, 0x0FFFFF00, 512)") << outside;
    QTest::newRow("write_word: ROM address")
            << int(WriteSave) << QByteArray("write_word(d, 0x10000000, 0xF0000000)") << outside;
    // The start is inside the save memory, but the word's trailing bytes are not, so the whole
    // word's extent is checked.
    QTest::newRow("write_word: last bytes past the end")
            << int(WriteSave) << QByteArray("write_word(d, 0x0FFFFFFE, 0)") << outside;
    QTest::newRow("write_word: float word")
            << int(WriteSave) << QByteArray("write_word(d, 0x08010000, 1.5)") << "argument type error";
    QTest::newRow("set_address: negative")
            << int(ReadSave) << QByteArray("set_address(d, -0x08000000)") << outside;
    QTest::newRow("set_address: too few arguments")
            << int(ReadSave) << QByteArray("set_address(d)") << "argument number error";
    QTest::newRow("read_bytes: ROM address")
            << int(ReadSave) << QByteArray("read_bytes(d, 0x10000000, 8)") << outside;
    QTest::newRow("read_bytes: too many bytes")
            << int(ReadSave) << QByteArray("read_bytes(d, 0x08000000, 65)") << "1 to 64 bytes";
    QTest::newRow("read_bytes: handle not a userpointer")
            << int(ReadSave) << QByteArray("read_bytes(1, 0x08000000, 8)")
            << "1st argument must be d (userpointer)";
    QTest::newRow("bus_commands: steps not an array")
            << int(ReadSave) << QByteArray("bus_commands(d, 5)") << "the steps must be an array";
    QTest::newRow("bus_commands: no steps")
            << int(ReadSave) << QByteArray("bus_commands(d, [])") << "1 to 64 steps at a time";
    // Steps are counted from 0, so the second step is step 1.
    QTest::newRow("bus_commands: unknown step")
            << int(ReadSave) << QByteArray("bus_commands(d, [[\"address\", 0x08000000], [\"erase\", 1]])")
            << "step 1 is none of [\"address\", a], [\"word\", a, w]";
    QTest::newRow("bus_commands: float word")
            << int(ReadSave) << QByteArray("bus_commands(d, [[\"word\", 0x08010000, 1.5]])")
            << "step 0 is none of";
    // "data" steps belong to save_commands; bus_commands refuses them even in a save write.
    QTest::newRow("bus_commands: data is not a bus command")
            << int(WriteSave) << QByteArray("bus_commands(d, [[\"data\", 0x08000000, 128]])")
            << "step 0 is none of [\"address\", a], [\"word\", a, w]";
    QTest::newRow("bus_commands: word at a ROM address")
            << int(ReadSave) << QByteArray("bus_commands(d, [[\"word\", 0x10000000, 0]])") << outside;
    QTest::newRow("bus_commands: too many bytes")
            << int(ReadSave) << QByteArray("bus_commands(d, [[\"address\", 0x08000000]], 65)")
            << "1 to 64 bytes";
    // The first data step takes 4000 of 4096 bytes, leaving 96, so a second step of 97 is refused.
    QTest::newRow("save_commands: data past the buffer")
            << int(WriteSave) << QByteArray("save_commands(d, [[\"data\", 0x08000000, 4000], "
                                            "[\"data\", 0x08000000, 97]])")
            << "a data step must take 1 to the bytes left in the buffer";
    QTest::newRow("save_commands: handle not a userpointer")
            << int(WriteSave) << QByteArray("save_commands(0, [[\"address\", 0x08000000]])")
            << "1st argument must be d (userpointer)";
    // A save read has no save_commands native, so the runtime's missing-index error is the report.
    QTest::newRow("save read: no save_commands")
            << int(ReadSave) << QByteArray("save_commands(d, [[\"address\", 0x08000000]])")
            << "the index 'save_commands' does not exist";
    QTest::newRow("sleep_ms: too long")
            << int(ReadSave) << QByteArray("sleep_ms(d, 1001)") << "sleep_ms waits 0 to 1000 ms";
    // A dump has no bus natives at all.
    QTest::newRow("dump: no write_word")
            << int(DumpRom) << QByteArray("write_word(d, 0x08010000, 0xF0000000)")
            << "the index 'write_word' does not exist";
}

void TestScriptHost::nativeArgumentErrors()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, call);
    QFETCH(QString, text);

    // Picks the entry function the mode calls, matching the names used in failureTable.
    const QByteArray entry =
            mode == WriteSave ? "save_write" : mode == ReadSave ? "save_dump" : "cpu_dump";
    prepare(static_cast<OperationMode>(mode), 4096,
            writeScript("function " + entry + "(d, a, b) { " + call + "; }\n"));
    QSignalSpy logSpy(worker_.get(), &ScriptRun::logged);
    QSignalSpy progressSpy(worker_.get(), &ScriptRun::progressed);

    // Every row is refused, so every run fails.
    QVERIFY(!worker_->run());
    QVERIFY2(logLines(logSpy).join('\n').contains(text), qPrintable(logLines(logSpy).join('|')));
    // Only a first, valid call may have moved data; the refused one moved nothing.
    const bool firstCallValid = call.count("cpu_") > 1;
    QCOMPARE(cart_.reads.size() + cart_.writes.size(), std::size_t(firstCallValid ? 1 : 0));
    QCOMPARE(worker_->transfer().position(), firstCallValid ? 4096 : 0);
    QCOMPARE(progressSpy.size(), firstCallValid ? 1 : 0);
}

// A 16 MiB request in a 16 MiB buffer reaches the cart as one read of 12582912 bytes (12 MiB). The
// run still succeeds, and the byte after the last delivered one stays zero.
void TestScriptHost::readIsCutToTwelveMebibytes()
{
    const int32_t size = 16 * 1024 * 1024;
    prepare(DumpRom, size, writeScript("function cpu_dump(d, a, b) { cpu_read(d, 0x10000000, 0x1000000); }\n"));
    QSignalSpy progressSpy(worker_.get(), &ScriptRun::progressed);

    QVERIFY(worker_->run());
    QCOMPARE(cart_.reads.size(), std::size_t(1));
    QCOMPARE(cart_.reads[0], std::make_pair(uint32_t(0x10000000), uint32_t(12582912)));
    QCOMPARE(worker_->transfer().position(), 12582912);
    QCOMPARE(progressSpy.size(), 1);
    QCOMPARE(progressSpy[0], (QList<QVariant>{12582912, size}));
    QCOMPARE(worker_->transfer().data()[12582911], RecordingCart::patternAt(12582911));
    QCOMPARE(worker_->transfer().data()[12582912], uint8_t(0));
}

void TestScriptHost::shortDeliveryAdvancesByWhatArrived()
{
    // Each read delivers at most 1000 of the 2048 bytes asked for.
    cart_.deliverAtMost = 1000;
    prepare(ReadSave, 4096,
            writeScript("function save_dump(d, a, b) { cpu_read(d, 0x08000000, 2048); "
                        "cpu_read(d, 0x08000800, 2048); }\n"));
    QSignalSpy progressSpy(worker_.get(), &ScriptRun::progressed);

    QVERIFY(worker_->run());
    // Two reads of 1000 bytes each leave the position at 2000 rather than 4096, and the run still
    // counts as a success.
    QCOMPARE(worker_->transfer().position(), 2000);
    QCOMPARE(progressSpy.size(), 2);
    QCOMPARE(progressSpy[0], (QList<QVariant>{1000, 4096}));
    QCOMPARE(progressSpy[1], (QList<QVariant>{2000, 4096}));
    // The second read continues right after what the first delivered.
    QCOMPARE(worker_->transfer().data()[1000], RecordingCart::patternAt(1000));
}

// read_range: the script names the whole range, the host reads it in order in lengths of its
// own choosing (the first 256 KiB), with progress after each read; a short delivery is
// continued where it stopped, and a reader that delivers nothing leaves the range short.
void TestScriptHost::rangeIsReadInTheHostsLengths_data()
{
    QTest::addColumn<uint32_t>("deliverAtMost");
    QTest::addColumn<int32_t>("arrived");
    // With full deliveries, or capped at 100000 bytes, all 6 MiB arrive; with nothing delivered,
    // none do.
    QTest::newRow("whole reads") << UINT32_MAX << 6 * 1024 * 1024;
    QTest::newRow("short deliveries") << uint32_t(100000) << 6 * 1024 * 1024;
    QTest::newRow("nothing delivered") << uint32_t(0) << 0;
}

void TestScriptHost::rangeIsReadInTheHostsLengths()
{
    QFETCH(uint32_t, deliverAtMost);
    QFETCH(int32_t, arrived);
    const int32_t size = 6 * 1024 * 1024;
    cart_.deliverAtMost = deliverAtMost;
    prepare(DumpRom, size,
            writeScript("function cpu_dump(d, size, again) { read_range(d, 0x10000000, size); }\n"));
    QSignalSpy progressSpy(worker_.get(), &ScriptRun::progressed);

    QVERIFY(worker_->run());
    QCOMPARE(worker_->transfer().position(), arrived);
    // The host's first request is 256 KiB at the range's start.
    QCOMPARE(cart_.reads.front(), std::make_pair(uint32_t(0x10000000), uint32_t(256 * 1024)));
    // Each read must start where the previous delivery ended. With deliveries capped at 100000,
    // the first read asks 262144 at 0x10000000 and gets 100000, so the second starts at
    // 0x100186A0.
    uint32_t next = 0x10000000;
    for (const auto &[address, length] : cart_.reads) {
        QCOMPARE(address, next);
        next += std::min(length, deliverAtMost);
    }
    // A read that delivers nothing ends the range at once: one request, no progress, yet the run
    // does not fail.
    if (arrived == 0) {
        QCOMPARE(cart_.reads.size(), std::size_t(1));
        QVERIFY(progressSpy.isEmpty());
        return;
    }
    // One progress report follows every read that delivered bytes.
    QCOMPARE(progressSpy.size(), int(cart_.reads.size()));
    // With full deliveries, fewer than 24 reads (6 MiB / 256 KiB) cover the range, so the host's
    // lengths grow after the first.
    QVERIFY(cart_.reads.size() < std::size_t(size / (256 * 1024)) || deliverAtMost < 256 * 1024);
    QCOMPARE(progressSpy.last(), (QList<QVariant>{size, size}));
    QCOMPARE(worker_->transfer().data()[size - 1], RecordingCart::patternAt(uint32_t(size - 1)));
}

void TestScriptHost::rangeReadStopsAtCancel()
{
    prepare(DumpRom, 6 * 1024 * 1024,
            writeScript("function cpu_dump(d, size, again) { read_range(d, 0x10000000, size); }\n"));
    // Cancel is set by the first progress report, which follows the first 256 KiB read.
    connect(worker_.get(), &ScriptRun::progressed, worker_.get(), &ScriptRun::cancel);
    QSignalSpy logSpy(worker_.get(), &ScriptRun::logged);

    // The range stops before its second read; the run fails, with only the start line and no error
    // report.
    QVERIFY(!worker_->run());
    QCOMPARE(cart_.reads.size(), std::size_t(1));
    QCOMPARE(worker_->transfer().position(), 256 * 1024);
    QCOMPARE(logLines(logSpy), QStringList{"Start dump rom..."});
}

void TestScriptHost::writeSendsBufferInOrderWithProgress()
{
    const int32_t size = 32768;
    prepare(WriteSave, size,
            writeScript("function save_write(d, size, again) {\n"
                        "  for (local k = 0; k < 64; ++k) cpu_write(d, 0x08000000 + 512 * k, 512);\n"
                        "}\n"));
    // Fills the buffer with the pattern so each recorded write can be compared with its slice of
    // the buffer.
    for (int32_t i = 0; i < size; ++i)
        worker_->transfer().data()[i] = RecordingCart::patternAt(static_cast<uint32_t>(i));
    QSignalSpy progressSpy(worker_.get(), &ScriptRun::progressed);

    QVERIFY(worker_->run());
    QCOMPARE(cart_.writes.size(), std::size_t(64));
    QCOMPARE(progressSpy.size(), 64);
    for (int k = 0; k < 64; ++k) {
        QCOMPARE(cart_.writes[k].address, uint32_t(0x08000000 + 512 * k));
        QCOMPARE(cart_.writes[k].data,
                 QByteArray(reinterpret_cast<const char *>(worker_->transfer().data()) + 512 * k, 512));
        // Progress counts the bytes sent so far: 512 after the first write, 32768 after the 64th.
        QCOMPARE(progressSpy[k], (QList<QVariant>{512 * (k + 1), size}));
    }
    QCOMPARE(worker_->transfer().position(), size);
}

void TestScriptHost::failedSaveWriteStopsTheScript()
{
    // The first write returns 0, which the host treats as a failure.
    cart_.failWrites = true;
    prepare(WriteSave, 2048,
            writeScript("function save_write(d, a, b) { for (local k = 0; k < 4; ++k) "
                        "cpu_write(d, 0x08000000 + 512 * k, 512); }\n"));
    QSignalSpy logSpy(worker_.get(), &ScriptRun::logged);

    QVERIFY(!worker_->run());
    // Only one write was attempted, and a failed write does not advance the position.
    QCOMPARE(cart_.writes.size(), std::size_t(1));
    QCOMPARE(worker_->transfer().position(), 0);
    QVERIFY(logLines(logSpy).join('\n').contains(QLatin1String("write to the cartridge failed")));
}

void TestScriptHost::cancelStopsAtNextNativeCall_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("read") << int(DumpRom);
    QTest::newRow("write") << int(WriteSave);
}

// The first transfer goes through; Cancel pressed during it stops a read at the next call,
// while a save write that has begun runs to its end and says why.
void TestScriptHost::cancelStopsAtNextNativeCall()
{
    QFETCH(int, mode);
    // Eight 512-byte calls cover the 4096-byte buffer exactly.
    const QByteArray body = mode == WriteSave
            ? "function save_write(d, a, b) { for (local k = 0; k < 8; ++k) cpu_write(d, 0x08000000 + 512 * k, 512); }\n"
            : "function cpu_dump(d, a, b) { for (local k = 0; k < 8; ++k) cpu_read(d, 0x10000000 + 512 * k, 512); }\n";
    prepare(static_cast<OperationMode>(mode), 4096, writeScript(body));
    // Cancel is requested right after the first call's progress report.
    connect(worker_.get(), &ScriptRun::progressed, worker_.get(), &ScriptRun::cancel);
    QSignalSpy logSpy(worker_.get(), &ScriptRun::logged);

    // The write runs all eight calls and succeeds, logging start text, a note on the ignored
    // cancel, and the finish line.
    if (mode == WriteSave) {
        QVERIFY(worker_->run());
        QCOMPARE(cart_.writes.size(), std::size_t(8));
        QCOMPARE(worker_->transfer().position(), 4096);
        const QStringList lines = logLines(logSpy);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.first(), "Start write save...");
        QVERIFY(lines.at(1).startsWith("Cancel pressed: the save write has begun"));
        QCOMPARE(lines.last(), "Write save finish.");
        return;
    }
    // The read stops at the second call, after exactly 512 bytes.
    QVERIFY(!worker_->run());
    QCOMPARE(cart_.reads.size() + cart_.writes.size(), std::size_t(1));
    QCOMPARE(worker_->transfer().position(), 512);
    // A cancel is no script error: no runtime report, no finish line.
    QCOMPARE(logLines(logSpy), QStringList{"Start dump rom..."});
}

void TestScriptHost::longPrintIsCut()
{
    // Builds a 2000-character line in the main body; no entry function exists, so only the first
    // logged line matters and the run's result is not checked.
    prepare(DumpRom, 4096,
            writeScript("local s = \"\"; for (local i = 0; i < 200; ++i) s += \"0123456789\";\n"
                        "print(s);\n"));
    QSignalSpy logSpy(worker_.get(), &ScriptRun::logged);
    worker_->run();
    QVERIFY(!logSpy.isEmpty());
    const QString first = logSpy.first().at(0).toString();
    // The line is cut to 1023 characters: 102 full copies of the ten digits make 1020, plus "012".
    QCOMPARE(first.size(), 1023);
    QVERIFY(first.startsWith(QLatin1String("0123456789")));
    QCOMPARE(first.right(3), QStringLiteral("012"));
}

void TestScriptHost::onlyBaseIoAndTheNativeAreGlobal()
{
    // blob, sin, format and getenv come from other standard libraries and must be absent, as must
    // cpu_write in a dump; print, file, dofile and cpu_read must be present.
    prepare(DumpRom, 4096,
            writeScript("foreach (name in [\"blob\", \"sin\", \"format\", \"getenv\", \"cpu_write\"])\n"
                        "  if (name in getroottable()) throw \"unexpected \" + name;\n"
                        "foreach (name in [\"print\", \"file\", \"dofile\", \"cpu_read\"])\n"
                        "  if (!(name in getroottable())) throw \"missing \" + name;\n"
                        "function cpu_dump(d, a, b) { cpu_read(d, 0x10000000, a); }\n"));
    QSignalSpy logSpy(worker_.get(), &ScriptRun::logged);
    QVERIFY2(worker_->run(), qPrintable(logLines(logSpy).join('|')));
}

void TestScriptHost::noGlobalSurvivesIntoNextRun()
{
    const QString script = writeScript(
            "function cpu_dump(d, a, b) {\n"
            "  if (\"leftover\" in getroottable()) throw \"global survived\";\n"
            "  ::leftover <- 1;\n"
            "  cpu_read(d, 0x10000000, a);\n"
            "}\n");
    // Each pass builds a new worker on the same file; the second pass throws if the first pass's
    // root-table slot is still there.
    for (int run = 0; run < 2; ++run) {
        prepare(DumpRom, 4096, script);
        QSignalSpy logSpy(worker_.get(), &ScriptRun::logged);
        QVERIFY2(worker_->run(), qPrintable(logLines(logSpy).join('|')));
    }
}

// The contract with the shipped script: every entry function the engine may call is there.
void TestScriptHost::shippedScriptHasEveryEntryFunction_data()
{
    QTest::addColumn<int>("mode");
    // -1 marks a save of no known kind; for a dump the kind is not used.
    QTest::addColumn<int>("kind");   // -1: a save of no known kind
    QTest::addColumn<QString>("entry");
    QTest::newRow("dump") << int(DumpRom) << -1 << "cpu_dump";
    const std::pair<int, const char *> kinds[] = {{-1, "no known kind"},
                                                  {int(SaveKind::Sram32K), "SRAM"},
                                                  {int(SaveKind::Sram96K), "SRAM in banks"},
                                                  {int(SaveKind::FlashRam), "FlashRAM"}};
    for (const auto &[kind, name] : kinds) {
        const std::optional<SaveKind> saveKind =
            kind < 0 ? std::nullopt : std::optional<SaveKind>(SaveKind(kind));
        // The expected entry name is taken from entry_function, so the rows follow the engine's
        // own mapping of mode and save kind.
        for (const OperationMode mode : {ReadSave, WriteSave})
            QTest::addRow("%s, %s", mode == ReadSave ? "read" : "write", name)
                << int(mode) << kind << QString::fromUtf8(entry_function(mode, saveKind));
    }
}

void TestScriptHost::shippedScriptHasEveryEntryFunction()
{
    QFETCH(int, mode);
    QFETCH(QString, entry);
    // The shipped script is expected in a mapper directory beside the test binary.
    const QString shipped = QCoreApplication::applicationDirPath() + "/mapper/n64.nut";
    prepare(OperationMode(mode), 4096, shipped);
    const HSQUIRRELVM vm = open_script_vm(worker_->transfer());
    const bool loaded = SQ_SUCCEEDED(
        sqstd_dofile(vm, QFile::encodeName(shipped).constData(), SQFalse, SQTrue));
    const bool found = loaded && script_has_function(vm, entry.toUtf8().constData());
    // The VM is closed before the checks, since a failing QVERIFY returns from the function at
    // once.
    close_script_vm(vm);
    QVERIFY(loaded);
    QVERIFY2(found, qPrintable(entry));
}

// Runs the tests under a QCoreApplication with no GUI; applicationDirPath above needs the
// application object.
QTEST_GUILESS_MAIN(TestScriptHost)
#include "script_host_test.moc"
