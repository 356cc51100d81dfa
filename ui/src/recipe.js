// Keeping recipes: the current recipe's identity in the shared propellant library and the places it is
// stored (its homes), the recipe document built from every view and loaded back into them, the state as
// last saved, and the question about unsaved work before New, Open, loading another recipe or closing.
// The header's New, Open… and Save menu and the "Save your work?" dialog are wired here.

import { setRecipe, shared } from './store.js';
import { callCommand } from './bridge.js';
import {
  $, callView, errText, pcPsi, pePsi, setPc, setPe, setStatus, showError, today, wireMenu,
} from './frame.js';
import {
  BONDING_NONE, EFF_PAGES, fromFormulation, legacyOverride, renderRecipe, runSolve, setCstarOverride, setRoles,
  updateModelSummary,
} from './formulation.js';
import { loadLibrary, renderPicker } from './picker.js';
import { pinHistory, pinned } from './properties.js';
import { erosiveSets, loadSets } from './methods.js';
import {
  applyKnSettings, burn, burnRow, clearBurnTests, fitBurn, knSettings, renderBurn, restoreBurnTests, setBurnUnits,
} from './burn.js';
import { LIVE_LAW, clearLaws, fromLaws, loadLaws } from './laws.js';
import { applyBatchSettings, batchSettings } from './batch.js';
import { applyCureSettings, cureSettings } from './cure.js';
import { passOver } from './startup.js';

// ---- Identity and homes -------------------------------------------------------------------------------

let recipeId = null; // the propellant id in the shared library, or null while the recipe has none
let recipeRevision = 0;
let recipeExportHash = ''; // export hash of the propellant as last published
let recipeHomes = []; // "file:…", "shelf:…" and "preset:…" keys of the places the recipe is stored
let savedState = null; // the compact document text as last saved, loaded or started; null until start-up ends
let saveAnswer = null; // resolves the open "Save your work?" dialog's question

// What other views read of this one's state; they change it only through this module's functions.
export const fromRecipe = Object.freeze({
  get recipeId() {
    return recipeId;
  },
  get recipeRevision() {
    return recipeRevision;
  },
  get recipeExportHash() {
    return recipeExportHash;
  },
  get recipeHomes() {
    return recipeHomes;
  },
});

const COPY_NOTE =
  ' It is a copy, so it will publish to Brakel as a new propellant; the original keeps its own place in the library.';
const NOT_A_RECIPE = 'This file is not a Ombrel recipe.';
// The document keys of cards that may not be on this page (the BurnSim card): while one is missing, the value a
// loaded document carried is written back unchanged, so opening and saving a recipe loses nothing.
let recipeCarried = {};

// "vmp_" and 24 lowercase hexadecimal digits from the platform's random source.
export function newRecipeId() {
  const bytes = crypto.getRandomValues(new Uint8Array(12));
  return `vmp_${Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('')}`;
}

// 32-bit FNV-1a over the text's UTF-16 code units, as 8 lowercase hexadecimal digits.
export function exportHash(text) {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash.toString(16).padStart(8, '0');
}

export function shelfHome(name) {
  return `shelf:${String(name).trim().toUpperCase()}`;
}

// The places the recipe is now stored, as the view that stored or opened it knows them.
export function setRecipeHomes(homes) {
  recipeHomes = homes;
}

// The recipe's identity in the shared library once a publication of it is written.
export function setRecipeIdentity(id, revision, exportHash) {
  recipeId = id;
  recipeRevision = revision;
  recipeExportHash = exportHash;
}

export function clearRecipeIdentity() {
  recipeHomes = [];
  recipeId = null;
  recipeRevision = 0;
  recipeExportHash = '';
}

// A copy is a new propellant: it keeps nothing of the original's identity or places.
function becomeCopy() {
  clearRecipeIdentity();
}

// ---- Reading a document's values -------------------------------------------------------------------

export function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// A number, or a text that reads as one; anything else is NaN.
export function docNumber(value) {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Number(value);
  return NaN;
}

// The value when it reads as a number above 0, else null.
function positiveNumber(value) {
  const number = docNumber(value);
  return Number.isFinite(number) && number > 0 ? number : null;
}

function textOr(value, fallback = '') {
  return typeof value === 'string' ? value : fallback;
}

// The identity a document carries: an id (trimmed, at most 64 characters) or none.
function readIdentity(doc) {
  if (typeof doc.id !== 'string' || doc.id.trim() === '') return { id: null, revision: 0, exportHash: '' };
  const revision = positiveNumber(doc.revision);
  return {
    id: Array.from(doc.id.trim()).slice(0, 64).join(''),
    revision: revision === null ? 1 : Math.trunc(revision),
    exportHash: textOr(doc.export_hash),
  };
}

