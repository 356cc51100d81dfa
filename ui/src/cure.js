// The Curative card under the Batch Sheet: how much isocyanate curative the binder needs, from the
// binder lot's OH value, the curative's equivalent weight and the NCO:OH cure ratio. It can set the
// recipe's binder and curative to the ratio, add the curative, and keep the curative's weight tied to
// the binder's while the recipe is edited (the recipe grid asks applyAutoCure and autoCureIndex).

import { addRecipeLine, shared } from './store.js';
import { $, el, fieldNumber, fmt, isActiveLine } from './frame.js';
import { ingLabel, renderRecipe, scheduleSolve } from './formulation.js';
import { isObject } from './recipe.js';
import { fromBatch, renderBatch } from './batch.js';

// Grams per NCO equivalent by library name, first match wins.
const CURE_NAME_WEIGHTS = [
  [/\bPAPI\b/, 133.5],
  [/N-?100\b/, 191],
  [/\bIPDI\b|ISOPHORONE/, 111.1],
  [/\bTDI\b|TOLUENE DIISOCYANATE/, 87.1],
  [/H12MDI/, 131.2],
  [/\bMDI\b|DIPHENYLMETHANE/, 125.1],
  [/\bHDI\b|HEXAMETHYLENE DIISOCYANATE/, 84.1],
  [/\bDDI\b/, 300],
];

const PAPI_ROW = /^PAPI$/;
const N100_ROW = /^N-100$/;

// Products with their makers' NCO content; the equivalent weight is 4202 / NCO %. `recognises` finds a
// recipe ingredient the product suits, `adds` the library ingredient that stands in for it.
const CURE_PRODUCTS = [
  ['ipdi', 'IPDI', 'IPDI (Vestanat IPDI, Desmodur I)', 37.8, /\bIPDI\b|ISOPHORONE/, /^IPDI$/],
  ['papi27', 'Polymeric MDI', 'PAPI 27', 31.4, /\bPAPI\b/, PAPI_ROW],
  ['papi94', 'Polymeric MDI', 'PAPI 94', 32.0, null, PAPI_ROW],
  ['mondur-mr', 'Polymeric MDI', 'Mondur MR', 31.4, null, PAPI_ROW],
  ['lupranate-m20', 'Polymeric MDI', 'Lupranate M20', 31.5, null, PAPI_ROW],
  ['rubinate-m', 'Polymeric MDI', 'Rubinate M', 31.0, null, PAPI_ROW],
  ['mdi', 'MDI', "Pure 4,4'-MDI (Mondur M, Isonate 125M)", 33.6, /\bMDI\b|DIPHENYLMETHANE/, PAPI_ROW],
  ['isonate-143l', 'MDI', 'Isonate 143L (modified, liquid)', 29.2, null, PAPI_ROW],
  ['e744', 'MDI', 'Desmodur E 744 (MDI prepolymer)', 23.5, /\bE[- ]?744\b/, PAPI_ROW],
  ['n100', 'HDI-based', 'Desmodur N100 (biuret)', 22.0, /N-?100\b/, N100_ROW],
  ['n3200', 'HDI-based', 'Desmodur N3200 (biuret)', 23.0, /N-?3200\b/, N100_ROW],
  ['n3300', 'HDI-based', 'Desmodur N3300 (trimer)', 21.8, /N-?3300\b/, N100_ROW],
  ['hdi', 'HDI-based', 'HDI monomer (Desmodur H)', 49.9, /\bHDI\b|HEXAMETHYLENE DIISOCYANATE/, null],
  ['h12mdi', 'Other', 'Desmodur W (H12MDI)', 31.8, /H12MDI|\bHMDI\b/, null],
  ['tdi', 'Other', 'TDI 80/20 (Mondur TD-80, Lupranate T80)', 48.2, /\bTDI\b|TOLUENE DIISOCYANATE/, /^TOLUENE DIISOCYANATE$/],
  ['ddi', 'Other', 'DDI 1410 (dimer diisocyanate)', 14.0, /\bDDI\b/, /^DI ISO CYANATE \(DDI\)$/],
].map(([id, group, name, nco, recognises, adds]) => ({ id, group, name, nco, ew: Math.round((4202 / nco) * 10) / 10, recognises, adds }));

