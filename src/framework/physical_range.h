// The values the quantity of a meteorological grid can take, for the grids
// whose formulas fail outside them: an air temperature below absolute zero,
// or a relative humidity below 0, has no saturation or vapour pressure the
// evapotranspiration and the snow's energy balance can take a power or a
// root of (-1e308 deg C made the radiation balance -inf); the upper bounds
// are met by no air on Earth and keep the powers finite. Interpolated inputs
// and grids read from files are held to them alike.
#pragma once

#include <string>

namespace fluvor {

// The inputs of relative humidity, a fraction of saturation (0 to 1).
inline bool IsRelativeHumidityInput(const std::string& name) {
    return name == "air_humidity" || name == "air_humidity_14";
}

struct PhysicalRange {
    double lowest;
    double highest;
    // "is " + quantity in a message: why the value is none.
    const char* quantity;

    bool Holds(double v) const { return v >= lowest && v <= highest; }
};

// The range of the grid of that name; nullptr for a grid without one.
inline const PhysicalRange* PhysicalRangeOf(const std::string& name) {
    static const PhysicalRange kTemperature{-273.15, 100,
                                            "no air temperature: it must lie between -273.15 deg C (absolute zero) "
                                            "and 100 deg C"};
    static const PhysicalRange kHumidity{0, 100,
                                         "no relative humidity: the model takes it as a fraction of saturation (0 to "
                                         "1), which is never negative, and above 100 it would not even be a per cent "
                                         "value"};
    if (name == "temperature" || name == "temperature_14") return &kTemperature;
    if (IsRelativeHumidityInput(name)) return &kHumidity;
    return nullptr;
}

}  // namespace fluvor
