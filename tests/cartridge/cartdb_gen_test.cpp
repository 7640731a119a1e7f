/*
 * Runs the table generator at CARTDB_GEN_PATH on tab-separated input written to a temporary
 * folder. Each case checks the exit code, the error text, and whether an output table exists.
 * generate writes rows.tsv, deletes any earlier table.cpp, runs the generator and gathers the
 * result into a Run. Malformed cases are built from one valid row, usually with one field replaced
 * through withField.
 */
#include <QtTest>

#include <QProcess>
#include <QTemporaryDir>

// The table generator runs at build time; a malformed row must stop the build with a message
// that names the line, and must not leave a table behind.
class CartdbGenTest : public QObject {
    Q_OBJECT

private slots:
    void rejectsMalformedRows_data();
    void rejectsMalformedRows();
    void writesTheTable();

private:
    // exitCode is -1 when the input could not be written or the generator timed out.
    struct Run {
        int exitCode;
        QString errors;
        bool wroteOutput;
        QByteArray output;
    };
    Run generate(const QByteArray &data);

    // Shared by every case; each generate call overwrites rows.tsv and deletes table.cpp first.
    QTemporaryDir dir_;
};

namespace {

// Fifteen column names joined by tabs, in the order goodFields follows.
const QByteArray kHeader =
    "romSize\theaderCrc1\theaderCrc2\textraCheck\tgameCode\ttitle\tsaveType\tsaveSize\tnote\t"
    "year\tpublisher\taltName\tserial\tsha1\tnoIntroName\n";

QByteArray row(const QList<QByteArray> &fields)
{
    QByteArray line;
    for (const QByteArray &field : fields)
        line += (line.isEmpty() ? "" : "\t") + field;
    return line + "\n";
}

QList<QByteArray> goodFields()
{
    return {"12582912", "DCBC50D1", "09FD1AA3", "B6330846", "NGEE", "007 - GoldenEye (USA)",
            "1", "512", "", "1997", "Nintendo", "", "NUS-NGEE-USA",
            "ABE01E4AEB033B6C0836819F549C791B26CFDE83", "GoldenEye 007 (USA)"};
}

QList<QByteArray> withField(int column, const QByteArray &value)
{
    QList<QByteArray> fields = goodFields();
    fields[column] = value;
    return fields;
}

} // namespace

CartdbGenTest::Run CartdbGenTest::generate(const QByteArray &data)
{
    const QString input = dir_.filePath(QStringLiteral("rows.tsv"));
    const QString output = dir_.filePath(QStringLiteral("table.cpp"));
    // Without this, a table left by an earlier passing case would count as output from a failing
    // one.
    QFile::remove(output);
    QFile file(input);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return {-1, QStringLiteral("cannot write the input"), false, {}};
    file.close();

    QProcess process;
    process.start(QStringLiteral(CARTDB_GEN_PATH), {input, output});
    // Waits at most 30 seconds for the generator to exit.
    if (!process.waitForFinished(30000))
        return {-1, QStringLiteral("generator did not finish"), false, {}};
    QFile result(output);
    // wroteOutput is true only if table.cpp exists and can be opened after the run.
    const bool wrote = result.open(QIODevice::ReadOnly);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError()), wrote,
            wrote ? result.readAll() : QByteArray()};
}

void CartdbGenTest::rejectsMalformedRows_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("message");

    const QByteArray good = row(goodFields());
    QList<QByteArray> short_ = goodFields();
    short_.removeLast();
    QTest::newRow("missing column") << kHeader + good + row(short_)
                                    << QStringLiteral(":3: expected 15 tab-separated columns, found 14");
    QTest::newRow("extra column") << kHeader + row(goodFields() << "x")
                                  << QStringLiteral(":2: expected 15 tab-separated columns, found 16");
    QTest::newRow("bad hex") << kHeader + row(withField(1, "DCBC50DG"))
                             << QStringLiteral(":2: headerCrc1 must be 8 hex digits");
    QTest::newRow("short hex") << kHeader + row(withField(3, "B633084"))
                               << QStringLiteral(":2: extraCheck must be 8 hex digits");
    QTest::newRow("bad size") << kHeader + row(withField(0, "12M"))
                              << QStringLiteral(":2: romSize must be a decimal number");
    // 4294967296 is 2^32, one past the 32-bit unsigned range. It is expected to be rejected with
    // the same message as a non-decimal value.
    QTest::newRow("size too large") << kHeader + row(withField(7, "4294967296"))
                                    << QStringLiteral(":2: saveSize must be a decimal number");
    QTest::newRow("bad save type") << kHeader + row(withField(6, "3"))
                                   << QStringLiteral(":2: saveType must be 0, 1 or 2");
    QTest::newRow("bad game code") << kHeader + row(withField(4, "NGE"))
                                   << QStringLiteral(":2: gameCode must be 4 ASCII characters");
    QTest::newRow("bad sha1") << kHeader + row(withField(13, "ABE01E"))
                              << QStringLiteral(":2: sha1 must be 40 hex digits");
    QTest::newRow("not UTF-8") << kHeader + row(withField(11, "\xA5\xB4\xA9\x60"))
                               << QStringLiteral(":2: altName is not valid UTF-8");
    QTest::newRow("wrong header") << QByteArray("romSize\ttitle\n") + good
                                  << QStringLiteral(":1: the header line does not name");
    // A file with a header and no rows is rejected too.
    QTest::newRow("no rows") << kHeader << QStringLiteral("no rows");
}

void CartdbGenTest::rejectsMalformedRows()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, message);

    const Run run = generate(data);
    QVERIFY(run.exitCode != 0);
    QVERIFY2(run.errors.contains(message), qPrintable(run.errors));
    // The file name must come before the line number in the message.
    QVERIFY2(run.errors.contains(QStringLiteral("rows.tsv:")), qPrintable(run.errors));
    QVERIFY(!run.wroteOutput);
}

void CartdbGenTest::writesTheTable()
{
    // The title contains quotes, a backslash and two non-ASCII bytes.
    QList<QByteArray> quoted = withField(5, "Say \"1080\xC2\xB0\" \\ ok");
    const Run run = generate(kHeader + row(goodFields()) + row(quoted));
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.wroteOutput);
    // The hex fields appear as unsigned literals. The game code "NGEE" becomes 0x4E474545 from its
    // ASCII bytes 0x4E, 0x47, 0x45, 0x45.
    QVERIFY(run.output.contains("0xDCBC50D1u, 0x09FD1AA3u, 0xB6330846u, 0x4E474545u"));
    // Quotes and backslashes are escaped, other bytes outside ASCII become octal escapes.
    QVERIFY(run.output.contains("\"Say \\\"1080\\302\\260\\\" \\\\ ok\""));
}

QTEST_GUILESS_MAIN(CartdbGenTest)
#include "cartdb_gen_test.moc"
