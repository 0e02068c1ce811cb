#pragma once
// The driver's 59 supported models in their seven families, and the supported-models string that
// lists the same models in the same order.
#include <span>
#include <string>

#include "dfw/core/dfwinstrmodel.h"

std::span<const CInstrModelEntry> GetTavrolenDCModelEntries();
// The model names joined by "," with no blanks, in table order.
const std::string& GetTavrolenDCSupportedModelsString();
// Installs the rows as the process's supported-model table (also done when the module loads).
void InstallTavrolenDCModelTable();
