#pragma once

#include <QRect>
#include <QWidget>
#include <cstdint>

#include "engine/block_map.h"

// The map of the cartridge during and after a dump: a strip of the ROM's blocks, wrapped into
// rows of 64 (16 MiB), each block coloured by its state, and under it the legend with the
// count of blocks in each state. Hovering a block names its range and state.
class CartridgeMapWidget : public QWidget {
    Q_OBJECT

public:
    explicit CartridgeMapWidget(QWidget *parent = nullptr);

    // A fresh map of a ROM of `romSize` bytes, every block unread.
    void reset(uint64_t romSize);
    // Shows `map` as it stands (a finished dump's map).
    void setMap(const BlockMap &map);
    // A block event of the running dump.
    void mark(uint64_t offset, uint64_t length, BlockState state);
    const BlockMap &map() const { return map_; }

    // Where block `block` is drawn at the widget's current size; empty when there is none.
    QRect blockRect(int block) const;
    // The block under `point`, or -1.
    int blockAt(const QPoint &point) const;

    // The colour a state is drawn in.
    static QColor stateColor(BlockState state);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Strip;
    Strip strip(int width) const;
    int legendHeight(int width) const;
    QString caption() const;
    QString blockToolTip(int block) const;
    void changed();

    BlockMap map_;
};
