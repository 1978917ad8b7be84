// The tone-mapping settings packet: one definition of its element names, the
// ToneSettings slot each element carries and how the value is printed. The
// engine's settings files and the imaging library's TIFF writer both include
// this header, so a file written by one is read by the other. Header only,
// no link dependency.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vm::tonexmp {

constexpr const char* kNamespace = "http://www.velumetric.com/tone_mapping_settings";
constexpr const char* kVersion = "2.5";
constexpr const char* kMethodElement = "Method";
constexpr const char* kMethodNames[3] = {"", "Local Detail", "Global Tone"};

// Stored smoothing value 0..4 (0 = strongest); the one-word texts are padded
// to eight characters and written with their blanks.
constexpr const char* kSmoothingTexts[5] = {"Very High", "High    ", "Medium  ", "Low     ", "Very Low"};

enum class Kind {
    Integer,    // the slot value, %d
    ClipPercent,  // clip parameter P 0..100000 written as P * 0.00005 (percent), %f
    GammaValue,   // gamma slider position written as 2^((50 - s) / 50), %f
    SmoothingText,  // stored smoothing value as one of kSmoothingTexts
};

struct Element {
    const char* name;
    int slot;
    Kind kind;
    int32_t lo, hi;  // range of the slot value (the control's range)
};

// In packet order.
constexpr Element kLocalDetail[] = {
    {"Strength", 1, Kind::Integer, 1, 100},
    {"ColorSaturation", 2, Kind::Integer, 0, 100},
    {"Luminosity", 0, Kind::Integer, -10, 10},
    {"WhiteClip", 3, Kind::ClipPercent, 0, 100000},
    {"BlackClip", 4, Kind::ClipPercent, 0, 100000},
    {"Smoothing", 5, Kind::SmoothingText, 0, 4},
    {"Microcontrast", 6, Kind::Integer, -10, 10},
    {"Microsmoothing", 7, Kind::Integer, 0, 30},
    {"Gamma", 8, Kind::GammaValue, 0, 125},
    {"HighlightsSmoothing", 9, Kind::Integer, 0, 100},
    {"ShadowsSmoothing", 10, Kind::Integer, 0, 100},
    {"ShadowsClipping", 11, Kind::Integer, 0, 100},
    {"ColorTemperature", 12, Kind::Integer, -10, 10},
    {"SaturationHighlights", 13, Kind::Integer, -10, 10},
    {"SaturationShadows", 14, Kind::Integer, -10, 10},
};

constexpr Element kGlobalTone[] = {
    {"Brightness", 0, Kind::Integer, -10, 10},
    {"Compression", 1, Kind::Integer, -10, 10},
    {"Contrast", 2, Kind::Integer, -10, 10},
    {"WhiteClip", 3, Kind::ClipPercent, 0, 100000},
    {"BlackClip", 4, Kind::ClipPercent, 0, 100000},
    {"ColorTemperature", 12, Kind::Integer, -10, 10},
    {"Saturation", 13, Kind::Integer, -10, 10},
};

struct ElementList {
    const Element* first;
    int count;
};

inline ElementList elementsOf(int32_t method) {
    if (method == 1) return {kLocalDetail, static_cast<int>(sizeof kLocalDetail / sizeof kLocalDetail[0])};
    if (method == 2) return {kGlobalTone, static_cast<int>(sizeof kGlobalTone / sizeof kGlobalTone[0])};
    return {nullptr, 0};
}

inline double gammaFromPosition(int32_t position) { return std::exp(std::log(2.0) * (50.0 - position) / 50.0); }

// The element's value text for one ToneSettings array.
inline std::string valueText(const Element& e, const int32_t* settings) {
    char text[64];
    const int32_t v = settings[e.slot];
    switch (e.kind) {
        case Kind::Integer:
            std::snprintf(text, sizeof text, "%d", v);
            break;
        case Kind::ClipPercent:
            std::snprintf(text, sizeof text, "%f", v * 0.00005);
            break;
        case Kind::GammaValue:
            std::snprintf(text, sizeof text, "%f", gammaFromPosition(v));
            break;
        case Kind::SmoothingText:
            std::snprintf(text, sizeof text, "%s", kSmoothingTexts[v < 0 ? 0 : (v > 4 ? 4 : v)]);
            break;
    }
    return text;
}

inline void appendElement(std::string& out, const char* name, const std::string& value) {
    out += "<vmtm:";
    out += name;
    out += '>';
    out += value;
    out += "</vmtm:";
    out += name;
    out += ">\n";
}

// The whole packet; a method other than 1 and 2 gives the frame and the
// version line only.
inline std::string packet(int32_t method, const int32_t* settings) {
    std::string out;
    out += "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n";
    out += "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n\n";
    out += "<rdf:Description rdf:about=''\n";
    out += std::string("xmlns:vmtm='") + kNamespace + "'>\n";
    appendElement(out, "Version", kVersion);
    const ElementList list = elementsOf(method);
    if (list.count > 0) {
        appendElement(out, kMethodElement, kMethodNames[method]);
        for (int i = 0; i < list.count; ++i) appendElement(out, list.first[i].name, valueText(list.first[i], settings));
    }
    out += "</rdf:Description>\n\n";
    out += "</rdf:RDF>\n";
    out += "</x:xmpmeta>\n";
    return out;
}

}  // namespace vm::tonexmp
