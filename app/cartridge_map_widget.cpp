/*
 * Draws a dump's BlockMap as a grid of coloured cells, with a caption and a legend beneath it, and
 * names a block's byte range in a tooltip. strip() is the single layout computation. paintEvent,
 * blockAt, blockRect and heightForWidth all call it with a width, so drawing, hit-testing and
 * sizing agree. reset and setMap replace the map and ask for a new geometry, while mark changes
 * blocks in place and only repaints. legendItems lays the legend out the same way for painting and
 * for legendHeight.
 */
#include "app/cartridge_map_widget.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

#include "cartridge/hex_text.h"
#include "engine/rom_size_probe.h"

namespace {

constexpr int kMargin = 4;
constexpr int kGap = 6;              // between the strip, the caption and the legend
constexpr int kColumns = BlockMap::kLineWidth;
constexpr int kMinCellWidth = 4;
constexpr int kHintCellWidth = 9;
constexpr int kMinRowHeight = 8;
constexpr int kMaxRowHeight = 20;
constexpr int kSwatch = 10;
constexpr int kLegendSpacing = 14;   // between two legend items
constexpr int kMinimumWidth = 220;

const QColor kGridColor(0x80, 0x80, 0x80);

QString hexOffset(uint64_t offset)
{
    return hex_address(uint32_t(offset));
}

// "repaired: 2": a legend item's text.
QString legendLabel(const BlockMap &map, BlockState state)
{
    return QStringLiteral("%1: %2").arg(block_state_name(state)).arg(map.count(state));
}

// The legend's items side by side, wrapped at `width`: one rectangle per state, from the top
// of the legend. Each has room for the largest count, so that the legend keeps its shape while
// the counts change.
QVector<QRect> legendItems(const QFontMetrics &metrics, const BlockMap &map, int width)
{
    QVector<QRect> items;
    int x = kMargin;
    int y = 0;
    // One '8' per digit of the block count, so that 100 blocks give "888" and each item is sized
    // for the largest count it can ever show.
    const QString widestCount(QString::number(map.blockCount()).size(), QLatin1Char('8'));
    for (const BlockState state : block_states()) {
        const QString widest = block_state_name(state) + QStringLiteral(": ") + widestCount;
        const int itemWidth = kSwatch + 4 + metrics.horizontalAdvance(widest) + metrics.averageCharWidth();
        // The first item of a row never wraps, so an item wider than the widget still gets a row
        // of its own instead of leaving an empty row before it.
        if (x > kMargin && x + itemWidth > width - kMargin) {
            x = kMargin;
            y += metrics.height();
        }
        items << QRect(x, y, itemWidth, metrics.height());
        x += itemWidth + kLegendSpacing;
    }
    return items;
}

} // namespace

// How the blocks are laid out at one width: rows of up to 64 cells that share the width.
struct CartridgeMapWidget::Strip {
    int columns = 1;
    int rows = 0;
    qreal cellWidth = 0;
    int rowHeight = 0;
    QRect area;

    // Both edges are rounded from the fractional cell width, so neighbouring cells share an edge
    // and rounding error never adds up. With cellWidth 9, the area's left at 4 and 64 columns,
    // block 70 is row 1, column 6, and spans x 58 to 67.
    QRect cell(int block) const
    {
        const int row = block / columns;
        const int column = block % columns;
        const int left = area.left() + qRound(column * cellWidth);
        const int right = area.left() + qRound((column + 1) * cellWidth);
        return QRect(left, area.top() + row * rowHeight, right - left, rowHeight);
    }
};

CartridgeMapWidget::CartridgeMapWidget(QWidget *parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);   // narrower: more rows
    setSizePolicy(policy);
}

void CartridgeMapWidget::reset(uint64_t romSize)
{
    map_ = BlockMap(romSize);
    changed();
}

void CartridgeMapWidget::setMap(const BlockMap &map)
{
    map_ = map;
    changed();
}

void CartridgeMapWidget::mark(uint64_t offset, uint64_t length, BlockState state)
{
    map_.mark(offset, length, state);
    // The map is marked in place, so only a repaint is asked for and the geometry is left as it
    // is.
    update();
}

void CartridgeMapWidget::changed()
{
    updateGeometry();   // the number of rows may differ
    update();
}

QColor CartridgeMapWidget::stateColor(BlockState state)
{
    // Colours told apart with the common colour-vision deficiencies.
    switch (state) {
    case BlockState::Unread:
        return QColor(0xE4, 0xE4, 0xE4);
    case BlockState::Read:
        return QColor(0x56, 0xB4, 0xE9);   // sky blue
    case BlockState::Compared:
        return QColor(0x00, 0x9E, 0x73);   // bluish green
    case BlockState::ReadAgain:
        return QColor(0xF0, 0xE4, 0x42);   // yellow
    case BlockState::Repaired:
        return QColor(0xCC, 0x79, 0xA7);   // reddish purple
    case BlockState::Unstable:
        return QColor(0xD5, 0x5E, 0x00);   // vermilion
    case BlockState::Failed:
        return QColor(0x20, 0x20, 0x20);
    }
    return Qt::white;
}

