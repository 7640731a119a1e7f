#pragma once

#include <QWidget>

class QGroupBox;
class QLabel;
class QVBoxLayout;

// The "About" page: the program's name and version, what it does, its licence, the credits
// and the log file of this run. Plain text only, no links.
class TabAbout : public QWidget {
    Q_OBJECT

public:
    explicit TabAbout(QWidget *parent = nullptr);

    // Names the log file of this run; empty: no log is kept.
    void setLogFile(const QString &path);

private:
    QLabel *addLabel(const QString &text);

    QVBoxLayout *pageLayout_;
    QGroupBox *group_;
    QVBoxLayout *groupLayout_;
    QLabel *logLabel_;
};