function readRoles(roles) {
  if (!isObject(roles)) return { binder: '', bonding: '' };
  let bonding = '';
  if (roles.bonding_agent !== undefined) bonding = textOr(roles.bonding_agent);
  else if (roles.no_bonding_agent === true) bonding = BONDING_NONE;
  return { binder: textOr(roles.binder), bonding };
}

// Per property key, its earlier values: lists only, entries with a finite numeric value, the last 50.
// The keys come from the file, so the map has no prototype and "__proto__" is an ordinary key.
const PROPERTY_HISTORY_LIMIT = 50;

function readPropertyHistory(history) {
  const kept = Object.create(null);
  if (!isObject(history)) return kept;
  for (const [key, list] of Object.entries(history)) {
    if (!Array.isArray(list)) continue;
    const entries = list.filter((entry) => isObject(entry) && typeof entry.value === 'number' && Number.isFinite(entry.value));
    if (entries.length) kept[key] = entries.slice(-PROPERTY_HISTORY_LIMIT);
  }
  return kept;
}

function readEfficiency(efficiency) {
  const from = isObject(efficiency) ? efficiency : {};
  const text = (value) => String(value);
  const cstar = positiveNumber(from.cstar);
  const nozzle = positiveNumber(from.nozzle);
  const angle = positiveNumber(from.half_angle);
  return {
    cstar: cstar === null ? '100' : text(from.cstar).trim(),
    nozzle: nozzle === null ? '100' : text(from.nozzle).trim(),
    half_angle: angle === null ? '' : text(from.half_angle).trim(),
  };
}

// The Burn Rate page's part. An older document without "cstar_override" kept the page's own c*
// efficiency only when the page was estimating pressures from Kn and that efficiency differed from the
// Formulation page's (`formulationPct`, as just read).
function readBurnTests(saved, formulationPct) {
  const from = isObject(saved) ? saved : {};
  const mode = from.mode === 'kn' ? 'kn' : 'measured';
  const efficiency = positiveNumber(from.cstar_efficiency) ?? 95;
  return {
    units: from.units === 'si' ? 'si' : 'imperial',
    mode,
    grain: from.grain === 'end' ? 'end' : 'bates',
    cstar_efficiency: efficiency,
    cstar_override:
      typeof from.cstar_override === 'boolean'
        ? from.cstar_override
        : legacyOverride(mode === 'kn', efficiency, formulationPct),
    rows: Array.isArray(from.rows) ? from.rows.map(burnRow) : [],
  };
}

// The Kn card's own c* switch; older documents: on only with firings and a stored efficiency that differs.
function readKnOwn(kn, hasRows, formulationPct) {
  if (!isObject(kn)) return false;
  if (typeof kn.eff_own === 'boolean') return kn.eff_own;
  return legacyOverride(hasRows, kn.eff, formulationPct);
}

// The Formulation page's c* efficiency as a document's "efficiency" gives it: 100 unless it lies in (0, 100].
function documentCstarPct(efficiency) {
  const percent = docNumber(efficiency.cstar);
  return percent > 0 && percent <= 100 ? percent : 100;
}

// ---- Building the document ----------------------------------------------------------------------------

function nullIfNaN(value) {
  return Number.isFinite(value) ? value : null;
}

function recipeItems() {
  return shared.recipe
    .filter((line) => shared.byId.has(line.index))
    .map((line) => {
      const ingredient = shared.byId.get(line.index);
      const item = { qor_id: ingredient.qor_id ?? null, name: ingredient.name, grams: line.grams };
      if (ingredient.custom) {
        item.custom = {
          formula: ingredient.formula,
          dhf_cal_g: ingredient.dhf_cal_g,
          density_g_cc: ingredient.density_g_cc,
          category: ingredient.category,
        };
      }
      return item;
    });
}

function carried(doc, key, value) {
  if (value !== undefined) doc[key] = value;
}

