// The Formulation view: the recipe by weight, the roles of its ingredients, the conditions and model
// settings, the solve as the user types (200 ms after the last change, newest answer wins) and the
// c* efficiency that the Burn Rate, Kn and BurnSim cards take from it. The result itself is drawn by
// results.js.

import { addRecipeLine, onChange, removeRecipeLines, setHazards, setLastResult, shared } from './store.js';
import { callCommand } from './bridge.js';
import {
  $, PRESSURES_REFUSED, activeItems, baseRequest, callView, clearStatus, delivered, el, errText, fieldNumber, fmt,
  isActiveLine, isViewShown, pressuresReadable, setStatus, showError, totalGrams, wholeOrOne,
} from './frame.js';
import { fmtName } from './names.js';
import { clearResult, renderResult, wireDetailTabs } from './results.js';
import { burn } from './burn.js';

const SOLVE_DELAY_MS = 200;
const SOLVING = 'Solving…';

// The roles the user named; the empty text means not recorded.
export const BONDING_NONE = '(none)';
let roleBinder = '';
let roleBonding = '';

// What other views read of this one's state; they change it only through this module's functions.
export const fromFormulation = Object.freeze({
  get roleBinder() {
    return roleBinder;
  },
  get roleBonding() {
    return roleBonding;
  },
});

// Id prefixes of the cards that use this view's c* efficiency unless told otherwise.
export const EFF_PAGES = ['burn', 'kn', 'bs'];

// ---- Ingredient names -----------------------------------------------------------------------------

export function ingName(id) {
  return shared.byId.get(id)?.display ?? 'Unknown ingredient';
}

// A built-in name in its reading form; a custom one as the user typed it.
export function ingLabel(id) {
  const ingredient = shared.byId.get(id);
  if (!ingredient) return 'Unknown ingredient';
  return ingredient.custom ? ingredient.name : fmtName(ingredient.name);
}

export function displayName(display) {
  const ingredient = shared.byDisplay.get(display);
  return ingredient ? ingLabel(ingredient.index) : fmtName(display);
}

// ---- Recipe grid ----------------------------------------------------------------------------------

// The one way a line is added by ingredient (the picker, a new custom ingredient): an ingredient
// already in the recipe gets no second line, only the focus. A new line weighs 0 g, which changes
// nothing that is solved, so nothing is sent until its weight is typed.
export function addIngredient(index) {
  if (!shared.recipe.some((line) => line.index === index)) {
    addRecipeLine({ index, grams: 0 });
    renderRecipe();
  }
  const at = shared.recipe.findIndex((line) => line.index === index);
  const field = document.querySelectorAll('#recipe tbody input')[at];
  if (field) {
    field.focus();
    field.select();
  }
}

function gramsText(grams) {
  return grams === 0 ? '' : String(grams);
}

export function renderRecipe() {
  renderRoles();
  const rows = shared.recipe.map((line, at) => {
    const label = ingLabel(line.index);
    const field = el('input', {
      type: 'number',
      min: '0',
      step: 'any',
      'aria-label': `Grams of ${label}`,
      oninput: (event) => {
        const typed = Number(event.target.value);
        line.grams = Number.isFinite(typed) ? typed : 0;
        if (callView('applyAutoCure')) syncRecipeInputs();
        updatePercents();
        // A weight going above 0 or back to it changes the ingredients the roles can name.
        renderRoles();
        scheduleSolve();
      },
    });
    field.value = gramsText(line.grams);
    const remove = el(
      'button',
      {
        class: 'icon',
        title: 'Remove this ingredient from the recipe',
        'aria-label': `Remove ${label}`,
        onclick: () => {
          const solved = isActiveLine(line);
          removeRecipeLines((one) => one === line);
          renderRecipe();
          if (solved) scheduleSolve();
        },
      },
      '✕',
    );
    return el(
      'tr',
      { 'data-line': String(at) },
      el('td', {}, label),
      el('td', { class: 'num' }, field),
      el('td', { class: 'num pct' }),
      el('td', {}, remove),
    );
  });
  $('recipe').querySelector('tbody').replaceChildren(...rows);
  $('recipe').hidden = shared.recipe.length === 0;
  $('recipe-empty').hidden = shared.recipe.length > 0;
  syncRecipeInputs();
  updatePercents();
}

// Writes the weights into their fields, leaving alone the one the user is typing in; the automatic
// curative's field is always rewritten and cannot be typed in.
function syncRecipeInputs() {
  const auto = callView('autoCureIndex') ?? null;
  const fields = document.querySelectorAll('#recipe tbody input');
  shared.recipe.forEach((line, at) => {
    const field = fields[at];
    if (!field) return;
    const isAuto = auto !== null && line.index === auto;
    field.readOnly = isAuto;
    field.classList.toggle('auto', isAuto);
    field.title = isAuto
      ? 'Set automatically from the binder weight. Turn this off in the Curative card on the Batch Sheet.'
      : 'Weight of this ingredient in grams. The percentages follow.';
    if (isAuto || document.activeElement !== field) field.value = gramsText(line.grams);
  });
}

