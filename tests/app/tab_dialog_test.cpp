#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QtTest>

#include "app/console.h"
#include "app/firmware_update_tab.h"
#include "app/main_tab.h"
#include "app/tab_about.h"
#include "app/tab_dialog.h"
#include "console_text.h"

namespace {

const QStringList kUpdateHints{"First turn off anti-virus software.",
                               "Next press \"Update Firmware\" to update firmware.", "", ""};

// Receives the links that the pages hand to the operating system.
class LinkCatcher : public QObject {
    Q_OBJECT

public:
    LinkCatcher()
    {
        for (const char *scheme : {"https", "http", "mailto"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
    }
    ~LinkCatcher() override
    {
        for (const char *scheme : {"https", "http", "mailto"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }

    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }
};

// Clicks the first character of the link in `label`, which follows `prefix`.
void clickLink(QLabel *label, const QString &prefix)
{
    const QFontMetrics metrics(label->font());
    const int x = label->contentsRect().left() + metrics.horizontalAdvance(prefix)
                  + metrics.horizontalAdvance(QLatin1Char('h')) / 2 + 2;
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(x, label->height() / 2));
}

} // namespace

class TestTabDialog : public QObject {
    Q_OBJECT

private slots:
    void applicationSetUp();
    void windowAtStart();
    void aboutPage();
    void aboutLinksOpenExternally();
    void updatePageAtStart();
    void updateClickAddsOneLine();
    void updatePageSinks();
};

void TestTabDialog::applicationSetUp()
{
    configureApplication();
    QCOMPARE(QApplication::style()->objectName().toLower(), QStringLiteral("fusion"));
    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Dummy Project"));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Dummy name"));
}

void TestTabDialog::windowAtStart()
{
    TabDialog window;
    showMainWindow(window);
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.windowTitle(),
             QStringLiteral("N64 Driver 3.0 build - ") + QLatin1String(__DATE__));
    QVERIFY(QRegularExpression(QStringLiteral(" - [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}$"))
                .match(window.windowTitle())
                .hasMatch());

    QCOMPARE(window.windowType(), Qt::Window);
    const Qt::WindowFlags flags = window.windowFlags();
    QVERIFY(!(flags & Qt::WindowContextHelpButtonHint));
    for (Qt::WindowType hint : {Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint,
                                Qt::WindowCloseButtonHint})
        QVERIFY(flags & hint);
    QVERIFY(window.isVisible());
    QVERIFY(!window.isModal());

    QTabWidget *tabs = window.tabs();
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(0), QStringLiteral("N64"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Update"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("About"));
    QVERIFY(qobject_cast<MainTab *>(tabs->widget(0)));
    QVERIFY(qobject_cast<FirmwareUpdateTab *>(tabs->widget(1)));
    QVERIFY(qobject_cast<TabAbout *>(tabs->widget(2)));
    QCOMPARE(tabs->currentIndex(), 0);
    QVERIFY(tabs->widget(0)->isVisible());

    // The tab widget fills a resized window.
    const QSize tabsBefore = tabs->size();
    window.resize(window.size() + QSize(200, 150));
    QTRY_COMPARE(tabs->size(), tabsBefore + QSize(200, 150));
}

void TestTabDialog::aboutPage()
{
    TabAbout page;
    auto *group = page.findChild<QGroupBox *>();
    QCOMPARE(group->title(), QStringLiteral("Karvo Cartridge Driver/Dumper"));

    const QList<QLabel *> labels = group->findChildren<QLabel *>();
    QCOMPARE(labels.size(), 6);
    QVERIFY(labels[0]->text().contains(QLatin1String("Squirrel 3.1")));
    QVERIFY(labels[0]->text().contains(QLatin1String("Qt 5")));
    QCOMPARE(labels[1]->text(), QStringLiteral("N64 Cartridge Dumper"));
    QCOMPARE(labels[2]->text().count(QLatin1Char('\n')), 1);
    QVERIFY(labels[3]->text().startsWith(QLatin1String("Web site: ")));
    QVERIFY(labels[4]->text().startsWith(QLatin1String("Email: ")));
    QCOMPARE(labels[5]->text(),
             QStringLiteral("This program and device, called set, enables to:\n"
                            "- make game backups from owned cartridges and play them on PC,\n"
                            "- transfer game saves between cartridge and PC,\n"
                            "- test written by yourself games directly on console \n"
                            "  (rewritable cartridge required).\n"));

    // Only the two links react; every other line is plain text.
    for (int i : {0, 1, 2, 5}) {
        QCOMPARE(labels[i]->textFormat(), Qt::PlainText);
        QVERIFY(!labels[i]->openExternalLinks());
    }

    // The labels sit in the group box in this order, top to bottom.
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    for (int i = 1; i < labels.size(); ++i)
        QVERIFY(labels[i - 1]->geometry().bottom() < labels[i]->geometry().top());
}