const BINDER_NAMES = /HTPB|PBAN|CTPB|POLYBUTADIENE/;
const ISOCYANATE_NAMES = /ISOCYANATE|\bHMDI\b/;
const AUTO_CURE_LOCK = 'Set automatically from the binder weight. Turn this off in the Curative card on the Batch Sheet.';

let cureRemembered = null; // {binder, curative} library names from an opened recipe, used at the next filling
let cureCurativeChosen = false; // whether the user picked the curative (or "not in the recipe") himself

// Grams of curative per gram of binder.
function cureFactor(oh, ew, ratio) {
  return (oh * ew * ratio) / 1000;
}

function round4(value) {
  return Math.round(value * 1e4) / 1e4;
}

// Element counts of a formula such as "C12 H18 N2 O2"; null when it does not read.
function formulaCounts(formula) {
  const text = String(formula ?? '').replace(/\s+/g, '');
  if (!text) return null;
  const counts = new Map();
  const pattern = /([A-Z][a-z]?)(\d+(?:\.\d+)?|\.\d+)?/gy;
  let match;
  let read = 0;
  while ((match = pattern.exec(text)) !== null) {
    counts.set(match[1], (counts.get(match[1]) ?? 0) + (match[2] === undefined ? 1 : Number(match[2])));
    read = pattern.lastIndex;
  }
  return read === text.length ? counts : null;
}

// An ingredient's grams per NCO equivalent: half the molar mass of a plain diisocyanate (C, H, N and O
// only, two N, two O), else by its name; null when neither tells.
function ingredientEquivalentWeight(ingredient) {
  const counts = formulaCounts(ingredient.formula);
  if (counts && [...counts.keys()].every((element) => 'CHNO'.includes(element) && element.length === 1)) {
    const carbon = counts.get('C') ?? 0;
    if (counts.get('N') === 2 && counts.get('O') === 2 && carbon >= 1) {
      return Math.round(((12.011 * carbon + 1.008 * (counts.get('H') ?? 0) + 28.014 + 31.998) / 2) * 10) / 10;
    }
  }
  const name = ingredient.name.toUpperCase();
  return CURE_NAME_WEIGHTS.find(([pattern]) => pattern.test(name))?.[1] ?? null;
}

function isBinder(ingredient) {
  return ingredient.category === 'Binder' || BINDER_NAMES.test(ingredient.name.toUpperCase());
}

function isCurativeLike(ingredient) {
  const name = ingredient.name.toUpperCase();
  return ingredient.category === 'Curative' || CURE_NAME_WEIGHTS.some(([pattern]) => pattern.test(name)) || ISOCYANATE_NAMES.test(name);
}

function cureProduct(id) {
  return CURE_PRODUCTS.find((product) => product.id === id) ?? null;
}

// ---- Choices ----------------------------------------------------------------------------------------

function chooseIn(select, options, remembered, keepEmpty) {
  const previous = select.value;
  select.replaceChildren(...options.map(([value, text]) => el('option', { value }, text)));
  const listed = (value) => options.some(([option]) => option === value);
  if (remembered !== null && listed(remembered)) select.value = remembered;
  else if (listed(previous) && (previous !== '' || keepEmpty)) select.value = previous;
  else select.value = options[0]?.[0] ?? '';
}

