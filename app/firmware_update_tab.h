#pragma once

#include <QWidget>

class Console;
class QHBoxLayout;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// The "Update" page. Updating the reader's firmware is not enabled in this client: the page
// shows its hints and answers the button with a message on its own console.
class FirmwareUpdateTab : public QWidget {
    Q_OBJECT

public:
    explicit FirmwareUpdateTab(QWidget *parent = nullptr);

    // For tests and tools that drive the page.
    Console *console() const { return console_; }

public slots:
    void push_update();
    void info(const QString &);
    void setEnabledButtons(bool stan);
    void setProgress(int ile, int max);
    void print_error(int err);

private:
    Console *console_;
    QProgressBar *progress_;
    QPushButton *updateButton_;
    QVBoxLayout *buttonBox_;
    QVBoxLayout *consoleBox_;
    QHBoxLayout *progressRow_;
    QVBoxLayout *pageLayout_;
};
