#include "routing/description_values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "framework/diag_writer.h"

namespace fluvor {

namespace {

constexpr int kDescriptionValueError = 17;

[[noreturn]] void Refuse(DiagWriter* writer, const std::string& place, const std::string& what,
                         const std::string& problem) {
    if (writer != nullptr) {
        *writer << "FATAL: ";
        if (!place.empty()) *writer << place << ": ";
        *writer << what << " " << problem << "[end-entry]";
    }
    throw kDescriptionValueError;
}

}  // namespace

DescriptionNumber ReadDescriptionNumber(const std::string& text, std::size_t at, double& value, std::size_t& end,
                                        std::string& found) {
    end = at;
    if (at >= text.size()) return DescriptionNumber::kNone;
    const char* start = text.c_str() + at;
    char* stop = nullptr;
    const double v = std::strtod(start, &stop);
    if (stop != start && std::isfinite(v)) {
        value = v;
        end = static_cast<std::size_t>(stop - text.c_str());
        return DescriptionNumber::kFinite;
    }
    if (stop != start) end = static_cast<std::size_t>(stop - text.c_str());
    const std::size_t b = std::min(text.find_first_not_of(" \t", at), text.size());
    found = text.substr(b, std::min(text.find_first_of(" \t;,)", b), text.size()) - b);
    return stop != start ? DescriptionNumber::kNotFinite : DescriptionNumber::kNone;
}

std::size_t NextEntryStart(const std::string& text, std::size_t from) {
    std::size_t next = text.size();
    for (const char* key : {"TG", "OL", "SUMTRIB", "ZL", "AL", "SP"}) next = std::min(next, text.find(key, from));
    return next;
}

std::string ShortNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

void RefuseDescriptionWord(DiagWriter* writer, const std::string& place, const std::string& what,
                           const std::string& found) {
    Refuse(writer, place, what, "\"" + found + "\" is no finite number");
}

void RefuseDescriptionValue(DiagWriter* writer, const std::string& place, const std::string& what, double value,
                            const std::string& problem) {
    Refuse(writer, place, what, ShortNumber(value) + " " + problem);
}

}  // namespace fluvor
