#pragma once

#include <QString>
#include <functional>
#include <nlohmann/json.hpp>

namespace rtl {

struct JsonWriterOptions {
    // Characters below 32 as \b \t \n \f \r or \uXXXX; when off they are written as they are.
    bool escapeControlChars = false;
    // Every UTF-16 code unit from 128 up as \uXXXX; when off such characters are written as they are.
    bool escapeNonAscii = false;
    // Writes a floating-point number (number_float); when empty, the shortest text that reads back the same.
    std::function<QString(double)> floatWriter;
};

// The compact JSON text of a value: members in insertion order, no blanks or line breaks. In every string
// '"', '\' and '/' are escaped; with both escape options on the text is pure ASCII. Integers are plain
// decimal digits. Binary values cannot be written (rtl::EConvertError).
QString JsonText(const nlohmann::ordered_json& value, const JsonWriterOptions& options = {});

} // namespace rtl