CartridgeMapWidget::Strip CartridgeMapWidget::strip(int width) const
{
    const int count = map_.blockCount();
    const int available = std::max(1, width - 2 * kMargin);
    Strip strip;
    // Columns are capped by the block count, by 64, and by how many cells of at least 4 pixels
    // fit. With width 584 and 100 blocks, available is 576 and columns is min(100, 64, 144) = 64,
    // giving 2 rows, cellWidth 9.0 and rowHeight 9. With no blocks there is one column and no row,
    // so the strip has no height.
    strip.columns = std::max(1, std::min({count, kColumns, available / kMinCellWidth}));
    strip.rows = (count + strip.columns - 1) / strip.columns;
    strip.cellWidth = qreal(available) / strip.columns;
    // Rows follow the cell width but stay between 8 and 20 pixels. At width 220 with at least 53
    // blocks, the 53 columns of 4 pixels still get rows 8 high.
    strip.rowHeight = std::clamp(int(strip.cellWidth), kMinRowHeight, kMaxRowHeight);
    strip.area = QRect(kMargin, kMargin, available, strip.rows * strip.rowHeight);
    return strip;
}

QRect CartridgeMapWidget::blockRect(int block) const
{
    if (block < 0 || block >= map_.blockCount())
        return {};
    return strip(width()).cell(block);
}

int CartridgeMapWidget::blockAt(const QPoint &point) const
{
    const Strip layout = strip(width());
    if (!layout.area.contains(point))
        return -1;
    const int row = (point.y() - layout.area.top()) / layout.rowHeight;
    const int column = std::min(layout.columns - 1,
                                int((point.x() - layout.area.left()) / layout.cellWidth));
    const int block = row * layout.columns + column;
    // Cells past the last block in a short final row are empty. With 100 blocks in 64 columns, row
    // 1 column 40 would be block 104, so the result is -1.
    return block < map_.blockCount() ? block : -1;
}

QString CartridgeMapWidget::caption() const
{
    if (map_.blockCount() == 0)
        return tr("No dump yet.");
    const QString size = rom_size_text(int64_t(map_.romSize()));
    if (map_.blockCount() == 1)
        return tr("%1 in one block").arg(size);
    return tr("%1 in %2 blocks of %3")
        .arg(size)
        .arg(map_.blockCount())
        .arg(rom_size_text(map_.blockSize()));
}

int CartridgeMapWidget::legendHeight(int width) const
{
    return legendItems(fontMetrics(), map_, width).last().bottom() + 1;
}

int CartridgeMapWidget::heightForWidth(int width) const
{
    const Strip layout = strip(width);
    // When there are no blocks there is no strip and no gap under it, so the caption starts right
    // at the margin.
    const int stripHeight = layout.rows > 0 ? layout.area.height() + kGap : 0;
    return kMargin + stripHeight + fontMetrics().height() + kGap + legendHeight(width) + kMargin;
}

QSize CartridgeMapWidget::sizeHint() const
{
    const int width = 2 * kMargin + kColumns * kHintCellWidth;
    return {width, heightForWidth(width)};
}

QSize CartridgeMapWidget::minimumSizeHint() const
{
    return {kMinimumWidth, heightForWidth(kMinimumWidth)};
}

void CartridgeMapWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const Strip layout = strip(width());
    for (int block = 0; block < map_.blockCount(); ++block) {
        const QRect cell = layout.cell(block);
        // The grey rectangle reaches one pixel past the cell to the right and below, and the
        // colour starts one pixel in from its top-left. Each cell is therefore framed by lines it
        // shares with its neighbours.
        painter.fillRect(cell.adjusted(0, 0, 1, 1), kGridColor);   // the lines between cells
        painter.fillRect(cell.adjusted(1, 1, 0, 0), stateColor(map_.state(block)));
    }

    const QFontMetrics metrics = fontMetrics();
    // Starts where heightForWidth placed the caption, so the painted layout matches the height the
    // widget was given.
    int y = kMargin + (layout.rows > 0 ? layout.area.height() + kGap : 0);
    painter.setPen(palette().color(QPalette::WindowText));
    const int textWidth = width() - 2 * kMargin;
    painter.drawText(QRect(kMargin, y, textWidth, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(caption(), Qt::ElideRight, textWidth));
    y += metrics.height() + kGap;

    const QVector<QRect> items = legendItems(metrics, map_, width());
    const auto states = block_states();
    for (int i = 0; i < items.size(); ++i) {
        const QRect item = items[i].translated(0, y);
        const QRect swatch(item.left(), item.center().y() - kSwatch / 2, kSwatch, kSwatch);
        painter.fillRect(swatch, kGridColor);
        painter.fillRect(swatch.adjusted(1, 1, -1, -1), stateColor(states[std::size_t(i)]));
        const QRect text = item.adjusted(kSwatch + 4, 0, 0, 0).intersected(rect());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(legendLabel(map_, states[std::size_t(i)]), Qt::ElideRight,
                                            text.width()));
    }
}

QString CartridgeMapWidget::blockToolTip(int block) const
{
    const uint64_t first = uint64_t(block) * map_.blockSize();
    // The last byte is capped by the ROM size, so a short final block ends at the ROM's last byte.
    // With blockSize 0x100, block 3 spans 0x300 to 0x3FF.
    const uint64_t last = std::min(map_.romSize(), first + map_.blockSize()) - 1;
    return tr("Block %1, %2 to %3: %4")
        .arg(block)
        .arg(hexOffset(first), hexOffset(last), block_state_name(map_.state(block)));
}

bool CartridgeMapWidget::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    const auto *help = static_cast<QHelpEvent *>(event);
    const int block = blockAt(help->pos());
    // Outside every block, any shown tooltip is hidden and the event ignored. The event is
    // reported as handled either way, so the base class is never asked to show a tooltip of its
    // own.
    if (block < 0) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), blockToolTip(block), this);
    }
    return true;
}
