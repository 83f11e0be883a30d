// The classes of the objects a run is made of, declared for the headers that
// hold them by pointer.
#pragma once

namespace fluvor {

class DiagWriter;
class GridTable;
class defaultini;
class tracer_ini_class;
class meteointerpol;
class precicorrclass;
class RegionalSuperposition;
class expokorrklasse;
class verdunstungsmodellklasse;
class schneemodellklasse;
class interzeptionsmodellklasse;
class siltingupclass;
class unsatzonmodellklasse;
class surfaceroutingclass;
class irrigationclass;
class gwflowclass;
class abflussmodellklasse;
class SpecialOutputClass;
class data_assimilation;
class RiverLink;
class teilmodellklasse;
struct StatisticsRegistryEntry;
struct TracerSpec;

}  // namespace fluvor
