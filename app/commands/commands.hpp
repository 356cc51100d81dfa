#pragma once
#include "app/platform/dispatcher.hpp"

// Each subsystem adds its commands to the table; a command is in the table only once its handler exists.
namespace ombrel_lib {

void add_shell_commands(CommandTable& table);
// Software updates.
void add_update_commands(CommandTable& table);
// The ingredient catalogue and the user's custom ingredients.
void add_ingredient_commands(CommandTable& table);
void add_exchange_commands(CommandTable& table);
// The solve, and the preset propellants the page starts recipes from.
void add_formulation_commands(CommandTable& table);
// QORCODED ingredient files: the import and the records.
void add_qorcoded_commands(CommandTable& table);
// The recipe's hazard flags.
void add_hazard_commands(CommandTable& table);
// Settings and ingredient prices.
void add_storage_commands(CommandTable& table);
// Recipe files and My propellants.
void add_recipe_commands(CommandTable& table);
// Sweeps, two-ingredient maps and the best share of one ingredient.
void add_studies_commands(CommandTable& table);
// Texts the page made, saved where the user chooses.
void add_text_export_commands(CommandTable& table);
// Burn-rate fits, Kn design, Kn pressures and port mass flux.
void add_ballistics_commands(CommandTable& table);
// The PDF data sheet.
void add_datasheet_commands(CommandTable& table);
// The erosive field and method registries, the field help pages.
void add_erosive_commands(CommandTable& table);
// The batch log, shared batch documents and printing the batch sheet.
void add_batch_commands(CommandTable& table);

// Propellant files for Brakel, BurnSim 4 and openMotor.
void add_siblings_commands(CommandTable& table);

// Every command of the program.
CommandTable command_table();

}  // namespace ombrel_lib
