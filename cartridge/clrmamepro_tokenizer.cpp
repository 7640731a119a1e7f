/*
 * Reads clrmamepro text one token at a time from a position in the text, counting lines as
 * newlines are skipped; next() dispatches on the first non-blank character to a parenthesis,
 * quoted() or word(). When a quoted text runs into a line end or the end of the text, the position
 * jumps to the end, so every later call gives End.
 */
#include "cartridge/clrmamepro_tokenizer.h"

#include <QCoreApplication>

namespace {

struct Text {
    Q_DECLARE_TR_FUNCTIONS(ClrmameproTokenizer)
};

bool endsWord(QChar c)
{
    return c.isSpace() || c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char('"');
}

} // namespace

ClrmameproTokenizer::Token ClrmameproTokenizer::next()
{
    skipBlanks();
    if (position_ >= text_.size())
        return {Token::Kind::End, QString(), line_};
    const QChar c = text_.at(position_);
    if (c == QLatin1Char('(') || c == QLatin1Char(')')) {
        ++position_;
        return {c == QLatin1Char('(') ? Token::Kind::Open : Token::Kind::Close, QString(c), line_};
    }
    if (c == QLatin1Char('"'))
        return quoted();
    return word();
}

void ClrmameproTokenizer::skipBlanks()
{
    // Only '\n' counts a line, so "\r\n" counts once and a lone '\r' not at all.
    for (; position_ < text_.size() && text_.at(position_).isSpace(); ++position_) {
        if (text_.at(position_) == QLatin1Char('\n'))
            ++line_;
    }
}

ClrmameproTokenizer::Token ClrmameproTokenizer::quoted()
{
    Token token{Token::Kind::Quoted, QString(), line_};
    for (++position_; position_ < text_.size(); ++position_) {
        const QChar c = text_.at(position_);
        if (c == QLatin1Char('"')) {
            ++position_;
            return token;
        }
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            break;
        const bool escape = c == QLatin1Char('\\') && position_ + 1 < text_.size()
            && (text_.at(position_ + 1) == QLatin1Char('"')
                || text_.at(position_ + 1) == QLatin1Char('\\'));
        if (escape)
            ++position_;
        token.text += text_.at(position_);
    }
    // Nothing after an unclosed quote can be read with any certainty.
    position_ = text_.size();
    // The error carries the line where the quote opened.
    return {Token::Kind::Error, Text::tr("a quoted text is not closed on its line"), token.line};
}

ClrmameproTokenizer::Token ClrmameproTokenizer::word()
{
    const int start = position_;
    while (position_ < text_.size() && !endsWord(text_.at(position_)))
        ++position_;
    return {Token::Kind::Word, text_.mid(start, position_ - start), line_};
}
