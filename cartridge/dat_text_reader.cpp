/*
 * Parses the clrmamepro text form into a DatListing in one pass. The tokenizer yields words,
 * quoted strings and parentheses, and TextDatReader builds each top-level block into a Node tree
 * before passing it to useHeader or useGame. Nested blocks are read by readBlock and readEntry
 * calling each other, with the depth bounded by kMaxDepth. The first problem stops reading: fail
 * records it in problem_, every caller returns false up to read, and read returns it. Blocks are
 * applied to the listing as each one closes, so a file that fails late leaves the listing partly
 * filled.
 */
#include "cartridge/dat_text_reader.h"

#include "cartridge/clrmamepro_tokenizer.h"

#include <QCoreApplication>

namespace {

// Gives tr() to the reader and the free functions, with DatTextReader as the translation context.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(DatTextReader)
};

using Token = ClrmameproTokenizer::Token;

// Deeper than any DAT goes (game, rom): a limit keeps a hostile file from exhausting the stack.
constexpr int kMaxDepth = 8;

// A key with its value, or with the block that follows it.
struct Node {
    QString key;
    // Empty when the node is a block.
    QString value;
    // Empty for a plain value. A block with no entries also leaves it empty, so valueOf reads such
    // a block as a key with an empty value.
    QVector<Node> children;
    // The line of the key, which problems and rom entries quote.
    int line = 0;

    // The value of the first child named `key`, trimmed; empty when there is none.
    QString valueOf(const char *name) const
    {
        // Only the first match counts. A child that is a block is passed over, so 'name ( ... )'
        // never gives a name.
        for (const Node &child : children) {
            if (child.key == QLatin1String(name) && child.children.isEmpty())
                return child.value.trimmed();
        }
        return QString();
    }
};

// How a token appears in a message. Quoted tokens get their quotation marks back so the user sees
// what was written. End and Error have no text to show and give an empty string.
QString shown(const Token &token)
{
    switch (token.kind) {
    case Token::Kind::Open:
    case Token::Kind::Close:
    case Token::Kind::Word:
        return token.text;
    case Token::Kind::Quoted:
        return QLatin1Char('"') + token.text + QLatin1Char('"');
    case Token::Kind::End:
    case Token::Kind::Error:
        break;
    }
    return QString();
}

// The tokenizer is consumed from start to end once, so an instance serves a single call to read.
class TextDatReader {
public:
    TextDatReader(const QString &text, DatListing &listing) : tokens_(text), listing_(listing) {}

    std::optional<DatProblem> read();

private:
    bool readBlock(Node &block, int depth);
    bool readEntry(Node &block, const Token &key, int depth);
    bool fail(int line, const QString &reason);
    void useHeader(const Node &header);
    void useGame(const Node &game);

    ClrmameproTokenizer tokens_;
    DatListing &listing_;
    // Set only by fail. read returns it once a readBlock call reports false.
    std::optional<DatProblem> problem_;
};

std::optional<DatProblem> TextDatReader::read()
{
    // The top level is a sequence of 'name ( ... )' blocks. Blocks other than clrmamepro, game and
    // machine (resource, for example) are still parsed fully, so their syntax is checked, and then
    // dropped.
    for (;;) {
        const Token name = tokens_.next();
        // Reaching the end between blocks is the only way to succeed.
        if (name.kind == Token::Kind::End)
            return std::nullopt;
        if (name.kind == Token::Kind::Error)
            return DatProblem{name.line, name.text};
        if (name.kind != Token::Kind::Word)
            return DatProblem{name.line, Text::tr("expected the name of a block such as 'game', "
                                                  "found '%1'")
                                             .arg(shown(name))};
        const Token open = tokens_.next();
        if (open.kind == Token::Kind::Error)
            return DatProblem{open.line, open.text};
        // The problem is reported at the line of the name, not at the token that follows it.
        if (open.kind != Token::Kind::Open)
            return DatProblem{name.line, Text::tr("expected '(' after '%1': this is not a DAT "
                                                  "file in the clrmamepro or XML form")
                                             .arg(name.text)};
        Node block{name.text, QString(), {}, name.line};
        // The top block is depth 1, so a rom block inside a game is depth 2.
        if (!readBlock(block, 1))
            return problem_;
        // A second clrmamepro block overwrites the values of the first.
        if (block.key == QLatin1String("clrmamepro"))
            useHeader(block);
        else if (block.key == QLatin1String("game") || block.key == QLatin1String("machine"))
            useGame(block);
    }
}

