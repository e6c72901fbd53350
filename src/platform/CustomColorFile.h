#pragma once
// The colour dialog's custom colours kept in a text file: CR LF lines "ColorA=" to "ColorP="
// with the colour value 0x00BBGGRR in (at least) six upper-case hex digits. A slot without a
// line is unset.

#include "platform/UserPrompts.h"

#include <QString>

namespace CustomColorFile {

// The list from the file; all slots unset when the file does not exist. Lines that are not
// a known key with a hex value that fits 32 bits are passed over.
UserPrompts::CustomColors load(const QString& path);
// Writes one line per set slot (an empty file when none is set). Raises EFCreateError
// "<path>が作成できません" when the file cannot be written.
void save(const QString& path, const UserPrompts::CustomColors& colors);

} // namespace CustomColorFile
