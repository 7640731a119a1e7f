// The cartridge map widget: the blocks laid out in rows of 64 from 1 to 512 blocks at the size
// it asks for and at its smallest, each block painted in its state's colour, the block under the
// pointer; and, with N64_SCREENSHOT_DIR set, pictures of filled-in maps to look at.

#include <QImage>
#include <QVBoxLayout>
#include <QtTest>

#include "app/cartridge_map_widget.h"

namespace {

constexpr uint64_t MiB = 1u << 20;

// A 12 MiB dump after a second read over a worn contact.
BlockMap finishedDump()
{
    BlockMap map(12 * MiB);
    map.mark(0, 12 * MiB, BlockState::Compared);
    map.mark(5 * kSecondReadBlock, kSecondReadBlock, BlockState::ReadAgain);
    map.mark(17 * kSecondReadBlock, 2 * kSecondReadBlock, BlockState::Repaired);
    map.mark(30 * kSecondReadBlock, kSecondReadBlock, BlockState::Unstable);
    return map;
}

// A 128 MiB dump in its second read: compared up to 40 MiB, one block being read again.
BlockMap runningDump()
{
    BlockMap map(128 * MiB);
    map.mark(0, 128 * MiB, BlockState::Read);
    map.mark(0, 40 * MiB, BlockState::Compared);
    map.mark(9 * kSecondReadBlock, kSecondReadBlock, BlockState::Repaired);
    map.mark(40 * MiB, kSecondReadBlock, BlockState::ReadAgain);
    return map;
}

} // namespace

class CartridgeMapWidgetTest : public QObject {
    Q_OBJECT

private slots:
    void blocksFitAtEverySize_data();
    void blocksFitAtEverySize();
    void blocksArePaintedInTheirState();
    void screenshots();
};

void CartridgeMapWidgetTest::blocksFitAtEverySize_data()
{
    QTest::addColumn<int>("blocks");
    for (const int blocks : {1, 4, 48, 65, 512})
        QTest::newRow(qPrintable(QString::number(blocks))) << blocks;
}

void CartridgeMapWidgetTest::blocksFitAtEverySize()
{
    QFETCH(int, blocks);
    CartridgeMapWidget widget;
    widget.reset(uint64_t(blocks) * kSecondReadBlock);
    QCOMPARE(widget.map().blockCount(), blocks);

    for (const QSize size : {widget.sizeHint(), widget.minimumSizeHint(), QSize(1200, 0)}) {
        widget.resize(size.width(), widget.heightForWidth(size.width()));
        QVERIFY(widget.sizeHint().height() < 200);
        QRect previous;
        for (int block = 0; block < blocks; ++block) {
            const QRect cell = widget.blockRect(block);
            QVERIFY2(widget.rect().contains(cell), qPrintable(QString::number(block)));
            QVERIFY(cell.width() >= 4 && cell.height() >= 8);
            QCOMPARE(widget.blockAt(cell.center()), block);
            // Left to right, then the next row below.
            if (block > 0)
                QVERIFY(cell.left() >= previous.right() || cell.top() > previous.bottom());
            previous = cell;
        }
        // Rows of 64 where the width allows it.
        if (size == widget.sizeHint())
            QCOMPARE(widget.blockRect(blocks - 1).top(),
                     widget.blockRect(0).top() + (blocks - 1) / 64 * widget.blockRect(0).height());
    }
    QCOMPARE(widget.blockAt(QPoint(-1, -1)), -1);
    QCOMPARE(widget.blockRect(blocks), QRect());

    // In a layout, a narrow page gives the map the rows it needs.
    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    auto *map = new CartridgeMapWidget(&page);
    layout->addWidget(map);
    map->reset(uint64_t(blocks) * kSecondReadBlock);
    page.resize(240, 600);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTRY_COMPARE_WITH_TIMEOUT(map->height(), map->heightForWidth(map->width()), 30000);
    QVERIFY(map->rect().contains(map->blockRect(blocks - 1)));
}

void CartridgeMapWidgetTest::blocksArePaintedInTheirState()
{
    CartridgeMapWidget widget;
    widget.reset(uint64_t(kBlockStateCount) * kSecondReadBlock);
    const auto states = block_states();
    for (int block = 0; block < kBlockStateCount; ++block)
        widget.mark(uint64_t(block) * kSecondReadBlock, kSecondReadBlock, states[std::size_t(block)]);
    widget.resize(widget.sizeHint());
    const QImage picture = widget.grab().toImage();

    QList<QRgb> colours;
    for (int block = 0; block < kBlockStateCount; ++block) {
        const QRgb colour = picture.pixel(widget.blockRect(block).center());
        QCOMPARE(QColor(colour), CartridgeMapWidget::stateColor(states[std::size_t(block)]));
        QVERIFY(!colours.contains(colour));
        colours << colour;
    }

    // A finished dump's map replaces the running one.
    widget.setMap(finishedDump());
    QCOMPARE(widget.map().count(BlockState::Repaired), 2);
    const QImage finished = widget.grab().toImage();
    QCOMPARE(QColor(finished.pixel(widget.blockRect(17).center())),
             CartridgeMapWidget::stateColor(BlockState::Repaired));
    QCOMPARE(QColor(finished.pixel(widget.blockRect(30).center())),
             CartridgeMapWidget::stateColor(BlockState::Unstable));
}

void CartridgeMapWidgetTest::screenshots()
{
    const QString folder = qEnvironmentVariable("N64_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("set N64_SCREENSHOT_DIR to write the pictures");
    BlockMap firstPass(1 * MiB);
    firstPass.mark(0, 512 * 1024, BlockState::Read);
    struct Example {
        const char *name;
        BlockMap map;
        bool narrow;   // at the smallest width
    };
    const Example examples[] = {
        {"map-12MiB-finished.png", finishedDump(), false},
        {"map-128MiB-running.png", runningDump(), false},
        {"map-128MiB-narrow.png", runningDump(), true},
        {"map-1MiB-first-pass.png", firstPass, false},
    };
    for (const Example &example : examples) {
        CartridgeMapWidget widget;
        widget.setMap(example.map);
        const int width = example.narrow ? widget.minimumSizeHint().width() : widget.sizeHint().width();
        widget.resize(width, widget.heightForWidth(width));
        QVERIFY(widget.grab().save(folder + QLatin1Char('/') + QLatin1String(example.name)));
    }
}

QTEST_MAIN(CartridgeMapWidgetTest)
#include "cartridge_map_widget_test.moc"