// Fills the binder and curative choices from the recipe; false when the recipe has no binder.
function fillCureChoices() {
  const lines = shared.recipe.filter(isActiveLine).map((line) => shared.byId.get(line.index));
  const binders = lines.filter(isBinder);
  if (!binders.length) return false;
  const others = lines.filter((ingredient) => !isBinder(ingredient));
  const curing = others.filter(isCurativeLike);
  const rest = others.filter((ingredient) => !isCurativeLike(ingredient));
  const option = (ingredient) => [String(ingredient.index), ingLabel(ingredient.index)];
  const rememberedIndex = (name) => {
    const found = name ? lines.find((ingredient) => ingredient.name === name) : null;
    return found ? String(found.index) : null;
  };
  const remembered = cureRemembered ?? { binder: null, curative: null };
  chooseIn($('cure-binder'), binders.map(option), rememberedIndex(remembered.binder), false);
  const curative = $('cure-curative');
  // A choice the recipe no longer has is no longer the user's.
  const previous = curative.value;
  if (previous !== '' && !others.some((ingredient) => String(ingredient.index) === previous)) cureCurativeChosen = false;
  chooseIn(curative, [...curing.map(option), ...rest.map(option), ['', 'not in the recipe']], rememberedIndex(remembered.curative), cureCurativeChosen);
  if (!curing.length && rememberedIndex(remembered.curative) === null && !cureCurativeChosen) curative.value = '';
  cureRemembered = null;
  return true;
}

function chosenLine(id) {
  const value = $(id).value;
  if (value === '') return null;
  return shared.recipe.find((line) => String(line.index) === value && isActiveLine(line)) ?? null;
}

// The calculator's inputs when complete: {binder, curative (or null), oh, ew, ratio, k}.
function cureInputs() {
  const oh = fieldNumber('cure-oh');
  const ew = fieldNumber('cure-ew');
  const ratio = fieldNumber('cure-index');
  const binder = chosenLine('cure-binder');
  const curative = chosenLine('cure-curative');
  if (!(oh > 0 && ew > 0 && ratio > 0) || !binder || !(binder.grams > 0) || binder === curative) return null;
  return { binder, curative, oh, ew, ratio, k: cureFactor(oh, ew, ratio) };
}

function sheetGrams(index) {
  return (fromBatch.batchSheet?.rows ?? []).filter((row) => row.index === index).reduce((sum, row) => sum + row.grams, 0);
}

function autoCureOn() {
  return $('cure-auto')?.checked === true;
}

// ---- The recipe grid's hooks ------------------------------------------------------------------------

// The index of the ingredient whose weight follows the binder's, or null.
export function autoCureIndex() {
  if (!autoCureOn() || !fillCureChoices()) return null;
  const inputs = cureInputs();
  return inputs?.curative ? inputs.curative.index : null;
}

// Sets the automatic curative's weight from the binder's; true when a weight changed.
export function applyAutoCure() {
  if (!autoCureOn() || !fillCureChoices()) return false;
  const inputs = cureInputs();
  if (!inputs?.curative) return false;
  const grams = round4(inputs.binder.grams * inputs.k);
  if (Math.abs(grams - inputs.curative.grams) < 1e-9) return false;
  inputs.curative.grams = grams;
  return true;
}

// ---- The card ---------------------------------------------------------------------------------------

export function hideCure() {
  $('cure-card').hidden = true;
}

