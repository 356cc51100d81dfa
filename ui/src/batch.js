// The Batch Sheet: the Formulation recipe scaled to the weights of one mix, sized by propellant mass
// or by the grains to be cast, with a waste allowance on top. The sheet prints with a tick box per
// line, saves as CSV, copies as text and, with the cost on, prices the mix from the user's ingredient
// prices. The Grades, Curative and Batch log cards under the sheet refresh through their own hooks.

import { onChange, setPrices, shared } from './store.js';
import { callCommand } from './bridge.js';
import {
  $, MM_PER_IN, callView, el, errText, fieldNumber, fileStem, fmt, isActiveLine, isViewShown, today, wholeOrOne,
} from './frame.js';
import { ingLabel } from './formulation.js';
import { isObject } from './recipe.js';
import { copyText, wireOneRun } from './export.js';

const GRAMS_PER_UNIT = { g: 1, kg: 1000, oz: 28.349523125, lb: 453.59237 };
const CC_PER_CUBIC_INCH = 16.387064;
const KG_PER_PRICE_UNIT = { kg: 1, lb: 0.45359237 };
const PRICE_SAVE_DELAY_MS = 400;

// The settings fields, each the element "batch-" + name; together they travel with the recipe.
const BATCH_FIELDS = ['mode', 'mass', 'mass-unit', 'od', 'core', 'length', 'count', 'packing', 'waste', 'round', 'cost'];
const BATCH_DIMENSIONS = ['od', 'core', 'length'];

const HINT_MASS = 'The waste allowance is added on top, to cover what stays on the bowl, the tools and the casting funnel.';
const HINT_GRAINS =
  "Mass is grain volume times the recipe's ideal density times the cast density you expect to reach. Cast propellant is usually 1 to 5 percent below ideal. The waste allowance is added on top.";

// The sheet as last drawn: {rows [{index, key, name, percent, grams, running}], decimals, total,
// target, grains, cost}; null while the sheet is blocked.
let batchSheet = null;
// The cost cells of the drawn table, so a typed price updates them without rebuilding the rows.
let batchCostCells = [];
let priceTimer = null;
let priceSave = null; // the set_prices in flight, so closing can wait for it

// What other views read of this one's state; they change it only through this module's functions.
export const fromBatch = Object.freeze({
  get batchSheet() {
    return batchSheet;
  },
});

function batchField(name) {
  return $(`batch-${name}`);
}

export function batchLengthUnit(system = shared.unitSystem) {
  return system === 'si' ? 'mm' : 'in';
}

export function batchStatus(message) {
  const line = $('batch-status');
  if (line) line.textContent = message ?? '';
}

// ---- Settings ---------------------------------------------------------------------------------------

function setLengthLabels() {
  const unit = batchLengthUnit();
  $('batch-od-label').textContent = `Grain OD (${unit})`;
  $('batch-core-label').textContent = `Core diameter (${unit})`;
  $('batch-length-label').textContent = `Grain length (${unit})`;
}

// The typed dimensions from one length unit to the other, to 6 significant digits; an empty or
// unreadable field stays as it is.
export function convertBatchDims(from, to) {
  if (from && to && from !== to) {
    for (const name of BATCH_DIMENSIONS) {
      const value = fieldNumber(`batch-${name}`);
      if (!Number.isFinite(value)) continue;
      const converted = to === 'mm' ? value * MM_PER_IN : value / MM_PER_IN;
      batchField(name).value = String(Number(converted.toPrecision(6)));
    }
  }
  setLengthLabels();
}

// The settings saved with the recipe: every field's text, the length unit of the dimensions and the
// grades.
export function batchSettings() {
  const saved = {};
  for (const name of BATCH_FIELDS) saved[name] = String(batchField(name).value);
  saved.units = batchLengthUnit();
  saved.grades = callView('gradesDocument') ?? {};
  return saved;
}

export function applyBatchSettings(saved) {
  if (!isObject(saved)) {
    callView('clearGrades');
    return;
  }
  callView('restoreGrades', saved.grades);
  for (const name of BATCH_FIELDS) {
    const value = saved[name];
    if (typeof value !== 'string' && !(typeof value === 'number' && Number.isFinite(value))) continue;
    const field = batchField(name);
    const text = String(value);
    if (field.tagName === 'SELECT' && ![...field.options].some((option) => option.value === text)) continue;
    field.value = text;
  }
  convertBatchDims(saved.units === 'mm' ? 'mm' : 'in', batchLengthUnit());
  if (isViewShown('batch')) renderBatch();
}

