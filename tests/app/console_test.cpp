/*
 * Checks the Console widget's fixed appearance and how output() turns text into paragraphs. Text
 * is split on LF or CRLF and kept literally, and only a whole "<hr><br>" line becomes a rule. The
 * tests also cover auto-scrolling to the newest line, the context menu's Save log action, and the
 * SessionLog that mirrors every line. Finally, the state folder is pruned down to
 * SessionLog::kKept client logs. The helpers from console_text.h read the document back block by
 * block.
 */
#include <QScrollBar>
#include <QtTest>

#include <QMenu>

#include "app/console.h"
#include "console_text.h"
#include "frontend/session_log.h"
#include "user_folders.h"

class TestConsole : public QObject {
    Q_OBJECT

private slots:
    void fixedLook();
    void outputFormat_data();
    void outputFormat();
    void followsNewestLine();
    void contextMenuSavesTheLog();
    void sessionLogTakesEveryLine();
    void sessionLogsKeepTheNewestTen();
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
    // The base colour is the same in every palette group, so focus or disabling does not change
    // the background.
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
    // A trailing line break leaves an empty final paragraph.
    QTest::newRow("trailing crlf") << "a\r\n" << QStringList{"a", ""} << 0;
    QTest::newRow("comparison is not markup") << "1 < 2 > 0" << QStringList{"1 < 2 > 0"} << 0;
    // Only the exact text "<hr><br>" is markup: one rule, with the paragraphs listed by
    // separatorParagraphs.
    QTest::newRow("separator") << "<hr><br>" << separatorParagraphs() << 1;
    // Text from the reader, the cartridge table, file names or the user is shown as it stands.
    QTest::newRow("firmware markup") << "Device firmware: <h1>X</h1>"
                                     << QStringList{"Device firmware: <h1>X</h1>"} << 0;
    QTest::newRow("rule inside a label") << "Driver label: <hr><br>"
                                         << QStringList{"Driver label: <hr><br>"} << 0;
    QTest::newRow("markup over lines") << "<b>a</b>\n<table><tr><td>b"
                                       << QStringList{"<b>a</b>", "<table><tr><td>b"} << 0;
    QTest::newRow("entity") << "Tom &amp; Jerry" << QStringList{"Tom &amp; Jerry"} << 0;
}

void TestConsole::outputFormat()
{
    QFETCH(QString, text);
    QFETCH(QStringList, added);
    QFETCH(int, rules);

    Console console;
    // A first line is written so that each row checks the paragraphs appended after existing text.
    console.output(QStringLiteral("first"));
    console.output(text);

    QCOMPARE(paragraphs(&console), QStringList{"first"} + added);
    QCOMPARE(ruleCount(&console), rules);
    // The separator must not appear as literal text in the plain-text view.
    if (rules > 0)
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
        // At i = 39, 79, …, 199 a separator follows, giving five rules in all.
        if (i % 40 == 39)
            console.output(QStringLiteral("<hr><br>"));
        // After each output the view sits at the bottom with the cursor visible.
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(console.textCursor().atEnd());
        QVERIFY(console.viewport()->rect().contains(console.cursorRect()));
    }
    // Confirms that the text really overflowed, so the scroll checks above meant something.
    QVERIFY(bar->maximum() > 0);

    // After the user scrolled back, the next line still brings the view to the newest line.
    bar->setValue(0);
    console.output(QStringLiteral("newest"));
    // Scrolled to 0, any positive value shows the view moved back toward the newest line.
    QVERIFY(bar->value() > 0);
    QVERIFY(console.viewport()->rect().contains(console.cursorRect()));
}

void TestConsole::contextMenuSavesTheLog()
{
    Console console;
    console.output(QStringLiteral("Title: <i>Game</i>"));
    console.output(QStringLiteral("<hr><br>"));
    console.output(QStringLiteral("next"));

    // The caller owns the returned menu, so the unique_ptr deletes it.
    std::unique_ptr<QMenu> menu(console.createContextMenu(QPoint()));
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << action->text();
    // Exactly one entry contains "Copy", and Save log is appended last.
    QVERIFY2(texts.filter(QStringLiteral("Copy")).size() == 1, qPrintable(texts.join('|')));
    QCOMPARE(texts.last(), QStringLiteral("Save log..."));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("console.log"));
    QVERIFY(console.saveLog(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The saved log keeps markup as written, with each line ended by "\n".
    QVERIFY(text.startsWith(QStringLiteral("Title: <i>Game</i>\n")));
    QVERIFY(text.endsWith(QStringLiteral("next\n")));
    // A missing parent folder is not created, and saving fails.
    QVERIFY(!console.saveLog(dir.filePath(QStringLiteral("missing/console.log"))));
}

void TestConsole::sessionLogTakesEveryLine()
{
    UserFolders folders;
    Console console;
    console.output(QStringLiteral("before"));
    SessionLog log(folders.state());
    QVERIFY(log.isOpen());
    // The file name ends with the process id, so instances started in the same second do not
    // collide.
    QVERIFY(QFileInfo(log.path()).fileName().endsWith(
        QStringLiteral("-%1.log").arg(QCoreApplication::applicationPid())));
    console.setLog(&log);
    console.output(QStringLiteral("<h1>X</h1>"));
    console.output(QStringLiteral("<hr><br>"));
    console.output(QStringLiteral("a\r\nb"));

    QFile file(log.path());
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    // Six entries: before, the heading, the rule line, a, b, and the empty piece after the final
    // newline.
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines[0], QStringLiteral("before"));
    QCOMPARE(lines[1], QStringLiteral("<h1>X</h1>"));
    QVERIFY(lines[2].startsWith(QStringLiteral("---")));
    QCOMPARE(lines.mid(3), (QStringList{"a", "b", ""}));
}

// Old logs go, the ten newest stay; another instance's log of the same second is never reused.
void TestConsole::sessionLogsKeepTheNewestTen()
{
    UserFolders folders;
    QVERIFY(QDir().mkpath(folders.state()));
    QStringList old;
    for (int i = 0; i < 12; ++i) {
        // Days 10 to 21 with pid 99, so sorting by name also sorts by age and old.first() is the
        // oldest.
        old << QStringLiteral("n64-client-2020-01-%1_120000-99.log").arg(i + 10);
        QFile file(folders.state() + '/' + old.last());
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // A file without the client-log prefix must survive pruning.
    QFile other(folders.state() + QStringLiteral("/notes.txt"));
    QVERIFY(other.open(QIODevice::WriteOnly));

    SessionLog first(folders.state());
    SessionLog second(folders.state());
    QVERIFY(first.isOpen());
    const QStringList left = QDir(folders.state()).entryList(QDir::Files, QDir::Name);
    QVERIFY(left.contains(QStringLiteral("notes.txt")));
    QVERIFY(left.contains(QFileInfo(first.path()).fileName()));
    // After both sessions open, exactly kKept client logs remain, the new ones included.
    QCOMPARE(left.filter(QStringLiteral("n64-client-")).size(), SessionLog::kKept);
    QVERIFY(!left.contains(old.first()));
    QVERIFY(left.contains(old.last()));
    // Both opened in the same second by the same process: the second could not take the name.
    if (second.isOpen())
        QVERIFY(second.path() != first.path());
}

QTEST_MAIN(TestConsole)
#include "console_test.moc"
