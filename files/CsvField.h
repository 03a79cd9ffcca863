#pragma once
// One field of a CSV line, the same for every CSV the console writes.
//
// Quoting follows RFC 4180: a field holding a comma, a quote, CR or LF is put in quotes, its
// quotes doubled; any other field is written as it is.
//
// Text that comes from outside the console (the device's bytes, names and paths the user typed,
// the system's words) may begin with a character that makes a spreadsheet take the cell for a
// formula: = + - @, and TAB or CR before one of them. Such a text is written quoted, with a
// single quote in front inside the quotes ("'=1+2"), which spreadsheets read as text. What the
// console writes itself (times, counts, measured values, negative ones too) stays as it is, so
// that numbers stay numbers.

#include <QString>

namespace files {

// A field the console makes itself: quoted when it must be.
QString CsvField(const QString& field);
// A field of text from outside: as CsvField, and kept from being read as a formula.
QString CsvTextField(const QString& text);

}  // namespace files
