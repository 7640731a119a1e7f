#pragma once

#include "cartridge/dat_file.h"
#include "cartridge/dat_listing.h"

#include <QByteArray>
#include <optional>

// Reads a DAT in Logiqx XML, the form No-Intro's own downloads take:
//   <datafile><header><name>..</name><version>..</version></header>
//     <game name=".."><rom name=".." size=".." crc=".." md5=".." sha1=".." sha256=".."
//                          serial=".." status=".."/></game> ...</datafile>
// (MAME-style <machine> elements are read as games). Elements and attributes it does not know
// are passed over. Nothing, with `listing` filled, when the document is well-formed XML of that
// shape; otherwise the line and the reason. A document that declares entities is refused: a
// DAT has no use for them, and expanding them can take any amount of memory.
std::optional<DatProblem> read_xml_dat(const QByteArray &contents, DatListing &listing);