// The entries of `block` up to its closing parenthesis.
bool TextDatReader::readBlock(Node &block, int depth)
{
    // Checked on entry, so at most kMaxDepth (8) levels are built. At depth 9 the reader fails
    // before reading any of that block's entries.
    if (depth > kMaxDepth)
        return fail(block.line, Text::tr("blocks are nested more than %1 deep").arg(kMaxDepth));
    for (;;) {
        const Token key = tokens_.next();
        switch (key.kind) {
        // This closes only this block; the caller resumes the enclosing one.
        case Token::Kind::Close:
            return true;
        case Token::Kind::End:
            return fail(key.line, Text::tr("the file ends inside '%1 (' of line %2")
                                      .arg(block.key)
                                      .arg(block.line));
        case Token::Kind::Error:
            return fail(key.line, key.text);
        // A block or a quoted string where a key belongs: every entry must start with a bare word.
        case Token::Kind::Open:
        case Token::Kind::Quoted:
            return fail(key.line, Text::tr("expected a name in '%1 (' of line %2, found '%3'")
                                      .arg(block.key)
                                      .arg(block.line)
                                      .arg(shown(key)));
        case Token::Kind::Word:
            if (!readEntry(block, key, depth))
                return false;
            break;
        }
    }
}

// The value or the block that follows `key`.
bool TextDatReader::readEntry(Node &block, const Token &key, int depth)
{
    // One token decides the shape. A word or a quoted string is a plain value, and '(' opens a
    // nested block.
    const Token value = tokens_.next();
    switch (value.kind) {
    case Token::Kind::Word:
    case Token::Kind::Quoted:
        block.children.append(Node{key.text, value.text, {}, key.line});
        return true;
    case Token::Kind::Open: {
        Node child{key.text, QString(), {}, key.line};
        if (!readBlock(child, depth + 1))
            return false;
        // The child is appended only once it is complete, so on failure the partial child is
        // dropped.
        block.children.append(child);
        return true;
    }
    case Token::Kind::Error:
        return fail(value.line, value.text);
    case Token::Kind::End:
        return fail(value.line, Text::tr("the file ends inside '%1 (' of line %2")
                                    .arg(block.key)
                                    .arg(block.line));
    // A key directly before ')', as in 'rom ( name )', has no value.
    case Token::Kind::Close:
        break;
    }
    return fail(key.line, Text::tr("'%1' has no value").arg(key.text));
}

bool TextDatReader::fail(int line, const QString &reason)
{
    problem_ = DatProblem{line, reason};
    return false;
}

// A key that is absent or holds a block leaves its field empty.
void TextDatReader::useHeader(const Node &header)
{
    listing_.headerLine = header.line;
    listing_.name = header.valueOf("name");
    listing_.version = header.valueOf("version");
    listing_.description = header.valueOf("description");
}

// Each nested rom block becomes one DatListingRom, and a game with no rom blocks still counts as a
// game. rom.game is the index taken before the increment at the end, so the roms of the first game
// carry 0.
void TextDatReader::useGame(const Node &game)
{
    const QString gameName = game.valueOf("name");
    const QString gameSerial = game.valueOf("serial");
    for (const Node &entry : game.children) {
        // A 'rom' key with a plain value rather than a block is skipped.
        if (entry.key != QLatin1String("rom") || entry.children.isEmpty())
            continue;
        DatListingRom rom;
        rom.line = entry.line;
        rom.game = listing_.games;
        rom.gameName = gameName;
        rom.name = entry.valueOf("name");
        rom.size = entry.valueOf("size");
        rom.crc = entry.valueOf("crc");
        rom.md5 = entry.valueOf("md5");
        rom.sha1 = entry.valueOf("sha1");
        rom.sha256 = entry.valueOf("sha256");
        rom.serial = entry.valueOf("serial");
        // The rom's own serial is used if present; otherwise the game's serial is used.
        if (rom.serial.isEmpty())
            rom.serial = gameSerial;
        rom.status = entry.valueOf("status");
        // status is preferred; flags is read only when status is absent or empty.
        if (rom.status.isEmpty())
            rom.status = entry.valueOf("flags");
        listing_.roms.append(rom);
    }
    ++listing_.games;
}

} // namespace

// listing is filled in place and not cleared first, so roms and the game count add to whatever it
// already held.
std::optional<DatProblem> read_text_dat(const QString &text, DatListing &listing)
{
    return TextDatReader(text, listing).read();
}
