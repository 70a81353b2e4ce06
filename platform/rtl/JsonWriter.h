#pragma once

#include <QString>
#include <QStringView>
#include <nlohmann/json.hpp>
#include <string>

namespace rtl {

struct JsonWriterOptions {
    // Characters below 32 as \b \t \n \f \r or \uXXXX; when off they are written as they are.
    bool escapeControlChars = false;
    // Every UTF-16 code unit from 128 up as \uXXXX; when off such characters are written as they are.
    bool escapeNonAscii = false;
    // Appends the UTF-8 text of a floating-point number (number_float) to out; when null, the shortest
    // text that reads back the same.
    void (*floatWriter)(double value, std::string& out) = nullptr;
};

// The compact JSON text of a value: members in insertion order, no blanks or line breaks. In every string
// '"', '\' and '/' are escaped; with both escape options on the text is pure ASCII. Integers are plain
// decimal digits. Binary values cannot be written (rtl::EConvertError).
QString JsonText(const nlohmann::ordered_json& value, const JsonWriterOptions& options = {});

// The UTF-8 of a text, for a string value of a document (as QString::toStdString has it); a text of
// ASCII characters only is copied straight from its UTF-16.
std::string JsonString(QStringView text);

} // namespace rtl
