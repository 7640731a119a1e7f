/*
 * Turns a DAT file's bytes into a DatFile or a DatProblem: read_dat() turns away oversized,
 * binary, blank and non-UTF-8 input, picks the XML or text reader by the first non-blank byte, and
 * hands the listing to DatBuilder. The builder keeps only .z64 entries, checks each one's size,
 * CRC and digests, counts games and skipped entries, and stops at the first bad entry with its
 * line.
 */
#include "cartridge/dat_reader.h"

#include "cartridge/dat_listing.h"
#include "cartridge/dat_text_reader.h"
#include "cartridge/dat_xml_reader.h"
#include "cartridge/game_code.h"

#include <QCoreApplication>
#include <QTextCodec>

namespace {

struct Text {
    Q_DECLARE_TR_FUNCTIONS(DatReader)
};

enum class ImageKind { BigEndian, OtherByteOrder, Other };

// Lower-cased first so ".Z64" counts as big-endian; the extension alone decides.
ImageKind imageKind(const QString &fileName)
{
    const QString name = fileName.toLower();
    if (name.endsWith(QLatin1String(".z64")))
        return ImageKind::BigEndian;
    if (name.endsWith(QLatin1String(".n64")) || name.endsWith(QLatin1String(".v64")))
        return ImageKind::OtherByteOrder;
    return ImageKind::Other;
}

int lineAt(const QByteArray &contents, int offset)
{
    return contents.left(offset).count('\n') + 1;
}

int lineAt(const QString &text, int offset)
{
    return text.leftRef(offset).count(QLatin1Char('\n')) + 1;
}

bool isXml(const QByteArray &contents)
{
    // The caller strips a UTF-8 byte-order mark first; otherwise the first byte would not be '<'
    // and an XML file would be read as text.
    for (const char c : contents) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return c == '<';
    }
    return false;
}

bool isBlank(const QByteArray &contents)
{
    return contents.trimmed().isEmpty();
}

// The contents as text, or the problem with it: text never holds a NUL byte, and the text form
// is UTF-8 (an XML document names its own encoding).
std::optional<DatProblem> readText(const QByteArray &contents, QString &text)
{
    QTextCodec::ConverterState state;
    text = QTextCodec::codecForName("UTF-8")->toUnicode(contents.constData(), contents.size(),
                                                        &state);
    // Both counters zero means every byte decoded and no sequence was left cut off at the end.
    if (state.invalidChars == 0 && state.remainingChars == 0)
        return std::nullopt;
    // The first replacement character names the line; without one, the last line is blamed.
    const int bad = text.indexOf(QChar::ReplacementCharacter);
    return DatProblem{bad < 0 ? lineAt(text, text.size()) : lineAt(text, bad),
                      Text::tr("the file is not UTF-8 text")};
}

std::optional<QByteArray> hexDigest(const QString &text, int digits)
{
    if (text.size() != digits)
        return std::nullopt;
    for (const QChar c : text) {
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!hex)
            return std::nullopt;
    }
    // Checked as hex first, because fromHex skips invalid characters silently.
    return QByteArray::fromHex(text.toLatin1());
}

// Builds one DatFile from one listing; the counters in dat_ add up across calls, so each builder
// serves one build, and the listing must outlive it.
class DatBuilder {
public:
    explicit DatBuilder(const DatListing &listing) : listing_(listing) {}

    DatReadResult build();

private:
    bool addRom(const DatListingRom &entry);
    bool fail(int line, const QString &reason);
    bool digest(const DatListingRom &entry, const QString &text, const char *what, int digits,
                QByteArray &into);

    const DatListing &listing_;
    DatFile dat_;
    DatProblem problem_;
};

