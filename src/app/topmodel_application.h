// The model run of one control file in the program of the TOPMODEL variant
// (fluvorvco64). It builds on the application of the Richards variant: the
// configuration, the meteorological inputs and the forcing models are made
// and stepped by the same code. What differs is kept here: the soil model is
// the TOPMODEL soil model with infiltration excess, there is no unsaturated
// zone, surface routing, silting-up, groundwater or irrigation model, no
// sub-steps, spin-up, external coupling or routing-only mode, and a Ctrl-C
// "cancel now" ends the program through its top-level handler.
//
// Unlike the Richards application, the models of this variant are not all
// made: code here asks whether a model exists only where a failed init can
// leave it missing (the shutdown).
#pragma once

#include <cstdio>
#include <memory>

#include "app/modell_application.h"

namespace fluvor {

class infiltrationsmodellklasse;

class TopmodelApplication : public ModellApplication {
public:
    TopmodelApplication();
    ~TopmodelApplication() override;

    // Builds the models for the control file argv[index]; an int code is
    // thrown after "FATAL: exceptions in ModellApplication::init() caught!".
    void init(DiagWriter* writer, int argc, char** argv, int index);
    // The time loop; 0 after a normal end, 99 after "cancel with next
    // interval". 98 is thrown after "cancel now".
    int run() override;
    // Flushes the buffers, lets the models write the storage file (routing
    // first, then the soil model and the snow model) and removes them.
    void ClearMemory() override;

    std::unique_ptr<infiltrationsmodellklasse> soil;

private:
    void Build(DiagWriter* writer, int argc, char** argv, int index);
    // Ends the start with exit code 2 when the snow model runs dynamic
    // glaciers, which the TOPMODEL soil model cannot route.
    void RefuseDynamicGlaciers();
    void Step();
    // The Ctrl-C menu, shown when the pending action is 1.
    void CtrlCMenu();
    void CancelWithNextStep();
    void EndRunWithThisStep(bool withDataAssimilation) override;
    // Every buffer of this variant's models (there is no data assimilation
    // buffer to flush).
    void FlushAll(bool withDataAssimilation) override;
    // The statistics rows of a run that ends with a failure.
    void FlushAfterFailure() noexcept;
    void TearDown();
};

// One word of at most 300 characters from the stream as a menu choice:
// a number 0 to 3; anything else (no number, out of range, end of input) is 0.
int ReadTopmodelMenuChoice(std::FILE* in);

// main of fluvorvco64.
int TopmodelProgramMain(int argc, char** argv);

}  // namespace fluvor
