#pragma once

#include <QString>

// Splits a DAT in the clrmamepro text form into its tokens:
//   game ( name "Name (USA)" rom ( name "Name (USA).z64" size 123 crc 89ABCDEF ) )
// Parentheses, words (any run of other characters up to a blank, a parenthesis or a quote)
// and quoted texts. A quoted text ends on its line; inside it \" is a quote and \\ a
// backslash, and any other backslash stays as it is.
class ClrmameproTokenizer {
public:
    struct Token {
        enum class Kind { Open, Close, Word, Quoted, End, Error };
        Kind kind = Kind::End;
        QString text;   // the word, the quoted text without its quotes, or the error's reason
        int line = 0;
    };

    explicit ClrmameproTokenizer(const QString &text) : text_(text) {}

    // The next token: End at the end of the text; Error on a quoted text that is not closed,
    // after which only End follows.
    Token next();

private:
    void skipBlanks();
    Token quoted();
    Token word();

    const QString text_;
    int position_ = 0;
    int line_ = 1;
};
