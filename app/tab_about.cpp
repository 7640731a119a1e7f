/*
 * Builds the About page as one group box of plain, selectable, word-wrapped labels stacked in
 * order, with a stretch below that keeps them at the top. The last label is kept so that
 * setLogFile() can rewrite it later; the constructor gives it the no-log text first.
 */
#include "app/tab_about.h"

#include <QBoxLayout>
#include <QGroupBox>
#include <QLabel>

namespace {

// The legal line is the same in every language.
const char kLegalNotice[] = "Copyright (C) 2018-2026 The n64-reader project contributors";

} // namespace

TabAbout::TabAbout(QWidget *parent)
    : QWidget(parent),
      pageLayout_(new QVBoxLayout(this)),
      group_(new QGroupBox(tr("N64 Reader"), this)),
      groupLayout_(new QVBoxLayout(group_)),
      logLabel_(nullptr)
{
    addLabel(tr("N64 Reader %1").arg(QStringLiteral(N64_READER_VERSION)));
    addLabel(tr("Dumps the ROM of a Nintendo 64 cartridge and copies its save to and from a file, "
                "through a USB cartridge reader."));
    addLabel(tr("Licence: GPL-3.0-or-later"));
    addLabel(QString::fromLatin1(kLegalNotice));
    addLabel(tr("Built with Squirrel 3.1 (MIT licence) and Qt 5 (GNU LGPL v3)."));
    // The log line starts empty and gets its text only through setLogFile().
    logLabel_ = addLabel(QString());
    setLogFile(QString());

    pageLayout_->addWidget(group_);
    pageLayout_->addStretch(1);
}

void TabAbout::setLogFile(const QString &path)
{
    logLabel_->setText(path.isEmpty() ? tr("No log file is kept for this run.")
                                      : tr("Log file: %1").arg(path));
}

QLabel *TabAbout::addLabel(const QString &text)
{
    auto *label = new QLabel(text, group_);
    // Plain text keeps a path or notice from being read as rich-text markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    groupLayout_->addWidget(label);
    return label;
}
