// Clean-up of diagnosis and procedure codes as analysts' extracts write them ("S72.0",
// "s720", "I10", "I10-") into the form the reference tables hold ("S720", "I10X").
#pragma once

#include <string>
#include <string_view>

namespace velmar::host {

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

}  // namespace velmar::host