void TestTabDialog::aboutLinksOpenExternally()
{
    TabAbout page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QList<QLabel *> labels = page.findChild<QGroupBox *>()->findChildren<QLabel *>();

    LinkCatcher catcher;
    clickLink(labels[3], QStringLiteral("Web site: "));
    clickLink(labels[4], QStringLiteral("Email: "));
    QCOMPARE(catcher.opened, (QList<QUrl>{QUrl("https://n64-reader.example.org"),
                                          QUrl("mailto:support@n64-reader.example.org")}));

    // A click elsewhere on the page opens nothing.
    QTest::mouseClick(labels[5], Qt::LeftButton);
    QTest::mouseClick(labels[0], Qt::LeftButton);
    QCOMPARE(catcher.opened.size(), 2);
}

void TestTabDialog::updatePageAtStart()
{
    FirmwareUpdateTab page;
    QCOMPARE(paragraphs(page.console()), kUpdateHints);
    auto *bar = page.findChild<QProgressBar *>();
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 1);
    QCOMPARE(bar->value(), 0);
    auto *button = page.findChild<QPushButton *>();
    QCOMPARE(button->text(), QStringLiteral("Update Firmware"));
    QVERIFY(button->isEnabled());
    QVERIFY(button->toolTip().isEmpty());

    // The button sits above the console, the progress bar below it.
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(button->geometry().bottom() < page.console()->geometry().top());
    QVERIFY(page.console()->geometry().bottom() < bar->geometry().top());
}

void TestTabDialog::updateClickAddsOneLine()
{
    TabDialog window;
    auto *update = qobject_cast<FirmwareUpdateTab *>(window.tabs()->widget(1));
    auto *main = qobject_cast<MainTab *>(window.tabs()->widget(0));
    const QStringList mainBefore = paragraphs(main->console());
    auto *button = update->findChild<QPushButton *>();
    auto *bar = update->findChild<QProgressBar *>();

    QStringList expected = kUpdateHints;
    for (int click = 0; click < 3; ++click) {
        QTest::mouseClick(button, Qt::LeftButton);
        expected << QStringLiteral("Not enabled in this client");
        QCOMPARE(paragraphs(update->console()), expected);
        QVERIFY(button->isEnabled());
        QCOMPARE(bar->maximum(), 1);
        QCOMPARE(bar->value(), 0);
    }
    QCOMPARE(ruleCount(update->console()), 0);
    QCOMPARE(paragraphs(main->console()), mainBefore);
}

void TestTabDialog::updatePageSinks()
{
    FirmwareUpdateTab page;
    auto *button = page.findChild<QPushButton *>();
    auto *bar = page.findChild<QProgressBar *>();

    page.setEnabledButtons(false);
    QVERIFY(!button->isEnabled());
    page.setProgress(5, 0);
    QCOMPARE(bar->maximum(), 0);
    QCOMPARE(bar->minimum(), 0);
    page.setProgress(2, 4);
    QCOMPARE(bar->value(), 2);

    page.print_error(0);
    page.print_error(1);
    page.print_error(7);
    QCOMPARE(paragraphs(page.console()),
             kUpdateHints + QStringList{">Operation failure."} + separatorParagraphs()
                 + QStringList{">Success!"} + separatorParagraphs() + separatorParagraphs());
    QCOMPARE(ruleCount(page.console()), 3);
    QVERIFY(button->isEnabled());
    QCOMPARE(bar->maximum(), 1);
    QCOMPARE(bar->value(), 0);
}

QTEST_MAIN(TestTabDialog)
#include "tab_dialog_test.moc"