// The recipe document from every view, its keys in the document's order.
function currentRecipe() {
  const doc = { format: 'ombrel-recipe', version: 1 };
  if (recipeId !== null) {
    doc.id = recipeId;
    doc.revision = recipeRevision;
    doc.export_hash = recipeExportHash;
  }
  doc.name = $('recipe-name').value.trim();
  doc.notes = $('recipe-notes').value;
  doc.chamber_psi = nullIfNaN(pcPsi());
  doc.exit_psi = nullIfNaN(pePsi());
  doc.database = $('db').value;
  doc.allow_ions = $('ions').checked;
  doc.roles = { binder: fromFormulation.roleBinder, bonding_agent: fromFormulation.roleBonding };
  if (Object.keys(pinned).length) doc.properties = pinned;
  const history = Object.fromEntries(Object.entries(pinHistory).filter(([, list]) => list?.length));
  if (Object.keys(history).length) doc.property_history = history;
  if (fromLaws.burnLaws.length) doc.burn_laws = fromLaws.burnLaws.map((law) => ({ ...law }));
  if (Object.keys(erosiveSets).length) doc.erosive_sets = erosiveSets;
  if (fromLaws.activeLawId !== LIVE_LAW) doc.active_law = fromLaws.activeLawId;
  doc.efficiency = { cstar: $('eff-cstar').value, nozzle: $('eff-nozzle').value, half_angle: $('nozzle-angle').value };
  doc.burn_tests = {
    units: burn.units,
    mode: burn.mode,
    grain: burn.grain,
    cstar_efficiency: $('burn-eff').value,
    cstar_override: $('burn-eff-own').checked,
    rows: burn.rows.map((row) => ({ ...row })),
  };
  doc.kn = knSettings();
  carried(doc, 'batch', batchSettings());
  carried(doc, 'cure', cureSettings());
  if ($('bs-eff-own')) {
    doc.burnsim = { cstar_efficiency: $('bs-eff').value, cstar_override: $('bs-eff-own').checked };
  } else {
    carried(doc, 'burnsim', recipeCarried.burnsim);
  }
  doc.items = recipeItems();
  return doc;
}

// ---- Loading a document -----------------------------------------------------------------------------

// The ingredient a document's line names: by QORCODED line and exact name, else by exact name alone.
export function findIngredient(item) {
  const name = textOr(item.name);
  if (item.qor_id !== null && item.qor_id !== undefined) {
    const exact = shared.library.find((ingredient) => ingredient.qor_id !== null && ingredient.qor_id === item.qor_id && ingredient.name === name);
    if (exact) return exact;
  }
  return shared.library.find((ingredient) => ingredient.name === name) ?? null;
}

// A custom ingredient the document carries, created in the user's library; null when that fails.
async function createCarriedIngredient(item) {
  const custom = item.custom;
  try {
    const id = await callCommand('save_custom_ingredient', {
      input: {
        id: null,
        name: textOr(item.name),
        formula: custom.formula,
        dhf_cal_g: custom.dhf_cal_g,
        density_g_cc: custom.density_g_cc,
        category: custom.category,
      },
    });
    await loadLibrary();
    return shared.byId.get(id) ?? null;
  } catch {
    return null;
  }
}

export async function loadRecipe(doc) {
  if (!isObject(doc) || !Array.isArray(doc.items)) throw NOT_A_RECIPE;
  callView('forgetStudy');
  clearRecipeIdentity();
  ({ id: recipeId, revision: recipeRevision, exportHash: recipeExportHash } = readIdentity(doc));

  const lines = [];
  const missing = [];
  for (const item of doc.items) {
    const from = isObject(item) ? item : {};
    let ingredient = findIngredient(from);
    if (!ingredient && isObject(from.custom)) ingredient = await createCarriedIngredient(from);
    if (!ingredient) {
      missing.push(textOr(from.name));
      continue;
    }
    const grams = docNumber(from.grams);
    lines.push({ index: ingredient.index, grams: Number.isFinite(grams) ? grams : 0 });
  }

  setRecipe(lines);
  $('recipe-name').value = textOr(doc.name);
  $('recipe-notes').value = textOr(doc.notes);
  recipeCarried = {};
  callView('clearPins');
  Object.assign(pinned, isObject(doc.properties) ? doc.properties : {});
  Object.assign(pinHistory, readPropertyHistory(doc.property_history));
  loadLaws(doc.burn_laws, doc.active_law);
  loadSets(doc.erosive_sets);
  const roles = readRoles(doc.roles);
  if (positiveNumber(doc.chamber_psi) !== null) setPc(positiveNumber(doc.chamber_psi));
  if (positiveNumber(doc.exit_psi) !== null) setPe(positiveNumber(doc.exit_psi));
  if (doc.database === 'cea' || doc.database === 'legacy') $('db').value = doc.database;
  $('ions').checked = doc.allow_ions === true;
  const efficiency = readEfficiency(doc.efficiency);
  $('eff-cstar').value = efficiency.cstar;
  $('eff-nozzle').value = efficiency.nozzle;
  $('nozzle-angle').value = efficiency.half_angle;

  const formulationPct = documentCstarPct(efficiency);
  const tests = readBurnTests(doc.burn_tests, formulationPct);
  restoreBurnTests(tests);
  $('burn-units').value = tests.units;
  $('burn-mode').value = tests.mode;
  $('burn-grain').value = tests.grain;
  setCstarOverride('burn', tests.cstar_override, tests.cstar_efficiency);
  applyBatchSettings(doc.batch);
  applyKnSettings(doc.kn);
  setCstarOverride('kn', readKnOwn(doc.kn, tests.rows.length > 0, formulationPct));
  if ($('bs-eff-own')) {
    const saved = isObject(doc.burnsim) ? doc.burnsim : {};
    setCstarOverride('bs', saved.cstar_override === true, positiveNumber(saved.cstar_efficiency) ?? 100);
  } else {
    recipeCarried.burnsim = doc.burnsim;
  }
  applyCureSettings(doc.cure);

  if (burn.units !== shared.unitSystem) await setBurnUnits(shared.unitSystem);

  await fitBurn();
  renderBurn();
  renderPicker();
  renderRecipe();
  setRoles(roles.binder, roles.bonding);
  updateModelSummary();
  await runSolve();
  markSaved();
  if (missing.length) showError(`Ingredients not found in the library and skipped: ${missing.join(', ')}`);
}