// ---- Sizing -----------------------------------------------------------------------------------------

// The propellant mass wanted in grams, with the sizing note and the grain count; or {error}.
function batchTarget(lines) {
  if (batchField('mode').value !== 'grains') {
    const grams = fieldNumber('batch-mass') * (GRAMS_PER_UNIT[batchField('mass-unit').value] ?? 1);
    if (!(grams > 0)) return { error: 'Enter the propellant mass.' };
    return { grams, note: '', grains: 0 };
  }

  const od = fieldNumber('batch-od');
  const typedCore = fieldNumber('batch-core');
  const core = $('batch-core').value.trim() === '' ? 0 : typedCore;
  const length = fieldNumber('batch-length');
  const count = fieldNumber('batch-count');
  const packing = fieldNumber('batch-packing');
  if (!(od > 0 && length > 0)) return { error: 'Enter the grain outside diameter and length.' };
  if (!(core >= 0 && core < od)) return { error: 'The core diameter must be smaller than the grain outside diameter.' };
  if (!(count >= 1 && Number.isInteger(count))) return { error: 'The number of grains must be a whole number.' };
  if (!(packing >= 1 && packing <= 100)) return { error: 'Cast density must be between 1 and 100 percent of ideal.' };

  let mass = 0;
  let volume = 0;
  for (const line of lines) {
    const density = shared.byId.get(line.index)?.density_g_cc;
    if (!(density > 0)) {
      return {
        error:
          'An ingredient has no density, so grain volume cannot be turned into a weight. Size the batch by mass instead.',
      };
    }
    mass += line.grams;
    volume += line.grams / density;
  }
  const ideal = mass / volume;
  const unit = batchLengthUnit();
  const grain = (Math.PI / 4) * (od * od - core * core) * length;
  const cc = (unit === 'mm' ? grain / 1000 : grain * CC_PER_CUBIC_INCH) * count;
  const cast = (ideal * packing) / 100;
  const coreText = core > 0 ? `, ${fmt(core, 3)} ${unit} core` : ', no core';
  const note =
    `${count} grain${count > 1 ? 's' : ''} ${fmt(od, 3)} × ${fmt(length, 3)} ${unit}${coreText}` +
    ` · ${fmt(cc, 1)} cc at ${fmt(cast, 3)} g/cc`;
  return { grams: cc * cast, note, grains: count };
}

// One line per usable grade of an ingredient, or the whole ingredient as one line.
function linesOf(ingredient) {
  const grades = callView('usableGrades', ingredient.name);
  if (Array.isArray(grades) && grades.length) return grades;
  return [{ label: '', percent: 100 }];
}

// ---- Prices -----------------------------------------------------------------------------------------

function priceUnit() {
  return shared.prices.unit === 'lb' ? 'lb' : 'kg';
}

// The stored price per kilogram of an ingredient, or null.
function pricePerKg(key) {
  const value = Object.hasOwn(shared.prices.per_kg, key) ? shared.prices.per_kg[key] : null;
  return typeof value === 'number' && value > 0 ? value : null;
}

// The prices keep names typed by users as keys, so their map has no prototype to collide with.
export function ownPrices(map) {
  const own = Object.create(null);
  if (isObject(map)) for (const [key, value] of Object.entries(map)) own[key] = value;
  return own;
}

function setPrice(key, typed) {
  const perKg = ownPrices(shared.prices.per_kg);
  if (typed > 0) perKg[key] = typed / KG_PER_PRICE_UNIT[priceUnit()];
  else delete perKg[key];
  setPrices({ ...shared.prices, per_kg: perKg });
  schedulePriceSave();
}

function money(amount) {
  return `${shared.prices.currency}${fmt(amount, 2)}`;
}

function schedulePriceSave() {
  clearTimeout(priceTimer);
  priceTimer = setTimeout(() => {
    priceTimer = null;
    savePrices();
  }, PRICE_SAVE_DELAY_MS);
}

function savePrices() {
  const sent = callCommand('set_prices', {
    prices: { unit: priceUnit(), currency: shared.prices.currency, per_kg: { ...shared.prices.per_kg } },
  }).catch((error) => batchStatus(errText(error)));
  priceSave = sent;
  sent.finally(() => {
    if (priceSave === sent) priceSave = null;
  });
  return sent;
}

