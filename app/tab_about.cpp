#include "app/tab_about.h"

#include <QBoxLayout>
#include <QGroupBox>
#include <QLabel>

namespace {

// The legal line is the same in every language.
const char kLegalNotice[] = "Copyright (C) 2018-2026\nThe n64-reader project contributors";

} // namespace

TabAbout::TabAbout(QWidget *parent)
    : QWidget(parent),
      pageLayout_(new QVBoxLayout(this)),
      group_(new QGroupBox(tr("Karvo Cartridge Driver/Dumper"), this)),
      groupLayout_(new QVBoxLayout(group_))
{
    addLabel(tr("\u2022 Squirrel 3.1 stable\n"
                "      Copyright (c) 2003-2016 Alberto Demichelis, MIT licence\n"
                "\u2022 Qt 5\n"
                "      Copyright (C) The Qt Company Ltd. and other contributors, GNU LGPL v3"));
    addLabel(tr("N64 Cartridge Dumper"));
    addLabel(QString::fromLatin1(kLegalNotice));
    addLinkLabel(tr("Web site: <a href=\"https://n64-reader.example.org\">"
                    "https://n64-reader.example.org</a>"));
    addLinkLabel(tr("Email: <a href=\"mailto:support@n64-reader.example.org\">"
                    "support@n64-reader.example.org</a>"));
    addLabel(tr("This program and device, called set, enables to:\n"
                "- make game backups from owned cartridges and play them on PC,\n"
                "- transfer game saves between cartridge and PC,\n"
                "- test written by yourself games directly on console \n"
                "  (rewritable cartridge required).\n"));

    pageLayout_->addWidget(group_);
}

QLabel *TabAbout::addLabel(const QString &text)
{
    auto *label = new QLabel(text, group_);
    label->setTextFormat(Qt::PlainText);
    groupLayout_->addWidget(label);
    return label;
}

QLabel *TabAbout::addLinkLabel(const QString &text)
{
    QLabel *label = addLabel(text);
    label->setTextFormat(Qt::RichText);
    label->setOpenExternalLinks(true);
    return label;
}