function updatePercents() {
  const total = totalGrams();
  const cells = document.querySelectorAll('#recipe tbody td.pct');
  shared.recipe.forEach((line, at) => {
    if (cells[at]) cells[at].textContent = line.grams > 0 && total > 0 ? fmt((100 * line.grams) / total, 2) : '';
  });
  $('total-g').textContent = fmt(total, 2);
  $('btn-normalize').disabled = !(total > 0);
}

// "Scale to 100 g": the proportions stay, the weights are rounded to 4 decimals.
function normalizeRecipe() {
  const total = totalGrams();
  if (!(total > 0)) return;
  for (const line of shared.recipe) line.grams = Math.round(((line.grams * 100) / total) * 1e4) / 1e4;
  callView('applyAutoCure');
  renderRecipe();
  scheduleSolve();
}

// ---- Roles ----------------------------------------------------------------------------------------

// The recipe's active ingredients, one per base ingredient: a particle-size grade counts as the
// ingredient it is a grade of.
function roleChoices() {
  const seen = new Map();
  for (const { index } of activeItems()) {
    const ingredient = shared.byId.get(index);
    const base = ingredient.grade_of || ingredient.name;
    if (!seen.has(base)) seen.set(base, ingredient);
  }
  return [...seen].map(([name, ingredient]) => ({ name, ingredient }));
}

function fillRoleSelect(select, fixed, choices, stored) {
  select.replaceChildren(
    ...fixed.map(([value, text]) => el('option', { value }, text)),
    ...choices.map(({ name }) => el('option', { value: name }, displayName(name))),
  );
  // A role whose ingredient has left the recipe shows as not recorded but is kept for its return.
  select.value = [...select.options].some((option) => option.value === stored) ? stored : '';
  return select.value;
}

function renderRoles() {
  const choices = roleChoices();
  const binder = fillRoleSelect($('role-binder'), [['', 'Not recorded']], choices, roleBinder);
  const bonding = fillRoleSelect(
    $('role-bonding'),
    [
      ['', 'Not recorded'],
      [BONDING_NONE, 'None in this formulation'],
    ],
    choices,
    roleBonding,
  );

  const binders = choices.filter(({ ingredient }) => String(ingredient.category).toLowerCase() === 'binder');
  const guessedBinder = binders.length === 1 ? binders[0].name : null;
  const guessedBonding = choices.find(({ ingredient }) => callView('isBondingAgent', ingredient.name))?.name ?? null;

  const parts = [];
  if (!binder && guessedBinder) {
    parts.push(`Ombrel reads ${displayName(guessedBinder)} as the binder from the library's categories`);
  }
  if (!binder && !guessedBinder && shared.recipe.length > 0) parts.push('Ombrel cannot tell which ingredient is the binder');
  if (!bonding && guessedBonding) parts.push(`it recognises ${displayName(guessedBonding)} as a bonding agent`);

  const note = $('roles-note');
  if (parts.length) {
    const text = `${parts.join(', ')}. Naming them here records them as your answer rather than a guess.`;
    note.textContent = text[0].toUpperCase() + text.slice(1);
  } else {
    note.textContent = '';
  }
  note.hidden = parts.length === 0;
}

export function setRoles(binder, bonding) {
  roleBinder = typeof binder === 'string' ? binder : '';
  roleBonding = typeof bonding === 'string' ? bonding : '';
  renderRoles();
}

// ---- Solve loop -----------------------------------------------------------------------------------

let solveTimer = null;
let solveSeq = 0; // solves are numbered; an overtaken one shows nothing

// The number of the newest solve, for work that follows a solve's answer.
export function currentSolveSeq() {
  return solveSeq;
}

export function scheduleSolve() {
  clearTimeout(solveTimer);
  $('tiles').classList.add('stale');
  solveTimer = setTimeout(runSolve, SOLVE_DELAY_MS);
}

// Resolves once the answer has been shown, or dropped because a newer request was made meanwhile.
export async function runSolve() {
  clearTimeout(solveTimer);
  solveTimer = null;
  const request = baseRequest();
  const seq = ++solveSeq;

  if (request.items.length === 0) {
    setLastResult(null);
    setHazards([]);
    showError('');
    clearResult();
    setStatus('');
    refreshResultsState();
    return;
  }

  if (!pressuresReadable(request)) {
    setLastResult(null);
    showError(PRESSURES_REFUSED);
    clearResult();
    callView('updateHazards', request.items, null, seq);
    setStatus('');
    refreshResultsState();
    return;
  }

  setStatus(SOLVING);
  let result = null;
  let failure = null;
  try {
    result = await callCommand('solve_formulation', { req: request });
  } catch (error) {
    failure = error;
  }
  if (seq !== solveSeq) return;

  if (failure === null) {
    setLastResult(result);
    showError('');
    renderResult(result);
    refreshBurnFlux();
    callView('updateHazards', request.items, result.chamber.t_k, seq);
  } else {
    setLastResult(null);
    showError(errText(failure));
    clearResult();
    callView('updateHazards', request.items, null, seq);
  }
  // A message shown while the solve ran (a save, say) stays.
  clearStatus(SOLVING);
  refreshResultsState();
}

