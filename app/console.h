#pragma once

#include <QTextEdit>

class QString;

// The read-only log view of a page. Every message reaches the user through output().
class Console : public QTextEdit {
public:
    explicit Console(QWidget *parent = nullptr);

    // Appends `text` as a new paragraph (markup such as "<hr><br>" as rich text, anything else
    // as plain text, one paragraph per line) and keeps the newest line in view.
    void output(const QString &text);
};
