// A reader that stops answering while Info, or the look at the cartridge before an operation,
// talks to it: the window stays responsive, Cancel stops the conversation once the reader lets
// go, and closing the window ends the program even when the reader never answers again (that
// case runs this program a second time, as a child that must end by itself).

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <cstring>

#include "app/console.h"
#include "app/main_tab.h"
#include "app/tab_dialog.h"
#include "cartridge/settings.h"
#include "tests/app/console_text.h"
#include "tests/app/page_waits.h"
#include "tests/app/user_folders.h"
#include "tests/support/virtual_reader_fixture.h"

namespace {

constexpr const char *kChildOption = "--stalled-window";

QPushButton *button(const QWidget &page, const QString &text)
{
    for (QPushButton *b : page.findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    qFatal("no such button");
}

// A cartridge of the table whose reader stops answering once asked for cartridge data.
struct StalledReader : enginetest::VirtualReader {
    StalledReader()
        : enginetest::VirtualReader(enginetest::makeRom(1 << 20, "NGEE", 0xDCBC50D1, 0x09FD1AA3))
    {
        sim::ReaderFaults faults;
        faults.stalled = true;
        model->set_faults(faults);
    }
    void answerAgain() { model->set_faults({}); }
};

// The child: a window whose reader never answers again; Info starts, the window is closed, and
// the program must end by itself.
int runStalledWindow(int argc, char **argv)
{
    QApplication app(argc, argv);
    const UserFolders folders;
    const StalledReader reader;
    TabDialog window;
    window.show();
    window.mainTab()->push_info();
    QTimer::singleShot(100, &window, [&window] { window.close(); });
    return app.exec();
}

} // namespace

class TestStalledReader : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void infoLeavesTheWindowResponsive();
    void identifyStepBeforeADumpCanBeCancelled();
    void closingDuringInfoClosesAtOnce();
    void closingEndsTheProgramWhenTheReaderNeverAnswers();

private:
    std::unique_ptr<UserFolders> folders_;
};

void TestStalledReader::init()
{
    folders_ = std::make_unique<UserFolders>();
}

void TestStalledReader::cleanup()
{
    folders_.reset();
}

void TestStalledReader::infoLeavesTheWindowResponsive()
{
    StalledReader reader;
    MainTab page;
    page.show();
    const QList<int> panelBefore{page.settings()->getRomSize(), page.settings()->getEEPType(),
                                 page.settings()->getRamSize()};
    QTest::mouseClick(button(page, "Info"), Qt::LeftButton);

    // The event loop runs while the reader does not answer; the reader's own lines are shown.
    bool ticked = false;
    QTimer::singleShot(0, &page, [&ticked] { ticked = true; });
    QVERIFY(QTest::qWaitFor([&] { return ticked; }, 10000));
    QVERIFY(QTest::qWaitFor([&] { return paragraphs(page.console()).contains("--Device information--"); }, 10000));
    QVERIFY(page.conversationRunning());
    QVERIFY(button(page, "Cancel")->isEnabled());
    QVERIFY(!button(page, "Info")->isEnabled());
    QVERIFY(!page.settings()->isEnabled());

    QTest::mouseClick(button(page, "Cancel"), Qt::LeftButton);
    reader.answerAgain();
    QVERIFY(conversationOver(page));
    QCOMPARE(paragraphs(page.console()).constLast(), QStringLiteral("Info cancelled."));
    QVERIFY(button(page, "Info")->isEnabled());
    QVERIFY(!button(page, "Cancel")->isEnabled());
    QCOMPARE((QList<int>{page.settings()->getRomSize(), page.settings()->getEEPType(),
                         page.settings()->getRamSize()}),
             panelBefore);
    QVERIFY(page.cartridgeTitle().isEmpty());
}

// A first Dump identifies the cartridge first; Cancel during that look starts nothing.
void TestStalledReader::identifyStepBeforeADumpCanBeCancelled()
{
    StalledReader reader;
    MainTab page;
    bool dialogShown = false;
    WindowDialogs dialogs;
    dialogs.saveFile = [&dialogShown](QWidget *, const QString &, const QString &,
                                      const QString &, const QStringList &,
                                      const SuffixForFilter &) {
        dialogShown = true;
        return FileChoice{};
    };
    page.setDialogs(dialogs);
    page.show();
    page.push_read_rom();
    QVERIFY(page.conversationRunning());
    QVERIFY(button(page, "Cancel")->isEnabled());

    QTest::mouseClick(button(page, "Cancel"), Qt::LeftButton);
    reader.answerAgain();
    QVERIFY(conversationOver(page));
    const QStringList lines = paragraphs(page.console());
    QVERIFY(lines.contains("Identifying the cartridge first..."));
    QCOMPARE(lines.constLast(), QStringLiteral("Info cancelled."));
    QVERIFY(!dialogShown);
    QVERIFY(!page.operationRunning());
    QVERIFY(!page.worker()->isRunning());
}

void TestStalledReader::closingDuringInfoClosesAtOnce()
{
    StalledReader reader;
    TabDialog window;
    window.show();
    window.mainTab()->push_info();
    QVERIFY(window.mainTab()->conversationRunning());

    QElapsedTimer clock;
    clock.start();
    QVERIFY(window.close());
    QVERIFY(!window.isVisible());
    QVERIFY(clock.elapsed() < 5000);
    // The conversation was told to stop; it does once the reader lets go.
    reader.answerAgain();
    QVERIFY(conversationOver(*window.mainTab()));
    QCOMPARE(paragraphs(window.mainTab()->console()).constLast(), QStringLiteral("Info cancelled."));
}

void TestStalledReader::closingEndsTheProgramWhenTheReaderNeverAnswers()
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildOption)});
    QVERIFY(child.waitForStarted(10000));
    QVERIFY2(child.waitForFinished(60000), "the window did not end");
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], kChildOption) == 0)
        return runStalledWindow(argc, argv);
    QApplication app(argc, argv);
    TestStalledReader test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_tab_stalled_reader_test.moc"
