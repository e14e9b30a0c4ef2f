// Clean-up of the cells of analysts' extracts before they are sent: spaces around a cell and
// the zero fraction spreadsheets and pandas give whole numbers ("82.0"), and diagnosis and
// procedure codes as extracts write them ("S72.0", "s720", "I10", "I10-") put into the form
// the reference tables hold ("S720", "I10X"). The CSV input of velmar group, group_frame in
// Python and the page of velmar serve all clean cells with these functions.
#pragma once

#include <string>
#include <string_view>

namespace velmar::host {

// `cell` as it is sent: spaces and tabs at either end removed, and a whole number written
// with a zero fraction (an optional sign, digits, "." and zeros: "82.0", "-3.00") written
// without it ("82", "-3"). Anything else is returned as it stands ("82.5", "K40.1", "82.").
// The result is a part of `cell`.
std::string_view NormaliseCell(std::string_view cell);

// Whether `item` holds codes that NormaliseCode cleans: "Diagnosis" (ICD-10) and
// "Procedure" (OPCS-4).
bool IsCodeItem(std::string_view item);

// The code of `item` written as the reference tables write it:
//   1. spaces and tabs at either end removed;
//   2. every "." removed;
//   3. a to z upper-cased (other bytes unchanged);
//   4. for "Diagnosis" only: an ICD-10 category without a fourth character (a letter and
//      two digits), alone or followed by the filler "-" or "X", is written with the filler
//      "X", as the reference tables write it ("I10", "I10-" and "I10X" become "I10X").
// Any other item's value is returned as it stands. The result may be empty.
std::string NormaliseCode(std::string_view item, std::string_view value);

// A value of `item` as the hosts send it when they clean cells: NormaliseCell, then, for a
// code item, NormaliseCode. The result may be empty (the cell is then not sent).
std::string NormaliseValue(std::string_view item, std::string_view value);

// NormaliseValue without a string of its own: the result is a part of `value`, or of
// `scratch` when it had to be rewritten (a code). Valid until either changes.
std::string_view NormaliseValueIn(std::string_view item, std::string_view value, std::string& scratch);

}  // namespace velmar::host
