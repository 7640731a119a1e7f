#pragma once

#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

// The paragraphs of a console as the user reads them, one entry per text block.
inline QStringList paragraphs(const QTextEdit *console)
{
    QStringList result;
    for (QTextBlock block = console->document()->begin(); block.isValid(); block = block.next())
        result << block.text();
    return result;
}

// The paragraphs that the separator "<hr><br>" adds: an empty one, the rule, and the line break.
inline QStringList separatorParagraphs()
{
    return {QString(), QString(), QString(QChar::LineSeparator)};
}

// Number of horizontal rules in a console.
inline int ruleCount(const QTextEdit *console)
{
    int rules = 0;
    for (QTextBlock block = console->document()->begin(); block.isValid(); block = block.next())
        rules += block.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth);
    return rules;
}