// Sends a price change still waiting for its timer at once; resolves when the prices are stored.
export function flushPrices() {
  if (priceTimer !== null) {
    clearTimeout(priceTimer);
    priceTimer = null;
    return savePrices();
  }
  return priceSave ?? Promise.resolve();
}

function lineCost(row) {
  const price = pricePerKg(row.key);
  return price === null ? null : (price * row.grams) / 1000;
}

function costSummary(sheet) {
  const unpriced = sheet.rows.filter((row) => pricePerKg(row.key) === null).length;
  if (unpriced === sheet.rows.length) {
    return `Type what you pay for each ingredient, per ${priceUnit()}. Prices are remembered for every recipe.`;
  }
  const perKg = (sheet.cost / sheet.target) * 1000;
  let text = `Batch cost ${money(sheet.cost)} · ${money(perKg)} per kg of propellant (${money(perKg * 0.45359237)} per lb)`;
  if (sheet.grains > 0) text += ` · ${money(sheet.cost / sheet.grains)} per grain`;
  if (unpriced > 0) {
    text += ` · ${unpriced} ingredient${unpriced > 1 ? 's' : ''} not priced, so the true cost is higher`;
  }
  return text;
}

function costOn() {
  return batchField('cost').value === 'on';
}

// The cost cells, the foot cell and the summary from the prices as they are now.
function refreshCosts() {
  const sheet = batchSheet;
  if (!sheet || !costOn()) return;
  let total = 0;
  let priced = 0;
  sheet.rows.forEach((row, at) => {
    const cost = lineCost(row);
    if (cost !== null) {
      total += cost;
      priced += 1;
    }
    if (batchCostCells[at]) batchCostCells[at].textContent = cost === null ? '' : money(cost);
  });
  sheet.cost = priced > 0 ? total : null;
  const foot = batchCostCells[sheet.rows.length];
  if (foot) foot.textContent = sheet.cost === null ? '' : money(sheet.cost);
  const summary = $('batch-cost-summary');
  summary.textContent = costSummary(sheet);
  summary.hidden = false;
}

// ---- Rendering --------------------------------------------------------------------------------------

function blockBatch(message) {
  batchSheet = null;
  batchCostCells = [];
  const empty = message === null;
  $('batch-empty').hidden = !empty;
  const error = $('batch-error');
  error.textContent = empty ? '' : message;
  error.hidden = empty;
  $('batch-sheet').hidden = true;
  for (const id of ['batch-print', 'batch-csv', 'batch-copy', 'batch-log']) $(id).disabled = true;
  callView('hideGrades');
  callView('hideCure');
  callView('drawBatchLog');
}

// Redraws the view from the recipe and the settings. `typing` is true while the user types in a box
// of the Grades card, whose rows then stay in place.
export function renderBatch(typing = false) {
  batchStatus('');
  const grains = batchField('mode').value === 'grains';
  for (const node of document.querySelectorAll('.batch-by-mass')) node.hidden = grains;
  for (const node of document.querySelectorAll('.batch-by-grains')) node.hidden = !grains;
  for (const node of document.querySelectorAll('.batch-priced')) node.hidden = !costOn();
  setLengthLabels();
  $('batch-hint').textContent = grains ? HINT_GRAINS : HINT_MASS;

  const lines = shared.recipe.filter(isActiveLine);
  if (!lines.length) return blockBatch(null);
  const target = batchTarget(lines);
  if (target.error) return blockBatch(target.error);
  const wasteTyped = fieldNumber('batch-waste');
  const waste = Number.isFinite(wasteTyped) ? wasteTyped : 0;
  if (waste < 0) return blockBatch('The waste allowance cannot be negative.');

  $('batch-empty').hidden = true;
  $('batch-error').hidden = true;
  $('batch-sheet').hidden = false;
  for (const id of ['batch-print', 'batch-csv', 'batch-copy', 'batch-log']) $(id).disabled = false;

  const step = Number(batchField('round').value) || 0.1;
  const decimals = step >= 1 ? 0 : step >= 0.1 ? 1 : 2;
  const perGram = 10 ** decimals;
  const mix = target.grams * (1 + waste / 100);
  const recipeTotal = lines.reduce((sum, line) => sum + line.grams, 0);

  const rows = [];
  let running = 0;
  for (const line of lines) {
    const ingredient = shared.byId.get(line.index);
    for (const grade of linesOf(ingredient)) {
      const share = grade.percent / 100;
      const exact = (mix * line.grams * share) / recipeTotal;
      // Halves go up; the small allowance keeps a product such as 1.15 × 100 = 114.99999… a half.
      const grams = Math.floor(exact / step + 0.5 + 1e-9) / Math.round(1 / step);
      running = Math.round((running + grams) * perGram) / perGram;
      const label = String(grade.label ?? '').trim();
      rows.push({
        index: line.index,
        key: ingredient.name,
        name: label ? `${ingLabel(line.index)}, ${label}` : ingLabel(line.index),
        percent: (100 * line.grams * share) / recipeTotal,
        grams,
        running,
      });
    }
  }

  callView('showGrades', typing);
  batchSheet = { rows, decimals, total: running, target: target.grams, grains: grains ? target.grains : 0, cost: null };

  $('batch-name').textContent = $('recipe-name').value.trim() || 'Untitled propellant';
  const notes = $('recipe-notes').value.trim();
  $('batch-recipe-notes').textContent = notes ? `Recipe notes: ${notes}` : '';
  $('batch-recipe-notes').hidden = !notes;
  let summary = `${fmt(target.grams, decimals)} g of propellant`;
  if (waste > 0) {
    summary += ` + ${wholeOrOne(waste)}% waste = ${fmt(mix, decimals)} g to mix`;
  }
  if (target.note) summary += ` · ${target.note}`;
  $('batch-summary').textContent = summary;
  if ($('batch-date').value.trim() === '') $('batch-date').value = today();

  drawBatchTable();
  callView('refreshCure');
  callView('drawBatchLog');
}