export function refreshCure() {
  const card = $('cure-card');
  if (!fillCureChoices()) {
    card.hidden = true;
    return;
  }
  card.hidden = false;
  $('cure-summary').textContent = '';

  const curativeLine = chosenLine('cure-curative');
  const curative = curativeLine ? shared.byId.get(curativeLine.index) : null;
  if (curative && $('cure-ew').value.trim() === '') {
    const upper = curative.name.toUpperCase();
    const product = CURE_PRODUCTS.find((entry) => entry.recognises?.test(upper)) ?? null;
    $('cure-product').value = product ? product.id : '';
    const weight = product ? product.ew : ingredientEquivalentWeight(curative);
    if (weight !== null) $('cure-ew').value = String(weight);
  }
  const product = cureProduct($('cure-product').value);
  $('cure-product-note').textContent = product
    ? `${product.name}: typically ${fmt(product.nco, 1)}% NCO, which is ${fmt(product.ew, 1)} g per equivalent. Your lot's data sheet gives its own figure; type it over this one if it differs.`
    : '';

  const apply = $('cure-apply');
  const add = $('cure-add');
  const out = $('cure-out');
  const note = $('cure-note');
  apply.disabled = true;
  note.textContent = '';
  const oh = fieldNumber('cure-oh');
  const ew = fieldNumber('cure-ew');
  const ratio = fieldNumber('cure-index');
  if (!(oh > 0 && ew > 0 && ratio > 0)) {
    out.textContent = "Enter the binder's OH value, the curative's equivalent weight and the cure ratio.";
    add.hidden = true;
    return;
  }

  const k = cureFactor(oh, ew, ratio);
  const decimals = fromBatch.batchSheet?.decimals ?? 1;
  const binderLine = chosenLine('cure-binder');
  const binderBatch = sheetGrams(binderLine.index);
  const needed = binderBatch * k;
  const neededText = `${fmt(needed, Math.max(decimals, 1))} g`;
  out.replaceChildren(
    'For ',
    el('strong', {}, `${fmt(binderBatch, decimals)} g`),
    ` of ${ingLabel(binderLine.index)}: `,
    el('strong', {}, neededText),
    ` of curative at NCO:OH ${fmt(ratio, 2)} (${fmt(100 * k, 2)} g per 100 g of binder).`,
  );

  const curativeBatch = curativeLine ? sheetGrams(curativeLine.index) : 0;
  if (curativeLine && curativeBatch > 0) {
    const name = ingLabel(curativeLine.index);
    // From the recipe's own grams: the sheet's weights are rounded to the scale, and a ratio worked
    // out from them is off by as much as the rounding, so a recipe set to a ratio never read it back.
    const recipeRatio = curativeLine.grams / binderLine.grams / cureFactor(oh, ew, 1);
    const matches = recipeRatio.toFixed(2) === ratio.toFixed(2);
    note.textContent =
      `The recipe has ${fmt(curativeBatch, decimals)} g of ${name}, which is NCO:OH ${fmt(recipeRatio, 2)}` +
      (matches
        ? ', matching the ratio you asked for.'
        : `. That is ${recipeRatio < ratio ? 'less' : 'more'} curative than the ratio you asked for.`);
    apply.disabled = matches;
    $('cure-summary').textContent =
      `${name} at NCO:OH ${fmt(recipeRatio, 2)}${matches ? '' : `, ${fmt(ratio, 2)} asked for`}${autoCureOn() ? ' · kept automatically' : ''}`;
    if (autoCureOn()) {
      note.textContent = `The recipe's ${name} is kept at this ratio automatically: change the binder weight and the curative follows.`;
      apply.disabled = true;
    }
    add.hidden = true;
    return;
  }

  note.textContent = 'The recipe has no curative. Add it to include it in the thermochemistry and the weights above.';
  $('cure-summary').textContent = `No curative in the recipe; ${neededText} needed at NCO:OH ${fmt(ratio, 2)}`;
  add.hidden = false;
  const offered = curativeToAdd();
  if (offered) {
    add.disabled = false;
    add.textContent = `Add ${fmt(binderLine.grams * k, 2)} g of ${ingLabel(offered.index)} to the recipe`;
    add.title = 'Put the curative this binder needs into the recipe.';
  } else {
    add.disabled = true;
    add.textContent = 'Add curative to the recipe';
    add.title =
      'Choose a curative product first. Products with no matching library ingredient have to be added as a custom ingredient on the Formulation page.';
  }
}

// The library ingredient that stands in for the chosen product, or null.
function curativeToAdd() {
  const product = cureProduct($('cure-product').value);
  if (!product?.adds) return null;
  return shared.library.find((ingredient) => product.adds.test(ingredient.name.toUpperCase())) ?? null;
}

