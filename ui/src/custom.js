// The user's own ingredients on the Formulation page: the dialog that creates, edits and deletes one,
// and the import of a QORCODED file with the note that reports it.

import { removeRecipeLines } from './store.js';
import { callCommand } from './bridge.js';
import { $, el, errText, fmt, showError } from './frame.js';
import { addIngredient, renderRecipe, scheduleSolve } from './formulation.js';
import { loadLibrary, renderPicker } from './picker.js';

let editingId = null; // the custom ingredient open in the dialog, or null for a new one
let deleteArmed = false; // Delete asks for a second click

export function wireIngredientDialog() {
  $('btn-new-ingredient').addEventListener('click', () => openIngredientDialog(null));
  $('btn-import-ingredients').addEventListener('click', importIngredients);
  $('ing-cancel').addEventListener('click', closeIngredientDialog);
  $('ing-form').addEventListener('submit', saveIngredient);
  $('ing-delete').addEventListener('click', deleteIngredient);
}

export function openIngredientDialog(entry) {
  editingId = entry ? entry.index : null;
  deleteArmed = false;
  $('ing-title').textContent = entry ? 'Edit ingredient' : 'New ingredient';
  $('ing-name').value = entry?.name ?? '';
  $('ing-formula').value = entry?.formula ?? '';
  $('ing-dhf').value = entry ? String(entry.dhf_cal_g ?? '') : '';
  $('ing-density').value = entry ? String(entry.density_g_cc ?? '') : '';
  showCategory(entry ? entry.category : 'Fuel');
  const remove = $('ing-delete');
  remove.hidden = !entry;
  remove.textContent = 'Delete';
  showIngredientError('');
  const dialog = $('ing-dialog');
  if (dialog.open) return;
  if (typeof dialog.showModal === 'function') dialog.showModal();
  else dialog.setAttribute('open', '');
}

// The eight categories a new ingredient of one's own takes, and, while an ingredient is edited whose
// stored category is none of them (an import can give Explosive, Monopropellant or Air), that one as
// well: saving must keep it, and with it what the hazard rules make of it.
function showCategory(category) {
  const select = $('ing-category');
  for (const option of [...select.options]) if (option.dataset.stored !== undefined) option.remove();
  if (typeof category === 'string' && category !== '' && ![...select.options].some((option) => option.value === category)) {
    select.append(el('option', { value: category, 'data-stored': '' }, category));
  }
  select.value = category;
}

function closeIngredientDialog() {
  const dialog = $('ing-dialog');
  if (typeof dialog.close === 'function') dialog.close();
  else dialog.removeAttribute('open');
}

function showIngredientError(message) {
  const line = $('ing-error');
  line.textContent = message;
  line.hidden = !message;
}

// Runs only once the form's own checks have passed: required fields, numbers, a density not below 0.
async function saveIngredient(event) {
  event.preventDefault();
  const creating = editingId === null;
  const input = {
    id: editingId,
    name: $('ing-name').value,
    formula: $('ing-formula').value,
    dhf_cal_g: Number($('ing-dhf').value),
    density_g_cc: Number($('ing-density').value),
    category: $('ing-category').value,
  };
  let id;
  try {
    id = await callCommand('save_custom_ingredient', { input });
  } catch (error) {
    showIngredientError(errText(error));
    return;
  }
  closeIngredientDialog();
  await reloadLibrary();
  if (creating) {
    addIngredient(id);
  } else {
    renderRecipe();
    scheduleSolve();
  }
}

async function deleteIngredient() {
  if (!deleteArmed) {
    deleteArmed = true;
    $('ing-delete').textContent = 'Click again to delete';
    return;
  }
  const id = editingId;
  try {
    await callCommand('delete_custom_ingredient', { id });
  } catch (error) {
    showIngredientError(errText(error));
    return;
  }
  removeRecipeLines((line) => line.index === id);
  closeIngredientDialog();
  await reloadLibrary();
  renderRecipe();
  scheduleSolve();
}

// After a change to the user's ingredients; a failed reload keeps the list as it was.
async function reloadLibrary() {
  try {
    await loadLibrary();
    renderPicker();
  } catch (error) {
    showError(errText(error));
  }
}

async function importIngredients() {
  const button = $('btn-import-ingredients');
  const note = $('import-note');
  button.disabled = true;
  try {
    const report = await callCommand('import_qorcoded');
    if (report === null) return; // cancelled: the note stays as it was
    note.textContent = importSummary(report);
    note.title = report.skipped.slice(0, 30).join('\n');
    note.className = 'muted small';
    note.hidden = false;
    await reloadLibrary();
  } catch (error) {
    note.textContent = errText(error);
    note.title = '';
    note.className = 'error small';
    note.hidden = false;
  } finally {
    button.disabled = false;
  }
}

function importSummary(report) {
  const count = (n) => fmt(n, 0);
  const sentences = [
    report.added > 0
      ? `Imported ${count(report.added)} ${report.added === 1 ? 'ingredient' : 'ingredients'}.`
      : 'Nothing new to import.',
  ];
  if (report.already_present > 0) sentences.push(`${count(report.already_present)} already in the library.`);
  if (report.renamed.length > 0) {
    sentences.push(`${count(report.renamed.length)} differ from the built-in and were added as "(imported)".`);
  }
  if (report.skipped.length > 0) sentences.push(`${count(report.skipped.length)} skipped (hover for details).`);
  return sentences.join(' ');
}
