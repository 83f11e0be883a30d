// Where the routed water of every sub-basin goes: the tables the routing model
// builds from its routing descriptions and the irrigation model reads. All
// arrays are indexed from 1 by sub-basin index (1..nSub); the routing model owns
// them.
#pragma once

namespace fluvor {

struct RoutingTarget {
    // Sub-basin index of every tributary in the order the descriptions name
    // them (2 x nSub + 1 entries); ends at the first entry below 1.
    int* tributaryOrder = nullptr;
    // Index of the sub-basin that receives a tributary; 0 for one that drains
    // nowhere.
    int* receiver = nullptr;
    // Routing element (description number) of a sub-basin with a description; 0
    // for one without.
    int* element = nullptr;
};

}  // namespace fluvor
