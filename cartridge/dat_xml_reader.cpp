/*
 * Parses a Logiqx XML DAT with QXmlStreamReader into a DatListing. readProlog advances to the
 * <datafile> root, readDatafile sends its children to readHeader and readGame, and readGame passes
 * each <rom> to readRom. Problems are raised on the stream reader itself, so read has one place
 * that turns any error into a DatProblem at the reader's current line. Entries are appended to the
 * listing as they are read, without clearing it first.
 */
#include "cartridge/dat_xml_reader.h"

#include <QCoreApplication>
#include <QXmlStreamReader>

namespace {

struct Text {
    Q_DECLARE_TR_FUNCTIONS(DatXmlReader)
};

// A missing attribute gives an empty string; a present one is trimmed.
QString attribute(const QXmlStreamAttributes &attributes, const char *name)
{
    return attributes.value(QLatin1String(name)).toString().trimmed();
}

class XmlDatReader {
public:
    XmlDatReader(const QByteArray &contents, DatListing &listing)
        : xml_(contents), listing_(listing)
    {
    }

    std::optional<DatProblem> read();

private:
    bool readProlog();
    void readDatafile();
    void readHeader();
    void readGame();
    void readRom(const QString &gameName, const QString &gameSerial);
    int line() const { return static_cast<int>(xml_.lineNumber()); }

    QXmlStreamReader xml_;
    DatListing &listing_;
};

// An error is reported at the line where reading stopped. It may have been raised by readProlog,
// by the stream itself (malformed XML, an early end), or by the drain at the end of readDatafile.
std::optional<DatProblem> XmlDatReader::read()
{
    if (readProlog())
        readDatafile();
    if (!xml_.hasError())
        return std::nullopt;
    return DatProblem{line(), xml_.errorString()};
}

// Up to the root element; false when there is none or the prolog is refused.
bool XmlDatReader::readProlog()
{
    while (!xml_.atEnd()) {
        switch (xml_.readNext()) {
        case QXmlStreamReader::DTD:
            // Any entity declaration in the DTD refuses the document before anything it declares
            // can be used.
            if (!xml_.entityDeclarations().isEmpty()) {
                xml_.raiseError(Text::tr("the document declares entities, which a DAT file "
                                         "does not"));
                return false;
            }
            break;
        case QXmlStreamReader::StartElement:
            // Only the first element is examined; any other root element stops reading at once.
            if (xml_.name() == QLatin1String("datafile"))
                return true;
            xml_.raiseError(Text::tr("the document is <%1>, not a DAT file (<datafile>)")
                                .arg(xml_.name().toString()));
            return false;
        default:
            break;
        }
    }
    // An error the stream already raised, such as malformed XML before any element, is kept rather
    // than replaced.
    if (!xml_.hasError())
        xml_.raiseError(Text::tr("the document has no elements"));
    return false;
}

void XmlDatReader::readDatafile()
{
    // readNextStartElement returns false at </datafile> or on an error, so an error inside a game
    // also ends this loop.
    while (xml_.readNextStartElement()) {
        if (xml_.name() == QLatin1String("header"))
            readHeader();
        else if (xml_.name() == QLatin1String("game") || xml_.name() == QLatin1String("machine"))
            readGame();
        else
            xml_.skipCurrentElement();
    }
    // A document cut short ends in an error here; so does anything after the root element.
    while (!xml_.atEnd() && !xml_.hasError())
        xml_.readNext();
}

void XmlDatReader::readHeader()
{
    // The header's line is the reader's position on entry, at its start tag.
    listing_.headerLine = line();
    while (xml_.readNextStartElement()) {
        const auto name = xml_.name();
        if (name == QLatin1String("name"))
            listing_.name = xml_.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        else if (name == QLatin1String("version"))
            listing_.version = xml_.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        else if (name == QLatin1String("description"))
            listing_.description =
                xml_.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        else
            xml_.skipCurrentElement();
    }
}

void XmlDatReader::readGame()
{
    // Attributes are copied out now, before readNextStartElement moves the reader past the <game>
    // tag.
    const QXmlStreamAttributes attributes = xml_.attributes();
    const QString gameName = attribute(attributes, "name");
    const QString gameSerial = attribute(attributes, "serial");
    while (xml_.readNextStartElement()) {
        if (xml_.name() == QLatin1String("rom"))
            readRom(gameName, gameSerial);
        else
            xml_.skipCurrentElement();
    }
    // The game is counted after its roms, so those roms carry the index of this game.
    ++listing_.games;
}

void XmlDatReader::readRom(const QString &gameName, const QString &gameSerial)
{
    const QXmlStreamAttributes attributes = xml_.attributes();
    DatListingRom rom;
    rom.line = line();
    rom.game = listing_.games;
    rom.gameName = gameName;
    rom.name = attribute(attributes, "name");
    rom.size = attribute(attributes, "size");
    rom.crc = attribute(attributes, "crc");
    rom.md5 = attribute(attributes, "md5");
    rom.sha1 = attribute(attributes, "sha1");
    rom.sha256 = attribute(attributes, "sha256");
    rom.serial = attribute(attributes, "serial");
    if (rom.serial.isEmpty())
        rom.serial = gameSerial;
    // Unlike the text form, only status is read; there is no fallback to flags.
    rom.status = attribute(attributes, "status");
    listing_.roms.append(rom);
    // Moves past </rom>, so any children of a rom are ignored and readGame's loop continues with
    // the next sibling.
    xml_.skipCurrentElement();
}

} // namespace

std::optional<DatProblem> read_xml_dat(const QByteArray &contents, DatListing &listing)
{
    return XmlDatReader(contents, listing).read();
}