// After the recipe's weights changed here: the grid, a new solve and the sheet.
function cureChangedRecipe() {
  renderRecipe();
  scheduleSolve();
  renderBatch();
}

function cureInputChanged() {
  refreshCure();
  if (applyAutoCure()) cureChangedRecipe();
}

function setRecipeToRatio() {
  const inputs = cureInputs();
  if (!inputs?.curative) return;
  const sum = inputs.binder.grams + inputs.curative.grams;
  inputs.binder.grams = round4(sum / (1 + inputs.k));
  inputs.curative.grams = round4(sum - inputs.binder.grams);
  cureChangedRecipe();
}

function addCurative() {
  const inputs = cureInputs();
  const ingredient = curativeToAdd();
  if (!inputs || !ingredient) return;
  const grams = round4(inputs.binder.grams * inputs.k);
  if (!(grams > 0) || shared.recipe.some((line) => line.index === ingredient.index)) return;
  addRecipeLine({ index: ingredient.index, grams });
  cureCurativeChosen = true;
  cureRemembered = { binder: null, curative: ingredient.name };
  cureChangedRecipe();
}

// ---- Saving with the recipe -------------------------------------------------------------------------

export function cureSettings() {
  const name = (id) => {
    const line = chosenLine(id);
    return line ? shared.byId.get(line.index).name : '';
  };
  return {
    binder: name('cure-binder'),
    curative: name('cure-curative'),
    oh: $('cure-oh').value,
    ew: $('cure-ew').value,
    index: $('cure-index').value,
    product: $('cure-product').value,
    auto: autoCureOn(),
  };
}

export function applyCureSettings(saved) {
  const settings = isObject(saved) ? saved : null;
  $('cure-auto').checked = settings?.auto === true;
  $('cure-card').open = $('cure-auto').checked;
  cureCurativeChosen = false;
  if (!settings) return;
  $('cure-product').value = '';
  for (const key of ['oh', 'ew', 'index']) {
    const value = settings[key];
    if ((typeof value === 'string' && value !== '') || typeof value === 'number') $(`cure-${key}`).value = String(value);
  }
  if (typeof settings.product === 'string' && cureProduct(settings.product)) $('cure-product').value = settings.product;
  cureRemembered = {
    binder: typeof settings.binder === 'string' ? settings.binder : null,
    curative: typeof settings.curative === 'string' ? settings.curative : null,
  };
}

export function wireCure() {
  const products = $('cure-product');
  const groups = new Map();
  for (const product of CURE_PRODUCTS) {
    if (!groups.has(product.group)) groups.set(product.group, el('optgroup', { label: product.group }));
    groups.get(product.group).append(el('option', { value: product.id }, `${product.name}: ${fmt(product.ew, 1)} g/eq`));
  }
  products.replaceChildren(el('option', { value: '' }, 'Your own value'), ...groups.values());

  for (const id of ['cure-binder', 'cure-oh', 'cure-index']) {
    for (const kind of ['input', 'change']) $(id).addEventListener(kind, cureInputChanged);
  }
  $('cure-curative').addEventListener('change', () => {
    cureCurativeChosen = true;
    $('cure-ew').value = '';
    $('cure-product').value = '';
    cureInputChanged();
  });
  products.addEventListener('change', () => {
    const product = cureProduct(products.value);
    if (product) $('cure-ew').value = String(product.ew);
    cureInputChanged();
  });
  $('cure-ew').addEventListener('input', () => {
    const product = cureProduct(products.value);
    if (product && fieldNumber('cure-ew') !== product.ew) products.value = '';
    cureInputChanged();
  });
  $('cure-auto').addEventListener('change', () => {
    if (applyAutoCure()) {
      scheduleSolve();
      renderBatch();
    }
    renderRecipe();
    refreshCure();
  });
  $('cure-apply').addEventListener('click', setRecipeToRatio);
  $('cure-add').addEventListener('click', addCurative);
}
