#pragma once

#include <QWidget>

class QGroupBox;
class QLabel;
class QVBoxLayout;

// The "About" page: credits, the program's name, the legal line, the project's web site and
// support address (both open externally) and what the program is for.
class TabAbout : public QWidget {
    Q_OBJECT

public:
    explicit TabAbout(QWidget *parent = nullptr);

private:
    QLabel *addLabel(const QString &text);
    QLabel *addLinkLabel(const QString &text);

    QVBoxLayout *pageLayout_;
    QGroupBox *group_;
    QVBoxLayout *groupLayout_;
};
