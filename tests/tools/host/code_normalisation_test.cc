// The clean-up of extract cells that the CSV input of velmar group, group_frame in Python and
// the page of velmar serve share: one table of cells, as analysts' extracts and spreadsheets
// write them, and what each is sent as.
#include "host/code_normalisation.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using velmar::host::NormaliseValue;

struct Cell {
  const char* item;
  const char* cell;
  const char* sent;
};

TEST(CodeNormalisation, CellsAreSentAsTheReferenceTablesWriteThem) {
  const Cell cells[] = {
      // Spaces around a cell, never inside it.
      {"Age", " 78 ", "78"},
      {"Age", "\t78", "78"},
      {"MAINSPEF", "3 00", "3 00"},
      {"Age", "   ", ""},
      // A whole number with a zero fraction, as spreadsheets and pandas write numbers.
      {"Age", "82.0", "82"},
      {"Age", " 82.00 ", "82"},
      {"EpiDur", "-3.0", "-3"},
      {"Age", "+7.0", "+7"},
      {"Age", "01.0", "01"},
      {"Age", "82.5", "82.5"},
      {"Age", "82.", "82."},
      {"Age", ".0", ".0"},
      {"Age", "8.2e1", "8.2e1"},
      {"PerWt", "3.000", "3"},
      {"SEX", "1.0.0", "1.0.0"},
      {"PROCODET", "RXX", "RXX"},
      {"PROCODET", "rxx", "rxx"},  // only codes change case
      // Codes: dots out, capitals, the filler of a three-character ICD-10 code.
      {"Diagnosis", " s72.0 ", "S720"},
      {"Diagnosis", "I10", "I10X"},
      {"Diagnosis", "I10-", "I10X"},
      {"Diagnosis", "i10x", "I10X"},
      {"Diagnosis", "I10.0", "I100"},
      {"Diagnosis", "W37.1", "W371"},
      {"Diagnosis", "A0", "A0"},
      {"Diagnosis", "12.0", "120"},  // a code keeps its digits: it is no number
      {"Procedure", "w37.1", "W371"},
      {"Procedure", "K40", "K40"},  // the filler is ICD-10's only
      {"Procedure", " . ", ""},
  };
  for (const Cell& c : cells) {
    EXPECT_EQ(NormaliseValue(c.item, c.cell), c.sent) << c.item << " \"" << c.cell << "\"";
  }
}

}  // namespace