// The firings' port mass flux depends on the recipe's density.
function refreshBurnFlux() {
  if (typeof burn === 'undefined' || !burn?.rows?.length) return;
  Promise.resolve(callView('refreshFlux'))
    .then(() => {
      if (isViewShown('burn')) callView('renderBurnOutputs');
    })
    .catch(() => {});
}

function refreshResultsState() {
  $('results-empty').hidden = activeItems().length > 0;
  $('btn-add-compare').disabled = !shared.lastResult;
  $('btn-normalize').disabled = !(totalGrams() > 0);
}

// ---- Model settings -------------------------------------------------------------------------------

// A percentage or an angle: 1 decimal when it has a fraction, none when whole.
export function updateModelSummary() {
  const factors = delivered();
  const parts = [$('db').value === 'legacy' ? 'Legacy' : 'CEA'];
  if ($('ions').checked) parts.push('ions');
  parts.push(`${wholeOrOne(effPercent('eff-cstar'))}% c*`, `${wholeOrOne(effPercent('eff-nozzle'))}% nozzle`);
  parts.push(factors.angle > 0 ? `${wholeOrOne(factors.angle)}° cone` : 'no cone');
  $('model-summary').textContent = parts.join(' · ');
}

export function cssVar(name) {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

// ---- c* efficiency on other cards -----------------------------------------------------------------

// An efficiency field in percent; anything outside (0, 100] counts as ideal.
function effPercent(id) {
  const percent = fieldNumber(id);
  return percent > 0 && percent <= 100 ? percent : 100;
}

function formulationCstarPct() {
  return effPercent('eff-cstar');
}

export function pageCstarPct(prefix) {
  return $(`${prefix}-eff-own`)?.checked ? fieldNumber(`${prefix}-eff`) : formulationCstarPct();
}

export function syncCstarOverride(prefix) {
  const own = Boolean($(`${prefix}-eff-own`)?.checked);
  const wrapper = $(`${prefix}-eff-field`);
  if (wrapper) wrapper.hidden = !own;
  const note = $(`${prefix}-eff-note`);
  if (!note) return;
  const percent = `${wholeOrOne(formulationCstarPct())}%`;
  note.textContent = own ? `Formulation page: ${percent}` : `c* efficiency ${percent}, from the Formulation page.`;
}

export function setCstarOverride(prefix, on, value) {
  const box = $(`${prefix}-eff-own`);
  if (box) box.checked = Boolean(on);
  const field = $(`${prefix}-eff`);
  if (field && value !== undefined && value !== null) field.value = String(value);
  syncCstarOverride(prefix);
}

// Whether an older recipe's own efficiency for a card is kept as that card's override: only when the card
// was in use and the efficiency differs from the Formulation page's.
export function legacyOverride(inUse, value, formulationPct = formulationCstarPct()) {
  const percent = Number(value);
  return Boolean(inUse) && percent > 0 && percent <= 100 && Math.abs(percent - formulationPct) > 1e-9;
}

// After any change of a c* efficiency: every card's line, then whatever was worked out with it.
function cstarChanged() {
  for (const prefix of EFF_PAGES) syncCstarOverride(prefix);
  if (typeof burn !== 'undefined' && burn?.mode === 'kn') {
    Promise.resolve(callView('fitBurn'))
      .then(() => callView('renderBurnOutputs'))
      .catch(() => {});
  } else {
    callView('renderKn');
  }
  if (isViewShown('export')) callView('renderBurnSim');
}

// ---- Wiring ---------------------------------------------------------------------------------------

export function wireFormulation() {
  onChange('units', () => {
    if (shared.lastResult) renderResult(shared.lastResult);
  });
  $('btn-normalize').addEventListener('click', normalizeRecipe);
  $('role-binder').addEventListener('change', (event) => {
    roleBinder = event.target.value;
    renderRoles();
  });
  $('role-bonding').addEventListener('change', (event) => {
    roleBonding = event.target.value;
    renderRoles();
  });
  $('eff-cstar').addEventListener('input', cstarChanged);
  // The cards' boxes belong to other views' markup, so they are heard from the document.
  document.addEventListener('change', (event) => {
    const prefix = EFF_PAGES.find((p) => event.target?.id === `${p}-eff-own`);
    if (!prefix) return;
    const field = $(`${prefix}-eff`);
    if (event.target.checked && field && !(fieldNumber(`${prefix}-eff`) > 0)) field.value = String(formulationCstarPct());
    cstarChanged();
  });
  for (const prefix of EFF_PAGES) syncCstarOverride(prefix);
  wireDetailTabs();
  refreshResultsState();
}