DatReadResult DatBuilder::build()
{
    if (listing_.name.isEmpty())
        return {std::nullopt, {listing_.headerLine,
                               listing_.headerLine > 0
                                   ? Text::tr("the header gives no name")
                                   : Text::tr("the file has no header with the DAT's name")}};
    dat_.name = listing_.name;
    dat_.version = listing_.version;
    dat_.description = listing_.description;

    // Games are counted where the game index changes between kept entries: .z64 entries of games
    // 0, 0, 2 (with game 1 only .n64) give 2 games.
    int lastGame = -1;
    const DatListingRom *firstSwapped = nullptr;
    for (const DatListingRom &entry : listing_.roms) {
        switch (imageKind(entry.name)) {
        case ImageKind::BigEndian:
            if (!addRom(entry))
                return {std::nullopt, problem_};
            if (entry.game != lastGame)
                ++dat_.games;
            lastGame = entry.game;
            break;
        case ImageKind::OtherByteOrder:
            ++dat_.otherByteOrders;
            if (firstSwapped == nullptr)
                firstSwapped = &entry;
            break;
        case ImageKind::Other:
            ++dat_.otherFiles;
            break;
        }
    }
    // One .z64 entry is enough; swapped and other files only add to the counters.
    if (!dat_.roms.isEmpty())
        return {dat_, {}};
    if (firstSwapped != nullptr)
        return {std::nullopt, {firstSwapped->line,
                               Text::tr("the DAT lists only byte-swapped images (.n64, .v64), "
                                        "such as '%1'; dumps are checked against the big-endian "
                                        "(.z64) DAT")
                                   .arg(firstSwapped->name)}};
    if (!listing_.roms.isEmpty())
        return {std::nullopt, {listing_.roms.first().line,
                               Text::tr("the DAT lists no N64 ROM images (.z64), only files such "
                                        "as '%1': is it the DAT of another system?")
                                   .arg(listing_.roms.first().name)}};
    return {std::nullopt, {listing_.headerLine, Text::tr("the DAT lists no games")}};
}

bool DatBuilder::addRom(const DatListingRom &entry)
{
    DatRom rom;
    rom.gameName = entry.gameName;
    rom.fileName = entry.name;
    rom.serial = entry.serial;
    rom.gameCodes = game_codes_in_serial(entry.serial);
    if (!entry.size.isEmpty()) {
        bool ok = false;
        rom.size = entry.size.toULongLong(&ok);
        // Both the conversion and a leading digit are required, so "+123" is turned away whatever
        // the conversion makes of it.
        if (!ok || !entry.size.at(0).isDigit())
            return fail(entry.line, Text::tr("size '%1' is not a number of bytes").arg(entry.size));
    }
    if (!entry.crc.isEmpty()) {
        if (!hexDigest(entry.crc, 8))
            return fail(entry.line, Text::tr("crc '%1' is not 8 hex digits").arg(entry.crc));
        // Already checked as 8 hex digits, so this cannot fail or exceed 32 bits.
        rom.crc32 = entry.crc.toUInt(nullptr, 16);
    }
    if (!digest(entry, entry.md5, "md5", 32, rom.md5)
        || !digest(entry, entry.sha1, "sha1", 40, rom.sha1)
        || !digest(entry, entry.sha256, "sha256", 64, rom.sha256))
        return false;
    // Matched without case; any other status, "verified" or empty included, leaves the entry Good.
    const QString status = entry.status.toLower();
    if (status == QLatin1String("baddump"))
        rom.status = DatRom::Status::BadDump;
    else if (status == QLatin1String("nodump"))
        rom.status = DatRom::Status::NoDump;
    dat_.roms.append(rom);
    return true;
}

bool DatBuilder::digest(const DatListingRom &entry, const QString &text, const char *what,
                        int digits, QByteArray &into)
{
    // An absent digest is allowed; a present one must have the exact length.
    if (text.isEmpty())
        return true;
    const std::optional<QByteArray> bytes = hexDigest(text, digits);
    if (!bytes)
        return fail(entry.line, Text::tr("%1 '%2' is not %3 hex digits")
                                    .arg(QLatin1String(what), text)
                                    .arg(digits));
    into = *bytes;
    return true;
}

bool DatBuilder::fail(int line, const QString &reason)
{
    problem_ = {line, reason};
    return false;
}

} // namespace

QString dat_too_large_reason()
{
    return Text::tr("the file is larger than a DAT file can be (%1 MiB)").arg(kMaxDatFileSize >> 20);
}

DatReadResult read_dat(const QByteArray &contents)
{
    if (contents.size() > kMaxDatFileSize)
        return {std::nullopt, {0, dat_too_large_reason()}};
    // The NUL test runs on the raw bytes, before any decoding.
    const int nul = contents.indexOf('\0');
    if (nul >= 0)
        return {std::nullopt, {lineAt(contents, nul),
                               Text::tr("binary data (a NUL byte): this is not a DAT file")}};
    QByteArray body = contents;
    // Dropping the byte-order mark lets the XML test see the first real character.
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    if (isBlank(body))
        return {std::nullopt, {0, Text::tr("the file is empty")}};

    DatListing listing;
    std::optional<DatProblem> problem;
    if (isXml(body)) {
        // XML goes to its reader undecoded, since the document names its own encoding.
        problem = read_xml_dat(body, listing);
    } else {
        QString text;
        problem = readText(body, text);
        if (!problem)
            problem = read_text_dat(text, listing);
    }
    if (problem)
        return {std::nullopt, *problem};
    return DatBuilder(listing).build();
}
