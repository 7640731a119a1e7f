#pragma once

#include <QString>
#include <QStringView>
#include <QVector>
#include <cstdint>
#include <optional>

// The 4-character game code of an N64 cartridge ("NGEE": media type N, game id GE, region
// letter E), packed as the header's bytes 0x3B..0x3E are, first character in the most
// significant byte.

// The code written as 4 ASCII letters or digits, kept as written (a header may hold a lower-case
// letter, and the code is compared byte for byte); nothing for anything else.
std::optional<uint32_t> game_code_from_text(QStringView text);

// The codes a catalogue serial names, in the order written: "NGEE", "NUS-NGEE-USA",
// "NUS-NTEP-(EUR,AUS)", "NUS-ND3J-JPN (RZ008-J1)", or several of them separated by commas.
QVector<uint32_t> game_codes_in_serial(const QString &serial);

// "NGEE" for 0x4E474545.
QString game_code_text(uint32_t code);
