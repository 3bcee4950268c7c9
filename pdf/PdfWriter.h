// The file layout of a finished document (header, objects, cross-reference table, trailer)
// and the value texts the layout and the page content share. Never through a locale.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/PdfObjects.h"
#include "raster/core/PxStream.h"

namespace pdf {

// ---- value texts ----
// A 32-bit float: the integer when whole, else the integer part and the shortest run of
// fraction digits that holds the float's value; a whole number exactly.
std::string NumberText(float Value);
std::string NumberText(const TPdfNumericObject& Number);
// Bytes "(", ")", "\", CR, LF, tab, backspace and form feed escaped with a backslash.
std::string EscapedStringText(std::string_view Text);
// Without surrounding blanks and control characters; inner blanks as "#20".
std::string NameText(std::string_view Name);
// "D:" and 14 digits of the local date and time.
std::string DateText(const std::tm& Time);
// Rounded to hundredths (halves away from zero), shortest form, "." as the point.
std::string ContentNumberText(double Value);
// A colour with red in the lowest byte: red, green and blue / 255 as content numbers.
std::string ColorText(int32_t Color);

// Writes the document at Dest's position: every indirect object not marked deleted gets
// its final number (references are translated while writing), then the cross-reference
// table and the trailer naming Root and Info. Raises EPdfError when a position does not
// fit the table's ten digits; errors of Dest propagate.
void WritePdfDocument(raster::TPxStream& Dest, std::vector<TPdfObjectPtr>& IndirectObjects, const TPdfObject& Root,
                      const TPdfObject& Info);

}  // namespace pdf
