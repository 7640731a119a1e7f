#pragma once

#include "cartridge/dat_file.h"
#include "cartridge/dat_listing.h"

#include <QString>
#include <optional>

// Reads a DAT in the clrmamepro text form:
//   clrmamepro ( name "Nintendo - Nintendo 64" version "20260801" )
//   game ( name "Name (USA)" rom ( name "Name (USA).z64" size 123 crc 89ABCDEF md5 ..
//          sha1 .. serial "NGEE" ) )
// Blocks it does not know (resource, emulator, ...) and keys it does not know are passed over;
// `flags` or `status` carry baddump and nodump. Nothing, with `listing` filled, when every
// block is well formed; otherwise the line and the reason.
std::optional<DatProblem> read_text_dat(const QString &text, DatListing &listing);