// ---- Unsaved work ----------------------------------------------------------------------------------

function recipeState() {
  return JSON.stringify(currentRecipe());
}

export function markSaved() {
  savedState = recipeState();
}

export function hasUnsavedWork() {
  if (savedState === null) return false;
  if (!shared.recipe.some((line) => shared.byId.has(line.index))) return false;
  return recipeState() !== savedState;
}

// Resolves true when it is safe to go on and false when the user keeps the recipe. `before` ends the
// question: "closing", "opening another recipe", …
export function askToSave(before) {
  if (!hasUnsavedWork()) return Promise.resolve(true);
  if (saveAnswer !== null) return Promise.resolve(false);
  const name = $('recipe-name').value.trim();
  $('close-text').textContent = name
    ? `"${name}" has changes that have not been saved. Save them before ${before}?`
    : `This formulation has not been saved. Save it before ${before}?`;
  showCloseError(null);
  const dialog = $('close-dialog');
  return new Promise((resolve) => {
    saveAnswer = resolve;
    dialog.showModal();
  });
}

// Closes the dialog and answers its question, once.
function answerSave(proceed) {
  const dialog = $('close-dialog');
  if (dialog.open) dialog.close();
  const resolve = saveAnswer;
  saveAnswer = null;
  if (resolve) resolve(proceed);
}

function showCloseError(message) {
  const line = $('close-error');
  line.textContent = message ?? '';
  line.hidden = !message;
}

// A price change still waiting to be stored is sent first, and the program quits only once it is kept.
export async function onCloseRequested() {
  await passOver(() => callView('flushPrices'));
  if (await askToSave('closing')) callCommand('quit_app').catch(() => {});
}

// ---- Saving -------------------------------------------------------------------------------------------

// The saved file's path, or null when the dialog was cancelled.
async function saveRecipeFile() {
  const answer = await callCommand('save_recipe', { recipe: currentRecipe(), homes: recipeHomes });
  if (answer === null || answer === undefined) return null;
  if (answer.copy) becomeCopy();
  if (!recipeHomes.includes(answer.home)) recipeHomes.push(answer.home);
  markSaved();
  setStatus(`saved to ${answer.path}${answer.copy ? `.${COPY_NOTE}` : ''}`);
  return answer.path;
}

// Shelf names are one recipe when, trimmed, they match with A-Z folded, as the shelf compares them.
function sameShelfName(a, b) {
  const fold = (name) => String(name).trim().replace(/[A-Z]/g, (letter) => letter.toLowerCase());
  return fold(a) === fold(b);
}

let shelfAnswer = null; // the open replace question's resolve function

// True to replace the saved recipe `entry` that holds this name, false to leave it; Escape is Cancel.
function askReplaceShelf(entry) {
  if (shelfAnswer !== null) return Promise.resolve(false);
  $('shelf-text').textContent =
    `A recipe named "${entry.name}" is already in My propellants, saved ${entry.saved}. ` +
    'Replacing it overwrites it with this recipe.';
  const dialog = $('shelf-dialog');
  return new Promise((resolve) => {
    shelfAnswer = resolve;
    dialog.showModal();
    $('shelf-cancel').focus();
  });
}

function answerShelf(replace) {
  const dialog = $('shelf-dialog');
  if (dialog.open) dialog.close();
  const resolve = shelfAnswer;
  shelfAnswer = null;
  if (resolve) resolve(replace);
}

