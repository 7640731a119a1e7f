#include <QScrollBar>
#include <QtTest>

#include "app/console.h"
#include "console_text.h"

class TestConsole : public QObject {
    Q_OBJECT

private slots:
    void fixedLook();
    void outputFormat_data();
    void outputFormat();
    void followsNewestLine();
};

void TestConsole::fixedLook()
{
    Console console;
    QVERIFY(console.isReadOnly());
    QCOMPARE(console.minimumWidth(), 400);
    QCOMPARE(console.font().family(), QStringLiteral("Courier"));
    QCOMPARE(console.font().pointSize(), 9);
    QCOMPARE(console.font().weight(), int(QFont::Normal));
    QVERIFY(!console.font().italic());
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        QCOMPARE(console.palette().color(group, QPalette::Base), QColor(112, 146, 190, 255));
}

void TestConsole::outputFormat_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<int>("rules");

    QTest::newRow("plain line") << "Dump done" << QStringList{"Dump done"} << 0;
    QTest::newRow("line feeds") << "Reading data from ROM to file:\n/tmp/a.n64"
                                << QStringList{"Reading data from ROM to file:", "/tmp/a.n64"}
                                << 0;
    QTest::newRow("crlf") << "a\r\nb" << QStringList{"a", "b"} << 0;
    QTest::newRow("trailing crlf") << "a\r\n" << QStringList{"a", ""} << 0;
    QTest::newRow("comparison is not markup") << "1 < 2 > 0" << QStringList{"1 < 2 > 0"} << 0;
    QTest::newRow("separator") << "<hr><br>" << separatorParagraphs() << 1;
}

void TestConsole::outputFormat()
{
    QFETCH(QString, text);
    QFETCH(QStringList, added);
    QFETCH(int, rules);

    Console console;
    console.output(QStringLiteral("first"));
    console.output(text);

    QCOMPARE(paragraphs(&console), QStringList{"first"} + added);
    QCOMPARE(ruleCount(&console), rules);
    QVERIFY(!console.toPlainText().contains(QLatin1String("<hr>")));
}

void TestConsole::followsNewestLine()
{
    Console console;
    console.resize(420, 120);
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console));

    QScrollBar *bar = console.verticalScrollBar();
    for (int i = 0; i < 200; ++i) {
        console.output(QStringLiteral("line %1").arg(i));
        if (i % 40 == 39)
            console.output(QStringLiteral("<hr><br>"));
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(console.textCursor().atEnd());
        QVERIFY(console.viewport()->rect().contains(console.cursorRect()));
    }
    QVERIFY(bar->maximum() > 0);

    // After the user scrolled back, the next line still brings the view to the newest line.
    bar->setValue(0);
    console.output(QStringLiteral("newest"));
    QVERIFY(bar->value() > 0);
    QVERIFY(console.viewport()->rect().contains(console.cursorRect()));
}

QTEST_MAIN(TestConsole)
#include "console_test.moc"
