#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "cartridge/save_type.h"

// The sizes and save types the tool accepts on its command line. Sizes are those the window's
// settings panel offers, so the tool moves nothing the window could not.

enum class SizeKind { Rom, Save };

// Reads a size: bytes in decimal ("12582912") or hexadecimal ("0xC00000"), or a number with one
// of the units MiB, KiB, Mbit, Kbit, with or without a space ("12MiB", "96 Mbit", "256Kbit";
// any letter case), or, for a save size, the panel's name "32 K" (with its space: kibibytes).
// Nothing when the text is no size of that kind or does not fit 31 bits. Whether the panel has
// a row for it is a separate question (has_size_row).
std::optional<int32_t> parse_size(const QString &text, SizeKind kind);

// For a number with a bare M or K ("32M", "32k"; any but the panel's "32 K" of a save size):
// the refusal that names both readings, "32M is ambiguous: 32 MiB (256 Mbit) or 32 Mbit
// (4 MiB)? Write 32MiB or 32Mbit." Empty for any other text.
QString ambiguous_size_message(const QString &text, SizeKind kind);

// True when the panel's list of that kind has a row of `bytes`.
bool has_size_row(int32_t bytes, SizeKind kind);

// The panel's rows, by name: "2 Mbit, 32 Mbit, ..." or "2 K, 4 K, ..." (K: kibibytes).
QString size_row_names(SizeKind kind);

// "sram", "eep", "flashram" (also "fram", as the Info report calls it); any letter case.
std::optional<SaveType> parse_save_type(const QString &text);