function drawBatchTable() {
  const sheet = batchSheet;
  const priced = costOn();
  const decimals = sheet.decimals;
  const header = (text, title) => el('th', title ? { title } : {}, text);
  const headers = [
    el('th', { class: 'tick', 'aria-label': 'Done' }),
    header('Ingredient'),
    header('%', 'Share of the recipe by weight.'),
    header('Weight (g)', 'Amount to weigh for this mix, waste allowance included.'),
    header('Running total (g)', 'Scale reading after each addition when everything goes into one bowl.'),
  ];
  if (priced) {
    headers.push(
      header(
        `Price (${shared.prices.currency}/${priceUnit()})`,
        'What you pay for this ingredient. Remembered for every recipe that uses it.',
      ),
      header('Cost', 'Cost of this ingredient in the batch.'),
    );
  }
  batchCostCells = [];
  const body = sheet.rows.map((row) => {
    const cells = [
      el('td', { class: 'tick' }, el('span', { class: 'tick-box', 'aria-hidden': 'true' })),
      el('td', {}, row.name),
      el('td', { class: 'num' }, fmt(row.percent, 2)),
      el('td', { class: 'num' }, fmt(row.grams, decimals)),
      el('td', { class: 'num' }, fmt(row.running, decimals)),
    ];
    if (priced) {
      const price = pricePerKg(row.key);
      const box = el('input', {
        type: 'number',
        min: '0',
        step: 'any',
        'aria-label': `Price of ${row.name} per ${priceUnit()}`,
        title: 'What you pay for this ingredient. Remembered for every recipe that uses it.',
      });
      if (price !== null) box.value = String(Math.round(price * KG_PER_PRICE_UNIT[priceUnit()] * 100) / 100);
      box.addEventListener('input', () => {
        setPrice(row.key, fieldValue(box));
        // Other lines of the same ingredient show the same price.
        for (const other of document.querySelectorAll('#batch-table input[data-key]')) {
          if (other !== box && other.dataset.key === row.key) other.value = box.value;
        }
        refreshCosts();
      });
      box.dataset.key = row.key;
      const cost = el('td', { class: 'num' });
      batchCostCells.push(cost);
      cells.push(el('td', { class: 'num price' }, box), cost);
    }
    return el('tr', {}, ...cells);
  });
  const foot = [el('td'), el('td', {}, 'Total'), el('td', { class: 'num' }, '100'), el('td', { class: 'num' }, fmt(sheet.total, decimals)), el('td')];
  if (priced) {
    const cost = el('td', { class: 'num' });
    batchCostCells.push(cost);
    foot.push(el('td'), cost);
  }
  $('batch-table').replaceChildren(
    el('thead', {}, el('tr', {}, ...headers)),
    el('tbody', {}, ...body),
    el('tfoot', {}, el('tr', {}, ...foot)),
  );
  const summary = $('batch-cost-summary');
  summary.hidden = !priced;
  summary.textContent = '';
  refreshCosts();
}

