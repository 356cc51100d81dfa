/*
 * Builds the table of commands by passing one CommandTable through each group's add function. A
 * new group's commands can be called only once its add function is called here as well.
 */
#include "app/commands/commands.hpp"

namespace ombrel_lib {

CommandTable command_table() {
    CommandTable table;
    add_shell_commands(table);
    add_update_commands(table);
    add_ingredient_commands(table);
    add_exchange_commands(table);
    add_formulation_commands(table);
    add_qorcoded_commands(table);
    add_hazard_commands(table);
    add_storage_commands(table);
    add_recipe_commands(table);
    add_studies_commands(table);
    add_text_export_commands(table);
    add_ballistics_commands(table);
    add_datasheet_commands(table);
    add_erosive_commands(table);
    add_batch_commands(table);
    add_siblings_commands(table);
    return table;
}

}  // namespace ombrel_lib