// True once the shelf holds the recipe; false when the user kept the saved recipe that had its name.
async function saveToMyPropellants() {
  const home = shelfHome($('recipe-name').value);
  // Saving again to the recipe's own place on the shelf replaces it without a question, as a file's
  // Save does; any other recipe of that name is asked about first, as the file dialog does.
  if (!recipeHomes.includes(home)) {
    const entries = await callCommand('list_my_propellants');
    const taken = (Array.isArray(entries) ? entries : []).find((entry) => sameShelfName(entry.name, $('recipe-name').value));
    if (taken && !(await askReplaceShelf(taken))) return false;
  }
  const copy = recipeId !== null && recipeHomes.length > 0 && !recipeHomes.includes(home);
  const doc = currentRecipe();
  // A copy is sent without the identity; the page lets the identity go only once the shelf has it, so a
  // refused save leaves the recipe as it was.
  if (copy) {
    delete doc.id;
    delete doc.revision;
    delete doc.export_hash;
  }
  const replaced = await callCommand('save_my_propellant', { saved: today(), recipe: doc });
  if (copy) becomeCopy();
  if (!recipeHomes.includes(home)) recipeHomes.push(home);
  markSaved();
  setStatus(`${replaced ? 'updated in My propellants' : 'saved to My propellants'}${copy ? `.${COPY_NOTE}` : ''}`);
  await passOver(() => callView('loadMyPropellants'));
  return true;
}

// ---- New and Open -------------------------------------------------------------------------------------

// What belongs to one recipe beyond its lines and conditions: batch grades, identity, pinned
// properties, laws, erosive sets and roles. New and a plain preset's load start without them.
export function forgetRecipeExtras() {
  callView('forgetStudy');
  applyBatchSettings({});
  clearRecipeIdentity();
  callView('clearPins');
  callView('clearSets');
  clearLaws();
  setRoles('', '');
}

async function newRecipe() {
  if (!(await askToSave('starting a new one'))) return;
  setRecipe([]);
  clearBurnTests();
  $('eff-cstar').value = '100';
  $('eff-nozzle').value = '100';
  $('nozzle-angle').value = '';
  for (const prefix of EFF_PAGES) setCstarOverride(prefix, false);
  $('recipe-name').value = '';
  $('recipe-notes').value = '';
  forgetRecipeExtras();
  renderRecipe();
  renderBurn();
  updateModelSummary();
  markSaved();
  await runSolve();
  if (shared.lastResult) markSaved();
}

// Asks about unsaved work, lets the user choose a recipe file and opens it; true once one is open.
export async function chooseAndOpenRecipe() {
  if (!(await askToSave('opening another recipe'))) return false;
  const answer = await callCommand('open_recipe');
  if (answer === null || answer === undefined) return false;
  await loadRecipe(answer.recipe);
  recipeHomes = [answer.home];
  markSaved();
  return true;
}

async function openRecipe() {
  try {
    await chooseAndOpenRecipe();
  } catch (error) {
    showError(errText(error));
  }
}

// ---- Wiring -------------------------------------------------------------------------------------------

export function wireRecipeFiles() {
  $('btn-new').addEventListener('click', () => newRecipe().catch((error) => showError(errText(error))));
  $('btn-open').addEventListener('click', openRecipe);
  wireMenu($('btn-save-menu'), $('save-menu'));
  $('btn-save').addEventListener('click', () => saveRecipeFile().catch((error) => showError(errText(error))));
  $('btn-save-lib').addEventListener('click', () =>
    saveToMyPropellants()
      .then((saved) => {
        if (saved) showError(null);
      })
      .catch((error) => showError(errText(error))),
  );
  const shelf = $('shelf-dialog');
  shelf.addEventListener('cancel', (event) => {
    event.preventDefault();
    answerShelf(false);
  });
  $('shelf-cancel').addEventListener('click', () => answerShelf(false));
  $('shelf-replace').addEventListener('click', () => answerShelf(true));

  const dialog = $('close-dialog');
  // Escape: the dialog's own cancel, answered as Cancel.
  dialog.addEventListener('cancel', (event) => {
    event.preventDefault();
    answerSave(false);
  });
  $('close-cancel').addEventListener('click', () => answerSave(false));
  $('close-discard').addEventListener('click', () => answerSave(true));
  $('close-save-file').addEventListener('click', async () => {
    try {
      if (await saveRecipeFile()) answerSave(true);
    } catch (error) {
      showCloseError(errText(error));
    }
  });
  $('close-save-lib').addEventListener('click', async () => {
    try {
      if (await saveToMyPropellants()) answerSave(true);
    } catch (error) {
      showCloseError(errText(error));
    }
  });
}