export function fieldValue(box) {
  const text = String(box.value).trim();
  return text === '' ? NaN : Number(text);
}

// ---- Exports ----------------------------------------------------------------------------------------

// The sheet as plain rows: the header, one row per line and the total.
function plainBatchRows(sheet) {
  const priced = costOn();
  const unit = priceUnit();
  const header = ['Ingredient', 'Percent', 'Weight (g)', 'Running total (g)'];
  if (priced) header.push(`Price (${shared.prices.currency}/${unit})`, `Cost (${shared.prices.currency})`);
  const rows = sheet.rows.map((row) => {
    const cells = [row.name, row.percent.toFixed(2), row.grams.toFixed(sheet.decimals), row.running.toFixed(sheet.decimals)];
    if (priced) {
      const price = pricePerKg(row.key);
      const cost = lineCost(row);
      cells.push(price === null ? '' : (price * KG_PER_PRICE_UNIT[unit]).toFixed(2), cost === null ? '' : cost.toFixed(2));
    }
    return cells;
  });
  const total = ['Total', '100.00', sheet.total.toFixed(sheet.decimals), ''];
  if (priced) total.push('', sheet.cost === null ? '' : sheet.cost.toFixed(2));
  return [header, ...rows, total];
}

// Every cell in double quotes, inner quotes doubled, CR LF between rows.
export function csvText(rows) {
  return rows.map((row) => row.map((cell) => `"${String(cell).replaceAll('"', '""')}"`).join(',')).join('\r\n');
}

function batchCsv(sheet) {
  const head = [[$('batch-name').textContent], [$('batch-summary').textContent]];
  if (costOn()) head.push([$('batch-cost-summary').textContent]);
  return csvText([...head, [], ...plainBatchRows(sheet)]);
}

// Columns as wide as their longest cell: the first padded on the right, the others on the left.
function alignedLines(rows) {
  const widths = rows[0].map((_, column) => Math.max(...rows.map((row) => String(row[column] ?? '').length)));
  return rows.map((row) =>
    row
      .map((cell, column) => (column === 0 ? String(cell).padEnd(widths[column]) : String(cell).padStart(widths[column])))
      .join('  ')
      .trimEnd(),
  );
}

function batchText(sheet) {
  const lines = [$('batch-name').textContent, $('batch-summary').textContent, '', ...alignedLines(plainBatchRows(sheet))];
  if (costOn()) lines.push('', $('batch-cost-summary').textContent);
  return lines.join('\n');
}

function printBatch() {
  if (!batchSheet) return Promise.resolve();
  return callCommand('print_page').catch((error) => batchStatus(errText(error)));
}

async function saveBatchCsv() {
  if (!batchSheet) return;
  try {
    const path = await callCommand('save_text', { suggested: `${fileStem()} batch.csv`, text: batchCsv(batchSheet), extension: 'csv' });
    if (path !== null && path !== undefined) batchStatus(`Saved to ${path}`);
  } catch (error) {
    batchStatus(errText(error));
  }
}

function copyBatch() {
  if (!batchSheet) return Promise.resolve();
  // No await before copyText: its first step must run inside the click.
  return copyText(batchText(batchSheet)).then(
    () => batchStatus('Copied.'),
    () => batchStatus('Could not copy.'),
  );
}

// ---- Wiring -----------------------------------------------------------------------------------------

export function wireBatch() {
  onChange('units', (next, previous) => {
    convertBatchDims(batchLengthUnit(previous), batchLengthUnit(next));
    if (isViewShown('batch')) renderBatch();
  });
  for (const name of BATCH_FIELDS) {
    for (const kind of ['input', 'change']) batchField(name).addEventListener(kind, () => renderBatch());
  }
  $('price-unit').addEventListener('change', () => {
    setPrices({ ...shared.prices, unit: $('price-unit').value === 'lb' ? 'lb' : 'kg' });
    schedulePriceSave();
    if (batchSheet) renderBatch();
  });
  $('price-currency').addEventListener('input', () => {
    setPrices({ ...shared.prices, currency: $('price-currency').value.trim() });
    schedulePriceSave();
    if (batchSheet) renderBatch();
  });
  const handlers = {
    'batch-print': printBatch,
    'batch-csv': saveBatchCsv,
    'batch-copy': copyBatch,
    'batch-log': () => callView('openLogDialog'),
  };
  for (const [id, handler] of Object.entries(handlers)) {
    wireOneRun(id, handler);
  }
  setLengthLabels();
}
